/*
 * Holds the Data View's rules apart from its drawing: its texts, which body it shows, the scroll
 * arithmetic and the lookup of rows in cached pages. Scroll offsets are whole points in 64 bits,
 * and the wheel and scroll bar functions both end at the limit from `max_scroll_offset`. A frame
 * settles its offset first, then takes the row span from it and looks up each row in ascending
 * order.
 */
#include "ui/table/data_view_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/saturating.h"

namespace morrowtide {

namespace {

// The text written into `buffer`, cut to its size.
template <class... Args>
std::string_view format_into(std::span<char> buffer, fmt::format_string<Args...> format,
                             Args&&... args) {
  const auto written =
      fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<Args>(args)...);
  // `format_to_n` reports the length of the whole text, even what did not fit: 50 characters for a
  // buffer of 40 give a view of 40. No terminating zero is written.
  return std::string_view(buffer.data(), std::min(written.size, buffer.size()));
}

}  // namespace

std::string_view data_view_range_status(const DesktopApp& app, std::span<char> buffer) {
  if (!app.data_view_range) return "No range loaded";
  if (!app.data_view_total_rows) return "Loading rows...";
  return format_into(buffer, "Loaded {} rows", *app.data_view_total_rows);
}

DataViewBody data_view_body(const DesktopApp& app) {
  // A known total decides before the range is looked at; a range without a total means that its
  // rows are still being loaded.
  if (app.data_view_total_rows) {
    return *app.data_view_total_rows > 0 ? DataViewBody::Table : DataViewBody::NoRows;
  }
  return app.data_view_range ? DataViewBody::Loading : DataViewBody::Hint;
}

std::string date_time_button_text(const UtcDateTimeParts& parts) {
  char buffer[96];
  // The text is copied into the string before the local buffer goes away.
  return std::string(date_time_button_text(parts, buffer));
}

std::string_view date_time_button_text(const UtcDateTimeParts& parts, std::span<char> buffer) {
  return format_into(buffer, "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC", parts.year,
                     parts.month, parts.day, parts.hour, parts.minute, parts.second,
                     parts.millisecond);
}

UtcDateTimeParts clamp_to_popup_fields(UtcDateTimeParts parts) {
  parts.year = std::clamp(parts.year, -9999, 9999);
  parts.month = std::clamp(parts.month, 1u, 12u);
  parts.day = std::clamp(parts.day, 1u, 31u);
  parts.hour = std::min(parts.hour, 23u);
  parts.minute = std::min(parts.minute, 59u);
  parts.second = std::min(parts.second, 59u);
  parts.millisecond = std::min(parts.millisecond, 999u);
  return parts;
}

RowSpan visible_rows(int64_t offset_points, double view_height_points, uint64_t total_rows) {
  offset_points = std::max<int64_t>(offset_points, 0);
  const double height = std::max(view_height_points, 0.0);
  const uint64_t first = static_cast<uint64_t>(offset_points / kTableRowHeight);
  const double within = static_cast<double>(offset_points % kTableRowHeight);
  // At offset 100 with 260 points in view, `first` is 3 and 22 points of it are hidden; 282 / 26
  // rounds up to 11, so the span is [3, 15). With 14 rows in total it becomes [2, 14), still 12
  // long.
  uint64_t end = first + static_cast<uint64_t>(std::ceil((within + height) / kTableRowHeight)) + 1;
  if (end <= total_rows) return {first, end};
  const uint64_t length = end - first;
  return {total_rows > length ? total_rows - length : 0, total_rows};
}

int64_t max_scroll_offset(uint64_t total_rows, double view_height_points) {
  const int64_t content = static_cast<int64_t>(total_rows) * kTableRowHeight;
  // The visible height is rounded down so that the last row can be scrolled fully into view: 100
  // rows in 260.7 points give 2600 - 260 = 2340.
  const int64_t visible = static_cast<int64_t>(std::floor(std::max(view_height_points, 0.0)));
  return std::max<int64_t>(content - visible, 0);
}

int64_t clamp_scroll_offset(int64_t offset_points, uint64_t total_rows, double view_height_points) {
  return std::clamp<int64_t>(offset_points, 0, max_scroll_offset(total_rows, view_height_points));
}

int64_t wheel_scroll_offset(int64_t offset_points, float notches, uint64_t total_rows,
                            double view_height_points) {
  // One notch is 3 rows of 26 points, so from offset 100 it leads to 22 and a second one stops at
  // 0. Saturating steps keep a huge notch count from wrapping round.
  const int64_t step = saturating_round<int64_t>(static_cast<double>(notches) * kWheelRowsPerNotch *
                                                 kTableRowHeight);
  const int64_t max_offset = max_scroll_offset(total_rows, view_height_points);
  return std::clamp<int64_t>(saturating_sub(offset_points, step), 0, max_offset);
}

int64_t scrollbar_scroll_offset(int64_t reported_points, uint64_t total_rows,
                                double view_height_points) {
  const int64_t max_offset = max_scroll_offset(total_rows, view_height_points);
  const auto end_as_float = static_cast<int64_t>(static_cast<float>(max_offset));
  // The float may round either way, hence the smaller of the two. A largest offset of 16777217 is
  // reported as 16777216, which is taken as the end.
  if (reported_points >= std::min(end_as_float, max_offset)) return max_offset;
  return std::max<int64_t>(reported_points, 0);
}

namespace {

void add_page(std::vector<uint64_t>& pages, uint64_t page) {
  if (pages.empty() || pages.back() != page) pages.push_back(page);
}

}  // namespace

const TableRow* use_row(const std::map<uint64_t, std::shared_ptr<const TablePageResult>>& pages,
                        uint64_t row, PageUse& use) {
  const uint64_t page = row / kTablePageRows;
  // The page is noted as wanted whether or not it is cached; it counts as visible only once it
  // holds the row. A page shorter than the row's place gives null. The pointer returned stays
  // valid while the cached page lives.
  add_page(use.to_request, page);
  const auto cached = pages.find(page);
  if (cached == pages.end() || row % kTablePageRows >= cached->second->rows.size()) return nullptr;
  add_page(use.visible_cached, page);
  return &cached->second->rows[row % kTablePageRows];
}

}  // namespace morrowtide
