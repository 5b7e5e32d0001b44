/*
 * Computes the column panel's small decisions without drawing: the selector's label, the table's
 * width limits, the rows in sight and whether "Load" is enabled. The functions keep no state; they
 * read the application or their arguments and return a value or change the buffer passed in.
 */
#include "ui/columns/column_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/saturating.h"
#include "platform/utf8.h"

namespace morrowtide {

// Counts characters, not bytes, so the cut never splits a UTF-8 sequence. A name of 18 characters
// stays whole; one of 19 becomes its first 15 and "...".
void time_axis_label(std::string_view name, std::string& label) {
  size_t characters = 0;
  size_t cut = name.size();
  for (size_t pos = 0; pos < name.size();) {
    if (characters == 15) cut = pos;
    decode_utf8(name, pos);
    ++characters;
  }
  label.assign("Time Axis: ");
  if (characters <= 18) {
    label.append(name);
  } else {
    label.append(name.substr(0, cut));
    label.append("...");
  }
}

bool load_enabled(const DesktopApp& app) {
  return app.time_axis_column < app.columns.size() &&
         app.columns[app.time_axis_column].is_time_candidate;
}

std::array<ColumnWidthSpec, 3> column_table_specs(float available_points) {
  // 155 is the sum of the other two defaults, 65 and 90: a panel of 400 gives 245 + 65 + 90.
  return {{{std::max(available_points - 155.0f, 120.0f), 100.0f, 480.0f},
           {65.0f, 50.0f, 120.0f},
           {90.0f, 70.0f, 140.0f}}};
}

void fill_panel_width(std::span<float> widths, float available_points) {
  float sum = 0.0f;
  for (float width : widths) sum += width;
  if (!widths.empty() && available_points > sum) widths.front() += available_points - sum;
}

RowRange visible_row_range(float scroll, float view_height, float row_height, size_t rows) {
  if (!(row_height > 0.0f)) return {};
  const double top = std::max(0.0, static_cast<double>(scroll));
  const double bottom = top + std::max(0.0, static_cast<double>(view_height));
  RowRange range{saturating_cast<size_t>(std::floor(top / row_height)),
                 saturating_cast<size_t>(std::ceil(bottom / row_height))};
  // With rows of 20, a scroll of 50 and a view of 100, the range is [2, 9); a list of 8 rows
  // shifts it to [1, 8).
  range.end = range.end == SIZE_MAX ? range.end : range.end + 1;
  if (range.end > rows) {
    const size_t length = range.end - std::min(range.first, range.end);
    range.end = rows;
    range.first = rows - std::min(length, rows);
  }
  range.first = std::min(range.first, range.end);
  return range;
}

bool time_axis_change_pending(const DesktopApp& app) {
  if (!app.schema || !app.dataset || app.time_axis_column >= app.schema->size()) return false;
  return app.schema->field(app.time_axis_column).name != app.dataset->x_column_name;
}

}  // namespace morrowtide
