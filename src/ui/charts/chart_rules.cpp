/*
 * Holds the arithmetic behind the chart gestures and the header number, free of drawing and of
 * stored state. For a box zoom the functions are used in order: clamp_box_selection shapes the box
 * on the screen, box_large_enough decides whether it counts, and box_zoom_result sorts the values
 * at its corners into ranges.
 */
#include "ui/charts/chart_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gui/axis_range.h"

namespace morrowtide {
namespace {

// The smaller and the larger of two values, where a NaN gives way to the other value.
std::pair<float, float> ordered(float a, float b) {
  // Two NaNs give a NaN pair, and a size made from it fails the >= tests of box_large_enough.
  if (std::isnan(a)) return {b, b};
  if (std::isnan(b)) return {a, a};
  return {std::min(a, b), std::max(a, b)};
}

// A NaN is passed on unclamped, so that ordered can still put the other end in its place.
float clamped(float value, float low, float high) {
  return std::isnan(value) ? value : std::clamp(value, low, high);
}

}  // namespace

std::optional<RectF> clamp_box_selection(const RectF& bounds, PointF start, PointF end,
                                         ChartTool mode) {
  // With bounds from 0 to 100 a drag from 120 to 40 becomes 100 to 40, then 40 to 100.
  start = {clamped(start.x, bounds.min.x, bounds.max.x),
           clamped(start.y, bounds.min.y, bounds.max.y)};
  end = {clamped(end.x, bounds.min.x, bounds.max.x), clamped(end.y, bounds.min.y, bounds.max.y)};
  const auto [x_min, x_max] = ordered(start.x, end.x);
  const auto [y_min, y_max] = ordered(start.y, end.y);
  switch (mode) {
    case ChartTool::ZoomXY:
      return RectF{{x_min, y_min}, {x_max, y_max}};
    case ChartTool::ZoomX:
      return RectF{{x_min, bounds.min.y}, {x_max, bounds.max.y}};
    case ChartTool::ZoomY:
      return RectF{{bounds.min.x, y_min}, {bounds.max.x, y_max}};
    default:
      return std::nullopt;
  }
}

bool box_large_enough(const RectF& box, ChartTool mode) {
  switch (mode) {
    case ChartTool::ZoomXY:
      return box.width() >= 4.0f && box.height() >= 4.0f;
    case ChartTool::ZoomX:
      return box.width() >= 4.0f;
    case ChartTool::ZoomY:
      return box.height() >= 4.0f;
    default:
      return false;
  }
}

BoxZoomResult box_zoom_result(std::string series_id, ChartTool mode, PointD corner_a,
                              PointD corner_b) {
  BoxZoomResult result;
  result.series_id = std::move(series_id);
  // Both ranges are filled in for every tool; the apply flags say which of them counts.
  result.apply_x = mode == ChartTool::ZoomXY || mode == ChartTool::ZoomX;
  result.x_range = {std::min(corner_a.x, corner_b.x), std::max(corner_a.x, corner_b.x)};
  result.apply_y = mode == ChartTool::ZoomXY || mode == ChartTool::ZoomY;
  const AxisRange y =
      with_min_span({std::min(corner_a.y, corner_b.y), std::max(corner_a.y, corner_b.y)});
  result.y_range = {y.min, y.max};
  return result;
}

std::optional<std::pair<int64_t, int64_t>> data_view_drag_range(int64_t start_ms, int64_t end_ms) {
  if (start_ms == end_ms) return std::nullopt;
  return std::pair{std::min(start_ms, end_ms), std::max(start_ms, end_ms)};
}

ChartNumberText chart_number_text(uint64_t chart_number) {
  ChartNumberText text;
  // The returned size is the full length even if the text were cut. The longest number has 20
  // digits, so "#" and the space make 22 characters, which fit the array of 24.
  text.size = fmt::format_to_n(text.chars.data(), text.chars.size(), "#{} ", chart_number).size;
  return text;
}

}  // namespace morrowtide
