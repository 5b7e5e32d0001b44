#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_app.h"
#include "gui/column_widths.h"

namespace morrowtide {

inline constexpr int64_t kTableRowHeight = 26;  // points; whole, so row positions are exact

// "No range loaded", "Loading rows..." or "Loaded {} rows", the count written into `buffer`,
// so that drawing it allocates nothing. 40 bytes hold any count.
std::string_view data_view_range_status(const DesktopApp& app, std::span<char> buffer);

// What the Data View shows below its range row.
enum class DataViewBody : uint8_t { Table, NoRows, Loading, Hint };
DataViewBody data_view_body(const DesktopApp& app);

// "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC" of the parts.
std::string date_time_button_text(const UtcDateTimeParts& parts);
// The same written into `buffer` and cut to it; 96 bytes hold any parts.
std::string_view date_time_button_text(const UtcDateTimeParts& parts, std::span<char> buffer);
// The parts clamped into the ranges of the date-time popup's fields.
UtcDateTimeParts clamp_to_popup_fields(UtcDateTimeParts parts);

// The rows [first, end) a table builds when its body is scrolled `offset_points` down and
// `view_height_points` of it are visible: those meeting the visible part and one more below,
// kept inside the total with their count. The offset is a whole number of points in 64 bits,
// so every row of any range has an exact position.
struct RowSpan {
  uint64_t first = 0;
  uint64_t end = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
RowSpan visible_rows(int64_t offset_points, double view_height_points, uint64_t total_rows);
// The largest scroll offset that still fills the view, and an offset kept within [0, it].
int64_t max_scroll_offset(uint64_t total_rows, double view_height_points);
int64_t clamp_scroll_offset(int64_t offset_points, uint64_t total_rows, double view_height_points);

// Rows scrolled per notch of the mouse wheel.
inline constexpr int64_t kWheelRowsPerNotch = 3;
// The offset after `notches` of the wheel (positive: towards the top), kept within range.
int64_t wheel_scroll_offset(int64_t offset_points, float notches, uint64_t total_rows,
                            double view_height_points);
// The offset a scroll bar reports, kept within range. The bar maps its grab to the offset
// through a 32-bit float, so with the grab at the end of its track it reports the largest
// offset rounded to a float, which may lie a few rows short of it: that value means the end.
int64_t scrollbar_scroll_offset(int64_t reported_points, uint64_t total_rows,
                                double view_height_points);

// Records the page of row `row` and returns the row when its page holds it. Rows are met in
// order, so a page already recorded is the last one recorded.
const TableRow* use_row(const std::map<uint64_t, std::shared_ptr<const TablePageResult>>& pages,
                        uint64_t row, PageUse& use);

}  // namespace morrowtide
