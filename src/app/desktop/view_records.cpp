/*
 * Works out the time ranges and plot width behind chart requests, and keeps the viewport stacks
 * and the copied chart series. The range functions change no state: each returns a new range, and
 * clamping goes through the extent rule, so a dataset with a single X still gives a usable window.
 */
#include "app/desktop/view_records.h"

#include <algorithm>
#include <limits>

#include "platform/saturating.h"

namespace morrowtide {
namespace {

// Taken as a double because the distance between two int64_t values can exceed int64_t.
double width_of(TimeRange range) {
  return difference_as_double(range.start_ms, range.end_ms);
}

}  // namespace

void ViewportHistory::push(int64_t start_ms, int64_t end_ms) {
  if (start_ms >= end_ms) return;
  // Cleared before the duplicate test, so leaving an already remembered range also ends the way
  // forward.
  forward.clear();
  const TimeRange range{start_ms, end_ms};
  if (!back.empty() && back.back() == range) return;
  append_bounded(back, range);
}

void ViewportHistory::append_bounded(std::deque<TimeRange>& stack, TimeRange range) {
  stack.push_back(range);
  while (stack.size() > kLimit) stack.pop_front();
}

const std::vector<M4Series>& ChartSpecCache::refresh(const M4Result& result) {
  if (key == result.source_id && generation == result.generation) return series;
  key = result.source_id;
  generation = result.generation;
  series = result.series;
  return series;
}

double chart_plot_width(float available_width_points, bool vertical_layout) {
  const double width = available_width_points;
  int columns = 3;
  if (vertical_layout || width < 720.0) {
    columns = 1;
  } else if (width < 1240.0) {
    columns = 2;
  }
  // Without stacking, 1000 points give two columns of 500, while 150 gives one column raised to
  // 200.
  return std::max(width / columns, 200.0);
}

TimeRange dataset_extent(const CacheManifest& dataset) {
  const TimeRange extent{dataset.x_min_ms, dataset.x_max_ms};
  if (extent.start_ms != extent.end_ms) return extent;
  const int64_t x = extent.start_ms;
  // At an int64_t limit that end stays put and the range is one millisecond wide instead of two.
  return {x == std::numeric_limits<int64_t>::min() ? x : x - 1,
          x == std::numeric_limits<int64_t>::max() ? x : x + 1};
}

TimeRange clamp_to_extent(int64_t start_ms, int64_t end_ms, const CacheManifest& dataset) {
  const TimeRange extent = dataset_extent(dataset);
  return {std::max(start_ms, extent.start_ms), std::min(end_ms, extent.end_ms)};
}

TimeRange zoomed_in(TimeRange viewport) {
  const double width = width_of(viewport);
  const double centre = static_cast<double>(viewport.start_ms) + width / 2.0;
  // From 0 to 1000 the centre is 500, giving 250 to 750.
  return {saturating_round<int64_t>(centre - width / 4.0),
          saturating_round<int64_t>(centre + width / 4.0)};
}

TimeRange zoomed_out(TimeRange viewport) {
  const double width = width_of(viewport);
  const double centre = static_cast<double>(viewport.start_ms) + width / 2.0;
  return {saturating_round<int64_t>(centre - width), saturating_round<int64_t>(centre + width)};
}

}  // namespace morrowtide
