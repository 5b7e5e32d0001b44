#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "app/desktop/desktop_app.h"
#include "gui/column_widths.h"

namespace morrowtide {

// "Time Axis: {}" with the name cut to 15 characters and "..." when longer than 18, written
// into `label`, whose room is reused.
void time_axis_label(std::string_view name, std::string& label);
// Whether "Load" can build: the time axis is a time-axis candidate.
bool load_enabled(const DesktopApp& app);

// The limits of the table's Column, Type and Charts widths in a panel `available_points` wide:
// the default widths fill it whenever it leaves the Column at least 120 points.
std::array<ColumnWidthSpec, 3> column_table_specs(float available_points);
// Widens the Column (the first width) so that the widths together fill the panel; wider
// widths are kept, and the table then scrolls.
void fill_panel_width(std::span<float> widths, float available_points);

// The rows [first, end) of a list that meet its visible part, plus one below.
struct RowRange {
  size_t first = 0;
  size_t end = 0;
};
// The rows of `rows` rows of `row_height` each that meet a view `view_height` high scrolled
// down by `scroll`; the range keeps its length at the end of the list.
RowRange visible_row_range(float scroll, float view_height, float row_height, size_t rows);

// Whether the chosen time axis differs from the X column of the ready dataset.
bool time_axis_change_pending(const DesktopApp& app);

}  // namespace morrowtide
