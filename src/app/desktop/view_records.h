#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/cache/manifest.h"
#include "pipeline/m4/m4.h"

namespace morrowtide {

// Before the panel has drawn the charts of a wide source, the first request reads the series of
// this many ticked charts, about what a panel shows, so that the first view comes quickly.
inline constexpr size_t kFirstChartsRead = 16;

// A time range held by the interface: signed 64-bit Unix milliseconds, both ends inclusive.
struct TimeRange {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// The previous and next chart viewports, newest at the back of each, at most 32 each.
struct ViewportHistory {
  static constexpr size_t kLimit = 32;

  // Remembers a viewport the charts leave: empties `forward` and appends to `back` unless
  // the newest entry is the same range. An empty or inverted range is ignored.
  void push(int64_t start_ms, int64_t end_ms);
  // Appends to a stack, dropping its oldest entry beyond the limit.
  static void append_bounded(std::deque<TimeRange>& stack, TimeRange range);

  std::deque<TimeRange> back;
  std::deque<TimeRange> forward;
};

// The series the charts draw, copied from the accepted M4 result once per new result.
struct ChartSpecCache {
  const std::vector<M4Series>& refresh(const M4Result& result);

  std::vector<M4Series> series;
  std::optional<std::string> key;  // source id of the result the series were copied from
  uint64_t generation = 0;
};

// What the chart width rule needs of a UI region: the width still available there and the
// display scale.
struct ViewRegion {
  float available_width_points = 0.0f;
  float pixels_per_point = 1.0f;
};

// The plot width in points of one chart for a request made from a region of the given
// width: one column when stacked or narrower than 720 points, two below 1240, else three;
// at least 200 points.
double chart_plot_width(float available_width_points, bool vertical_layout);

// The X extent of a ready dataset as the view takes it. A dataset whose rows all share one X
// has no range with a start before its end; it is viewed from a millisecond before that X to
// one after it (as far as 64-bit milliseconds reach), so that its points show inside the
// charts, and it is charted, listed and remembered as any range.
TimeRange dataset_extent(const CacheManifest& dataset);
// A wanted range cut to the dataset's extent; its start may end up after its end.
TimeRange clamp_to_extent(int64_t start_ms, int64_t end_ms, const CacheManifest& dataset);

// The view around the middle of a viewport: half as wide (zoom in) or twice as wide (zoom
// out), rounded to whole milliseconds.
TimeRange zoomed_in(TimeRange viewport);
TimeRange zoomed_out(TimeRange viewport);

}  // namespace morrowtide
