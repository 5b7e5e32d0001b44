#include "ui/charts/central_panel_ui.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <utility>

#include "gui/key_queue.h"
#include "gui/paint_ui.h"
#include "gui/palette.h"
#include "gui/row_layout_ui.h"
#include "gui/text_ui.h"
#include "gui/toolbar_ui.h"
#include "ui/charts/central_rules.h"
#include "ui/charts/chart_toolbar_ui.h"
#include "ui/charts/charts_grid_ui.h"
#include "ui/table/data_view_panel_ui.h"

namespace morrowtide {
namespace {

// Whether a text field holds the keyboard, so typed letters are text and not shortcuts.
bool central_text_field_has_keyboard() {
  const ImGuiContext& g = *GImGui;
  return g.IO.WantTextInput || (g.ActiveId != 0 && ImGui::GetInputTextState(g.ActiveId));
}

bool typed(const KeyQueue& keys, char32_t character) {
  return keys.typed().find(character) != std::u32string_view::npos;
}

// The white strip around the toolbar row, as wide as the panel, then 8 points of space. A
// panel narrower than the row's items lets the row scroll sideways; its scroll bar then runs
// inside the strip, below the items.
void central_toolbar_frame(const DesktopApp& app, UserActions& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 min = window->DC.CursorPos;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 margin = pt(ImVec2(10.0f, 5.0f));
  ImGui::SetCursorScreenPos(ImVec2(min.x + margin.x, min.y + margin.y));
  float bottom = 0.0f;
  {
    SideScrollRow row("chart-toolbar", width - 2.0f * margin.x, pt(kToolbarItemHeight));
    chart_toolbar(app, actions, row.right());
    bottom = row.bottom();
  }
  // The row draws into a window of its own, which lies above this strip.
  const ImRect frame(min, ImVec2(min.x + width, bottom + margin.y));
  ImDrawList& list = *window->DrawList;
  list.AddRectFilled(frame.Min, frame.Max, palette::kPanelFill, pt(6.0f));
  add_inner_border(list, frame, palette::kBorder, pt(6.0f), pt(1.0f));
  ImGui::SetCursorScreenPos(frame.Min);
  ImGui::Dummy(frame.GetSize());
  window->DC.CursorPos.y += pt(8.0f);
}

// The charts of the accepted result in a scrolling area that takes the rest of the panel;
// what they reported goes to `actions`. False when no series is ticked.
bool draw_central_charts(const DesktopApp& app, const M4Result& result, UserActions& actions,
                         M4Series& waiting_chart) {
  const ChartSpecCache& cache = app.chart_spec_cache;
  const bool cached = cache.key == result.source_id && cache.generation == result.generation;
  const std::vector<M4Series>& series = cached ? cache.series : result.series;
  const size_t charts = chart_count(app, series);
  const CacheManifest* wide = wide_dataset(app);
  if ((series.empty() && wide == nullptr) || app.checked_series.empty() || charts == 0) {
    return false;
  }

  // The report takes the record's own, so that its list keeps its room from frame to frame.
  ChartFrameExchange exchange{box_zoom_drag_for_charts(app), app.range_drag_start_ms,
                              std::move(actions.charts.report)};
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("charts-scroll", ImVec2(0.0f, 0.0f), false);
  ImGui::PopStyleVar();
  // The cells fill the width inside the scrolling area, which a scroll bar narrows.
  const ChartGridLayout layout =
      chart_grid_layout(ImGui::GetContentRegionAvail().x / pt(1.0f), charts, app.vertical_layout);
  const ChartGridItems items{
      .view = {.viewport_change_counter = app.viewport_change_counter,
               .cell_width_points = layout.cell_width_points,
               .vertical_layout = app.vertical_layout,
               .view_range = chart_view_range(app, result),
               .y_bounds = &app.y_bounds,
               .chart_tool = app.chart_tool,
               .selected_row_x_ms = selected_row_x_ms(app)},
      .series = series,
      .ticked = app.checked_series,
      .series_columns = app.series_columns,
      .series_ordinals = app.series_ordinals,
      .descriptors = app.columns,
      .columns = layout.columns,
      .wide = wide,
  };
  charts_grid(items, {actions.charts_in_sight, waiting_chart}, exchange);
  ImGui::EndChild();
  actions.charts_drawn = true;
  actions.charts = ChartsOutcome{std::move(exchange.report), std::move(exchange.box_zoom_drag),
                                 exchange.range_drag_start_ms};
  return true;
}

}  // namespace

// The window's key queue keeps presses that ImGui's key state would lose within one frame.
// Key codes name a key's place on a US keyboard, so Plus and Minus also answer to the
// characters typed, wherever a layout puts them; a press that gives both still zooms once,
// as each shortcut acts at most once a frame.
void read_chart_shortcuts(UserActions& actions) {
  const GuiServices* services = gui_services();
  if (services == nullptr || services->keys == nullptr || central_text_field_has_keyboard()) return;
  const KeyQueue& keys = *services->keys;
  actions.shortcuts = ChartShortcuts{
      .s = keys.pressed(GLFW_KEY_S),
      .h = keys.pressed(GLFW_KEY_H),
      .t = keys.pressed(GLFW_KEY_T),
      .plus_or_equals = keys.pressed(GLFW_KEY_EQUAL) || keys.pressed(GLFW_KEY_KP_ADD) ||
                        typed(keys, U'+') || typed(keys, U'='),
      .minus =
          keys.pressed(GLFW_KEY_MINUS) || keys.pressed(GLFW_KEY_KP_SUBTRACT) || typed(keys, U'-'),
      .left = keys.pressed(GLFW_KEY_LEFT),
      .right = keys.pressed(GLFW_KEY_RIGHT),
      .zero = keys.pressed(GLFW_KEY_0),
      .g = keys.pressed(GLFW_KEY_G),
      .v = keys.pressed(GLFW_KEY_V),
      .alt_held = keys.alt_down(),
  };
}

void draw_central_panel(const DesktopApp& app, RangeInputs range, UserActions& actions,
                        DrawState& state) {
  central_toolbar_frame(app, actions);
  actions.chart_request_region = region_of_width(ImGui::GetContentRegionAvail().x);

  switch (central_content(app)) {
    case CentralContent::NoSource:
      empty_state_card("Open a CSV to start plotting",
                       "You can set the time axis after schema inspection.");
      return;
    case CentralContent::WaitingForData:
      empty_state_card("Waiting for plottable data",
                       "All numeric columns will automatically create charts after loading.");
      return;
    case CentralContent::NoCharts:
    case CentralContent::Charts:
      break;
  }
  // The free area below the toolbar, over which the Data View lies when open.
  const ImVec2 free_min = ImGui::GetCursorScreenPos();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ImVec2 free_max(free_min.x + available.x, free_min.y + available.y);
  // Held for the frame: the charts draw from its series.
  const std::shared_ptr<const M4Result> result =
      app.controller.accepted_results.at(*app.dataset_key);
  if (!draw_central_charts(app, *result, actions, state.scratch.waiting_chart)) {
    empty_state_card("No charts open", "Check a numeric column in the left panel.");
  }
  if (app.view_mode == ViewMode::ChartsWithDataView) {
    draw_data_view_overlay(app, range, actions, state, free_min, free_max);
  }
}

}  // namespace morrowtide
