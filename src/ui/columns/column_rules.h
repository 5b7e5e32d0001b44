#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_app.h"
#include "gui/column_widths.h"

namespace morrowtide {

// "Time Axis: {}" with the name cut to 15 characters and "..." when longer than 18.
std::string time_axis_label(std::string_view name);
// Whether "Load" can build: the time axis is a time-axis candidate.
bool load_enabled(const DesktopApp& app);
// Every eligible column is ticked (and there is one).
bool all_series_ticked(const DesktopApp& app);
// The search text as the filter uses it: Unicode white space trimmed, fully lower-cased.
std::string column_filter_query(std::string_view search);
// The indices of the columns whose lower-cased name contains the query, in column order.
std::vector<size_t> filtered_columns(const DesktopApp& app, std::string_view query);

// The limits of the table's Column, Type and Charts widths in a panel `available_points` wide:
// the default widths fill it whenever it leaves the Column at least 120 points.
std::vector<ColumnWidthSpec> column_table_specs(float available_points);
// The widths with the Column (the first) widened so that together they fill the panel; wider
// widths are kept, and the table then scrolls.
std::vector<float> fill_panel_width(std::vector<float> widths, float available_points);

// Whether the chosen time axis differs from the X column of the ready dataset.
bool time_axis_change_pending(const DesktopApp& app);

}  // namespace morrowtide
