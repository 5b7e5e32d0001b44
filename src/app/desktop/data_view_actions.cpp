// The Data View's own choices: its height, "Load Range", "Close" and the pages its table shows.

#include "app/desktop/data_view_actions.h"

#include <algorithm>
#include <charconv>

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// At 600 points free the bounds are 180 and 420; at 200 both are 180; at 100 both are 100. The
// lower bound never exceeds the upper, which std::clamp in dragged_panel_height relies on.
HeightBounds data_view_height_bounds(float free_height) {
  const float max_height =
      std::min(std::max(kDataViewMaxShare * free_height, kDataViewMinHeightPoints),
               std::max(free_height, 0.0f));
  return {std::min(max_height, kDataViewMinHeightPoints), max_height};
}

float dragged_panel_height(float height_points, float dy_points, HeightBounds bounds) {
  return std::clamp(height_points - dy_points, bounds.min_height, bounds.max_height);
}

std::optional<int64_t> parse_unix_ms(std::string_view text) {
  size_t digits_from = 0;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == '-') {
    digits_from = 1;
  }
  // std::from_chars takes a leading minus but no plus, hence the plus is removed above. The test
  // for a digit right after the sign turns away "+-5", which would otherwise parse as -5, and a
  // bare sign.
  if (text.size() <= digits_from || text[digits_from] < '0' || text[digits_from] > '9') {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests matter: "12x" parses as 12 but stops before the end, while a number beyond 64 bits
  // reports an error.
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
  // An empty range, with start equal to end, is refused too; the charts and the Data View range
  // then stay as they were.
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
  // The range tool is given up with the panel; other tools stay chosen.
  if (app.chart_tool == ChartTool::DataRange) app.chart_tool = ChartTool::ZoomXY;
}

void toggle_data_view(DesktopApp& app) {
  if (app.view_mode == ViewMode::ChartsWithDataView) {
    close_data_view(app);
  } else {
    app.view_mode = ViewMode::ChartsWithDataView;
  }
}

void apply_page_use(DesktopApp& app, const PageUse& use) {
  for (uint64_t page : use.visible_cached) app.touch_table_page(page);
  for (uint64_t page : use.to_request) app.request_table_page(page);
}

}  // namespace morrowtide
