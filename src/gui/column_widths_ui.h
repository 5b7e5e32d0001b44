#pragma once

#include <imgui.h>

#include <span>
#include <vector>

#include "gui/column_widths.h"

namespace morrowtide {

// The width of a column grip in points, centred on the column's right edge.
inline constexpr float kColumnGripWidthPoints = 16.0f;

// The grips on the columns' right edges in a header `header_height` pixels high whose top left
// corner is `header_min` (screen pixels); `widths` are points. Dragging a grip changes its
// column's width at once, within the column's limits. Writes, per column, whether its grip is
// hovered or dragged into `in_use`, whose room is reused.
void column_resize_grips(ImGuiID table_id, ImVec2 header_min, float header_height,
                         std::span<float> widths, std::span<const ColumnWidthSpec> specs,
                         std::vector<bool>& in_use);
// The 2-point line on the right edge of every column whose grip is in use.
void paint_resize_highlights(ImDrawList& list, ImVec2 header_min, float header_height,
                             std::span<const float> widths, const std::vector<bool>& in_use);

}  // namespace morrowtide
