#include "ui/table/data_view_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/saturating.h"

namespace morrowtide {

HeightBounds data_view_height_bounds(float free_height) {
  const float max_height =
      std::min(std::max(0.7f * free_height, 180.0f), std::max(free_height, 0.0f));
  return {std::min(max_height, 180.0f), max_height};
}

float dragged_panel_height(float height_points, float dy_points, HeightBounds bounds) {
  return std::clamp(height_points - dy_points, bounds.min_height, bounds.max_height);
}

std::string data_view_range_status(const DesktopApp& app) {
  if (!app.data_view_range) return "No range loaded";
  if (!app.data_view_total_rows) return "Loading rows...";
  return fmt::format("Loaded {} rows", *app.data_view_total_rows);
}

DataViewBody data_view_body(const DesktopApp& app) {
  if (app.data_view_total_rows) {
    return *app.data_view_total_rows > 0 ? DataViewBody::Table : DataViewBody::NoRows;
  }
  return app.data_view_range ? DataViewBody::Loading : DataViewBody::Hint;
}

std::optional<int64_t> parse_unix_ms(std::string_view text) {
  size_t digits_from = 0;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == '-') {
    digits_from = 1;
  }
  if (text.size() <= digits_from || text[digits_from] < '0' || text[digits_from] > '9') {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool date_time_x(const DesktopApp& app) {
  return app.dataset && app.dataset->x_input_kind == XInputKind::FixedText;
}

void submit_data_view_range(DesktopApp& app, const ViewRegion& region) {
  const bool date_time = date_time_x(app);
  const std::optional<int64_t> start =
      date_time ? utc_parts_to_ms(app.range_start_parts) : parse_unix_ms(app.range_start_text);
  const std::optional<int64_t> end =
      date_time ? utc_parts_to_ms(app.range_end_parts) : parse_unix_ms(app.range_end_text);
  if (!start || !end || *start >= *end) {
    app.status_text = date_time ? "Load Range requires two valid increasing UTC date-time values"
                                : "Load Range requires two increasing Unix millisecond values";
    return;
  }
  app.request_viewport(*start, *end, region);
  app.set_data_view_range(*start, *end);
}

void close_data_view(DesktopApp& app) {
  app.view_mode = ViewMode::Charts;
  app.data_view_selected_row.reset();
  if (app.chart_tool == ChartTool::DataRange) app.chart_tool = ChartTool::ZoomXY;
}

void toggle_data_view(DesktopApp& app) {
  if (app.view_mode == ViewMode::ChartsWithDataView) {
    close_data_view(app);
  } else {
    app.view_mode = ViewMode::ChartsWithDataView;
  }
}

std::string date_time_button_text(const UtcDateTimeParts& parts) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC", parts.year, parts.month,
                     parts.day, parts.hour, parts.minute, parts.second, parts.millisecond);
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
  uint64_t end = first + static_cast<uint64_t>(std::ceil((within + height) / kTableRowHeight)) + 1;
  if (end <= total_rows) return {first, end};
  const uint64_t length = end - first;
  return {total_rows > length ? total_rows - length : 0, total_rows};
}

int64_t max_scroll_offset(uint64_t total_rows, double view_height_points) {
  const int64_t content = static_cast<int64_t>(total_rows) * kTableRowHeight;
  const int64_t visible = static_cast<int64_t>(std::floor(std::max(view_height_points, 0.0)));
  return std::max<int64_t>(content - visible, 0);
}

int64_t clamp_scroll_offset(int64_t offset_points, uint64_t total_rows, double view_height_points) {
  return std::clamp<int64_t>(offset_points, 0, max_scroll_offset(total_rows, view_height_points));
}

int64_t wheel_scroll_offset(int64_t offset_points, float notches, uint64_t total_rows,
                            double view_height_points) {
  const int64_t step = saturating_round<int64_t>(static_cast<double>(notches) * kWheelRowsPerNotch *
                                                 kTableRowHeight);
  const __int128 moved = static_cast<__int128>(offset_points) - step;
  const int64_t max_offset = max_scroll_offset(total_rows, view_height_points);
  return static_cast<int64_t>(std::clamp<__int128>(moved, 0, max_offset));
}

int64_t scrollbar_scroll_offset(int64_t reported_points, uint64_t total_rows,
                                double view_height_points) {
  const int64_t max_offset = max_scroll_offset(total_rows, view_height_points);
  const auto end_as_float = static_cast<int64_t>(static_cast<float>(max_offset));
  if (reported_points >= std::min(end_as_float, max_offset)) return max_offset;
  return std::max<int64_t>(reported_points, 0);
}

const TableRow* use_row(const std::map<uint64_t, std::shared_ptr<const TablePageResult>>& pages,
                        uint64_t row, PageUse& use) {
  const uint64_t page = row / kTablePageRows;
  use.to_request.insert(page);
  const auto cached = pages.find(page);
  if (cached == pages.end() || row % kTablePageRows >= cached->second->rows.size()) return nullptr;
  use.visible_cached.insert(page);
  return &cached->second->rows[row % kTablePageRows];
}

void apply_page_use(DesktopApp& app, const PageUse& use) {
  for (uint64_t page : use.visible_cached) app.touch_table_page(page);
  for (uint64_t page : use.to_request) app.request_table_page(page);
}

}  // namespace morrowtide
