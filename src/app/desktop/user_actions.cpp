// The record of what the user did in a frame, and how the application carries it out.

#include "app/desktop/user_actions.h"

#include <algorithm>
#include <utility>

#include "app/desktop/desktop_app.h"
#include "app/desktop/web_links.h"

namespace morrowtide {

void UserActions::clear() {
  std::vector<SeriesTick> ticks = std::move(series_ticks);
  std::vector<std::pair<std::string, Rgba>> colour_changes =
      std::move(charts.report.colour_changes);
  PageUse use = std::move(page_use);
  std::vector<size_t> in_sight = std::move(charts_in_sight);
  *this = UserActions{};
  in_sight.clear();
  charts_in_sight = std::move(in_sight);
  ticks.clear();
  colour_changes.clear();
  use.clear();
  series_ticks = std::move(ticks);
  charts.report.colour_changes = std::move(colour_changes);
  page_use = std::move(use);
}

void UserActions::repaint_within(std::chrono::milliseconds delay) {
  repaint_after = repaint_after ? std::min(*repaint_after, delay) : delay;
}

void DesktopApp::apply_key_actions(const UserActions& actions) {
  if (actions.central_region) {
    apply_chart_shortcuts(*this, actions.shortcuts, *actions.central_region);
  }
}

void DesktopApp::apply_actions(UserActions& actions) {
  const FrameView drawn{viewport, viewport_change_counter, table_cache_clears_};
  apply_window_actions(actions);
  apply_header_actions(actions);
  apply_column_actions(actions);
  apply_central_actions(actions, drawn);
  apply_data_view_actions(actions, drawn);
  if (actions.repaint_after) host_->request_repaint_after(*actions.repaint_after);
}

// The windows' outcome belongs to the state they were drawn with, which the Help menu may
// replace: so it comes first, though the windows are drawn last.
void DesktopApp::apply_window_actions(const UserActions& actions) {
  if (actions.about_closed) about_open = false;
  if (actions.update_window) {
    finish_update_window(actions.update_window->dismissed, actions.update_window->open);
  }
}

void DesktopApp::apply_header_actions(const UserActions& actions) {
  if (actions.check_for_updates) check_for_updates_manually();
  if (actions.open_about) open_about();
  // The address may come from the network: anything but https is never opened.
  if (actions.open_url && is_openable_web_address(*actions.open_url)) {
    host_->open_url(*actions.open_url);
  }
}

void DesktopApp::apply_column_actions(const UserActions& actions) {
  if (actions.open_csv) open_sources();
  if (actions.time_axis) choose_time_axis(*this, *actions.time_axis);
  if (actions.all_series) set_all_series(*this, *actions.all_series);
  for (const SeriesTick& tick : actions.series_ticks) {
    if (tick.ticked) {
      set_series(*this, tick.index, *tick.ticked);
    } else {
      toggle_series(*this, tick.index);
    }
  }
  if (actions.time_axis || actions.all_series || !actions.series_ticks.empty()) {
    request_ticked_series();
  }
  if (actions.load) run_load_action();
}

void DesktopApp::apply_view_step(const ViewStep& step) {
  switch (step.kind) {
    case ViewStep::Kind::Back:
      viewport_back(step.region);
      break;
    case ViewStep::Kind::Forward:
      viewport_forward(step.region);
      break;
    case ViewStep::Kind::FullExtent:
      restore_full_extent(step.region);
      break;
  }
}

void DesktopApp::apply_central_actions(UserActions& actions, const FrameView& drawn) {
  if (actions.tool) chart_tool = *actions.tool;
  if (actions.view_step) apply_view_step(*actions.view_step);
  if (actions.vertical_layout) vertical_layout = *actions.vertical_layout;
  if (actions.toggle_data_view) toggle_data_view(*this);
  if (actions.chart_request_region) {
    take_pending_chart_request(*this, *actions.chart_request_region);
  }
  if (actions.charts_drawn) note_charts_in_sight(actions.charts_in_sight);
  if (!actions.charts_drawn || !actions.central_region) return;
  // The charts were drawn with the view the keys left; once the toolbar or the pending request
  // changed it, their range is no pan or zoom of their own.
  if (viewport != drawn.viewport || viewport_change_counter != drawn.change_counter) {
    actions.charts.report.plot_range.reset();
  }
  apply_chart_report(*this, actions.charts.report, std::move(actions.charts.box_zoom_drag),
                     actions.charts.range_drag_start_ms, *actions.central_region);
}

void DesktopApp::apply_data_view_actions(const UserActions& actions, const FrameView& drawn) {
  if (const std::optional<UserActions::HeightChange>& height = actions.data_view_height) {
    const float kept = dragged_panel_height(data_view_height_points, 0.0f, height->bounds);
    data_view_height_points = dragged_panel_height(kept, height->dy_points, height->bounds);
  }
  if (actions.close_data_view) close_data_view(*this);
  if (actions.load_range) submit_data_view_range(*this, *actions.load_range);
  // The table's page use, selection and scrolling belong to the range it was drawn with.
  if (table_cache_clears_ != drawn.table_cache_clears) return;
  if (actions.selected_row) data_view_selected_row = *actions.selected_row;
  if (actions.table_scroll_points) data_view_scroll_points = *actions.table_scroll_points;
  apply_page_use(*this, actions.page_use);
}

}  // namespace morrowtide
