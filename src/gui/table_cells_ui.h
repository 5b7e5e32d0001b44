#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>
#include <vector>

#include "gui/fonts.h"

namespace morrowtide {

// Insets of a cell's text from its column's edges, in points.
inline constexpr float kCellInsetXPoints = 8.0f;
inline constexpr float kCellInsetYPoints = 2.0f;

// The text area of column `column` in a strip from `top` to `bottom` (screen pixels) whose
// left edge is `left`; `offsets` are the columns' offsets in points.
ImRect table_cell_rect(float left, const std::vector<float>& offsets, size_t column, float top,
                       float bottom);

// One line of outside text in a cell: left-aligned, vertically centred, never formatted. Text
// wider than the cell (or running past a line break) is cut with an ellipsis, and while
// `pointer_over` holds and the pointer is over the cell, a tooltip shows it whole. The text
// is painted, not a widget, so a click on it belongs to whatever lies beneath.
void paint_cell_text(ImDrawList& list, const ImRect& cell, std::string_view text, FontSpec font,
                     ImU32 colour, bool pointer_over);

// A selectable label in a cell: its text as paint_cell_text draws it, in `colour`, or when
// `selected` in the theme's selected look, on the selection fill that reaches a few points
// beyond the text on either side.
void paint_cell_label(ImDrawList& list, const ImRect& cell, std::string_view text, FontSpec font,
                      ImU32 colour, bool selected, bool pointer_over);

// 1-point grid lines of a strip: its bottom, left and right edges (and its top edge when
// `top_edge`), half a point inside it, and the inner column boundaries.
void paint_grid_lines(ImDrawList& list, const ImRect& strip, const std::vector<float>& offsets,
                      bool top_edge);

}  // namespace morrowtide
