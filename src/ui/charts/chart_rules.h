#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/desktop/chart_report.h"
#include "gui/geometry.h"

namespace morrowtide {

// The box of a selection from `start` to `end` inside `bounds` for a box-zoom tool: both
// points clamped into the bounds; the X-only tool spans the full height, the Y-only tool the
// full width; no box for any other tool. Of two compared values a NaN gives way to the other.
std::optional<RectF> clamp_box_selection(const RectF& bounds, PointF start, PointF end,
                                         ChartTool mode);
// Whether a box is large enough for its tool: 4 points in each dimension the tool narrows.
bool box_large_enough(const RectF& box, ChartTool mode);
// The finished selection of a box whose two corners have the given values. The Y range
// keeps at least kMinAxisSpanUlps doubles: a box narrower than that moves the Y axis to its
// middle without narrowing it further.
BoxZoomResult box_zoom_result(std::string series_id, ChartTool mode, PointD corner_a,
                              PointD corner_b);

// A finished Data View drag: (smaller, larger) of the two whole-millisecond ends, nothing when
// they are equal.
std::optional<std::pair<int64_t, int64_t>> data_view_drag_range(int64_t start_ms, int64_t end_ms);

// The start of a chart's header label "#{} {}": "#", the chart number and a space, which the
// column name follows.
struct ChartNumberText {
  std::array<char, 24> chars{};
  size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};
ChartNumberText chart_number_text(uint64_t chart_number);

}  // namespace morrowtide
