#include "ui/charts/central_panel_ui.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_fixture.h"
#include "gui/toolbar_ui.h"
#include "ui/charts/chart_toolbar_ui.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kSource;
using testing::make_app;
using testing::make_ready;
using testing::TempDir;

constexpr ImU32 kGlyphSky = IM_COL32(14, 165, 233, 255);
constexpr int64_t kExtentMs = 1'000'000;

std::shared_ptr<const M4Result> accepted_result() {
  auto result = std::make_shared<M4Result>();
  result->source_id = kSource;
  result->view_min_ms = 0;
  result->view_max_ms = kExtentMs;
  for (const auto& [id, name] : {std::pair{"s0000", "value"}, std::pair{"s0001", "count"}}) {
    M4Series series{id, name, {}};
    for (int i = 0; i <= 100; ++i) series.points.emplace_back(i * 10'000.0, i % 7);
    result->series.push_back(std::move(series));
  }
  return result;
}

// The application with a ready dataset over [0, 1,000,000] ms whose two series, "value" and
// "count", are ticked and charted, drawn in a window that fills a 1400 x 900 display.
class CentralPanel : public ::testing::Test {
 protected:
  CentralPanel() : app_(make_app(host_, temp_)) {
    gui_.use_gui_fonts(fonts_);
    make_ready(*app_, host_, 0, kExtentMs);
    testing::tick_only(*app_, {"value", "count"});
    app_->controller.accepted_results[kSource] = accepted_result();
  }

  // One frame of a window that fills the display with `body` in it.
  void window_frame(const std::function<void()>& body) {
    gui_.new_frame();
    testing::ImGuiHeadless::begin_display_window("central");
    body();
    ImGui::End();
    data_ = gui_.render();
  }
  // One frame of the panel, which fills the window, with the keys read before it is drawn
  // and what the user did in it; `before` draws ahead of it in the same window. `drawn` sees
  // the application and the frame's actions once the panel is drawn, before they are applied.
  void frame(const std::function<void()>& before = {},
             const std::function<void(const DesktopApp&, const UserActions&)>& drawn = {}) {
    window_frame([&] {
      if (before) before();
      const ViewRegion region = region_of_width(ImGui::GetContentRegionAvail().x);
      app_->draw_and_apply(
          {.read_keys =
               [&](UserActions& actions) {
                 actions.central_region = region;
                 read_chart_shortcuts(actions);
               },
           .draw =
               [&](const DesktopApp& app, BoundInputs inputs, UserActions& actions) {
                 draw_central_panel(app, inputs.range, actions, state_);
                 if (drawn) drawn(app, actions);
               }});
    });
  }
  void click(ImVec2 where, const std::function<void()>& before = {}) {
    gui_.mouse_move(where);
    frame(before);
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    frame(before);
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    frame(before);
  }
  void drag(ImVec2 from, ImVec2 to) {
    gui_.mouse_move(from);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    frame();
    gui_.mouse_move(to);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    frame();
  }
  void press_keys(std::initializer_list<int> keys) {
    for (const int key : keys) gui_.keys().on_key(key, GLFW_PRESS, 0);
  }

  TempDir temp_;
  FakeHost host_;
  std::unique_ptr<DesktopApp> app_;
  DrawState state_;
  GuiFonts fonts_;
  testing::ImGuiHeadless gui_{ImVec2(1400, 900)};
  ImDrawData* data_ = nullptr;
};

// Inside the first chart's plot area: the charts start below the 40-point toolbar frame and
// its spacing, then a 26-point header; the plot is 220 points high and its Y axis at most a
// hundred points wide.
const ImVec2 kInFirstPlot(400, 200);

TEST_F(CentralPanel, ShortcutsOfOneFrameActOnceInTheirFixedOrder) {
  frame();  // takes the pending request: the whole extent
  ASSERT_EQ(app_->viewport, (TimeRange{0, kExtentMs}));
  struct Case {
    std::initializer_list<int> keys;
    ChartTool tool;
    bool vertical;
  };
  const Case cases[] = {
      {{GLFW_KEY_S, GLFW_KEY_H}, ChartTool::Pan, false},
      {{GLFW_KEY_T, GLFW_KEY_H}, ChartTool::DataRange, false},
      {{GLFW_KEY_V, GLFW_KEY_G, GLFW_KEY_S}, ChartTool::ZoomXY, true},
      {{GLFW_KEY_G}, ChartTool::ZoomXY, false},
  };
  for (const Case& c : cases) {
    press_keys(c.keys);
    frame();
    EXPECT_EQ(app_->chart_tool, c.tool);
    EXPECT_EQ(app_->vertical_layout, c.vertical);
  }
  press_keys({GLFW_KEY_EQUAL, GLFW_KEY_EQUAL});  // twice in one frame: one zoom
  frame();
  EXPECT_EQ(app_->viewport, (TimeRange{250'000, 750'000}));
  EXPECT_DOUBLE_EQ(host_.runtime->queries.back().view.plot_width_points,
                   chart_plot_width(1400, false));  // the panel's width
}

TEST_F(CentralPanel, TheFrameThatReadsAShortcutDrawsItsEffect) {
  frame();  // takes the pending request: the whole extent
  frame();
  struct Case {
    const char* name;
    int key;
    TimeRange view;
  };
  const Case cases[] = {
      {"zoom in", GLFW_KEY_EQUAL, {250'000, 750'000}},
      {"zoom out", GLFW_KEY_MINUS, {0, kExtentMs}},
      {"back", GLFW_KEY_LEFT, {250'000, 750'000}},  // with Alt
      {"full extent", GLFW_KEY_0, {0, kExtentMs}},
  };
  for (const Case& c : cases) {
    const size_t queries = host_.runtime->queries.size();
    const bool alt = c.key == GLFW_KEY_LEFT;
    if (alt) gui_.keys().on_key(GLFW_KEY_LEFT_ALT, GLFW_PRESS, GLFW_MOD_ALT);
    gui_.keys().on_key(c.key, GLFW_PRESS, alt ? GLFW_MOD_ALT : 0);
    std::optional<TimeRange> viewport;
    size_t queries_made = 0;
    std::optional<ChartFrameReport::PlotRange> charts_range;
    frame({}, [&](const DesktopApp& app, const UserActions& actions) {
      viewport = app.viewport;
      queries_made = host_.runtime->queries.size() - queries;
      charts_range = actions.charts.report.plot_range;
    });
    if (alt) gui_.keys().on_key(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, 0);
    // The panel was drawn after the query was made, and its charts already span the new range.
    EXPECT_EQ(viewport, c.view) << c.name;
    EXPECT_EQ(queries_made, 1u) << c.name;
    ASSERT_TRUE(charts_range) << c.name;
    EXPECT_EQ(charts_range->start_ms, c.view.start_ms) << c.name;
    EXPECT_EQ(charts_range->end_ms, c.view.end_ms) << c.name;
    // The charts' own range agrees with the view, so nothing more is asked.
    EXPECT_EQ(host_.runtime->queries.size(), queries + 1) << c.name;
  }
}

TEST_F(CentralPanel, PlusAndMinusActOnceOnTheirKeysOrTheCharactersTyped) {
  frame();
  struct Case {
    const char* name;
    std::initializer_list<int> keys;
    std::u32string typed;
    TimeRange view;
  };
  const TimeRange in{375'000, 625'000};
  const TimeRange out{0, kExtentMs};
  const Case cases[] = {
      {"US plus: the equals key and a plus", {GLFW_KEY_EQUAL}, U"+", in},
      {"keypad plus", {GLFW_KEY_KP_ADD}, U"+", in},
      {"German plus, on the right bracket's key", {GLFW_KEY_RIGHT_BRACKET}, U"+", in},
      {"an equals sign alone", {}, U"=", in},
      {"US minus", {GLFW_KEY_MINUS}, U"-", out},
      {"German minus, on the slash's key", {GLFW_KEY_SLASH}, U"-", out},
  };
  for (const Case& c : cases) {
    app_->request_viewport(250'000, 750'000, {1400, 1});
    frame();
    const size_t queries = host_.runtime->queries.size();
    press_keys(c.keys);
    for (const char32_t character : c.typed) gui_.keys().on_char(character);
    frame();
    EXPECT_EQ(app_->viewport, c.view) << c.name;
    EXPECT_EQ(host_.runtime->queries.size(), queries + 1) << c.name;
  }
}

TEST_F(CentralPanel, KeysTypedIntoATextFieldAreNoShortcuts) {
  char buffer[16] = "";
  const auto field = [&] { ImGui::InputText("##search", buffer, sizeof buffer); };
  frame(field);
  click(ImVec2(20, 8), field);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  press_keys({GLFW_KEY_H, GLFW_KEY_V});
  frame(field);
  EXPECT_EQ(app_->chart_tool, ChartTool::ZoomXY);
  EXPECT_FALSE(app_->vertical_layout);
}

TEST_F(CentralPanel, CardsStandInForTheChartsUntilSeriesAreTicked) {
  const auto charts_drawn = [&] {
    return testing::any_vertex_with_colour(data_, palette::kDefaultSeries);
  };
  frame();
  frame();
  EXPECT_TRUE(charts_drawn());
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, kGlyphSky));

  app_->checked_series.clear();  // "No charts open"
  frame();
  EXPECT_FALSE(charts_drawn());
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, kGlyphSky));

  testing::tick_only(*app_, {"value"});
  app_->controller.accepted_results.clear();  // "Waiting for plottable data"
  frame();
  EXPECT_FALSE(charts_drawn());
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, kGlyphSky));
}

// Two columns named "value": each chart takes its own column's colour and goes with its own
// tick.
TEST_F(CentralPanel, ChartsOfColumnsThatShareANameFollowTheirOwnColumns) {
  testing::make_ready_columns(
      *app_, host_, 0, kExtentMs,
      {{"value", DataType::Float64, true}, {"value", DataType::Float64, true}});
  auto result = std::make_shared<M4Result>(*accepted_result());
  result->series[1].source_column_name = "value";
  app_->controller.accepted_results[kSource] = result;
  constexpr Rgba kViolet = palette::kSeriesPalette[8];
  app_->columns[2].colour = kViolet;
  frame();
  frame();
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, palette::kDefaultSeries));
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, kViolet));

  toggle_series(*app_, 1);
  frame();
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, palette::kDefaultSeries));
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, kViolet));
}

// A wide source draws a chart for every ticked series, an empty one while its series is not
// read, and reports the charts in sight; scrolling the charts moves that set.
TEST_F(CentralPanel, AWideSourceReportsTheChartsInSight) {
  std::vector<Field> fields;
  for (int i = 0; i < 300; ++i)
    fields.push_back({"c" + std::to_string(i), DataType::Float64, true});
  testing::make_ready_columns(*app_, host_, 0, kExtentMs, fields);
  for (size_t column = 1; column <= fields.size(); ++column) app_->checked_series.insert(column);
  app_->controller.accepted_results[kSource] = accepted_result();  // s0000 and s0001 read
  std::vector<size_t> in_sight;
  const auto sight = [&](const DesktopApp&, const UserActions& actions) {
    in_sight = actions.charts_in_sight;
  };
  frame({}, sight);
  frame({}, sight);
  EXPECT_TRUE(testing::any_vertex_with_colour(data_, palette::kDefaultSeries));
  // Three charts a row in 1400 points, parts of four rows in 900.
  ASSERT_GE(in_sight.size(), 3u);
  EXPECT_LE(in_sight.size(), 12u);
  for (size_t i = 0; i < in_sight.size(); ++i) EXPECT_EQ(in_sight[i], i + 1);
  ASSERT_TRUE(app_->columns_in_sight_known);
  EXPECT_EQ(app_->columns_in_sight, in_sight);

  for (ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).find("charts-scroll") == std::string_view::npos) continue;
    window->ScrollTarget.y = 20'000.0f;
    window->ScrollTargetCenterRatio.y = 0.0f;
  }
  frame({}, sight);
  frame({}, sight);
  ASSERT_FALSE(in_sight.empty());
  EXPECT_GT(in_sight.front(), 40u);
  EXPECT_LE(in_sight.size(), 15u);  // parts of five rows
  for (size_t i = 1; i < in_sight.size(); ++i) EXPECT_EQ(in_sight[i], in_sight[0] + i);
  EXPECT_EQ(app_->columns_in_sight, in_sight);
}

TEST_F(CentralPanel, ADataViewDragOnAChartSelectsTheRangeAndOpensTheDataView) {
  frame();
  press_keys({GLFW_KEY_T});
  frame();
  drag(kInFirstPlot, ImVec2(kInFirstPlot.x - 200, kInFirstPlot.y + 30));
  ASSERT_TRUE(app_->data_view_range);
  EXPECT_LT(app_->data_view_range->start_ms, app_->data_view_range->end_ms);
  EXPECT_EQ(app_->viewport, app_->data_view_range);
  EXPECT_EQ(app_->view_mode, ViewMode::ChartsWithDataView);
  EXPECT_FALSE(app_->range_drag_start_ms);
}

TEST_F(CentralPanel, APanOfTheChartsRequestsTheirNewRangeWithAHistoryEntry) {
  frame();
  press_keys({GLFW_KEY_H});
  frame();
  const size_t queries = host_.runtime->queries.size();
  const uint64_t counter = app_->viewport_change_counter;
  drag(kInFirstPlot, ImVec2(kInFirstPlot.x + 100, kInFirstPlot.y));
  ASSERT_EQ(host_.runtime->queries.size(), queries + 1);
  EXPECT_LT(app_->viewport->start_ms, 0 + 1);  // panned right: clamped at the extent's start
  EXPECT_LT(app_->viewport->end_ms, kExtentMs);
  EXPECT_EQ(app_->viewport_history.back.back(), (TimeRange{0, kExtentMs}));
  EXPECT_EQ(app_->viewport_change_counter, counter);
}

TEST_F(CentralPanel, ARightClickOnTheFirstChartStepsBack) {
  frame();  // the whole extent
  app_->request_viewport(200'000, 400'000, {1400, 1});
  frame();
  frame();
  const size_t queries = host_.runtime->queries.size();
  gui_.mouse_move(kInFirstPlot);
  frame();
  gui_.mouse_button(ImGuiMouseButton_Right, true);
  frame();
  gui_.mouse_button(ImGuiMouseButton_Right, false);
  frame();
  frame();
  EXPECT_EQ(app_->viewport, (TimeRange{0, kExtentMs}));
  EXPECT_TRUE(app_->viewport_history.back.empty());
  EXPECT_EQ(app_->viewport_history.forward, (std::deque<TimeRange>{{200'000, 400'000}}));
  ASSERT_EQ(host_.runtime->queries.size(), queries + 1);
  EXPECT_EQ(host_.runtime->queries.back().view.view_min_ms, 0);
  EXPECT_EQ(host_.runtime->queries.back().view.view_max_ms, kExtentMs);
}

// The toolbar alone, drawn from the top left corner of a window as wide as the display.
class Toolbar : public CentralPanel {
 protected:
  void toolbar_frame() {
    window_frame([&] {
      app_->draw_and_apply({.draw = [](const DesktopApp& app, BoundInputs, UserActions& actions) {
        chart_toolbar(app, actions, 1400);
      }});
    });
  }
  void click_toolbar(ImVec2 where) {
    gui_.mouse_move(where);
    toolbar_frame();
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    toolbar_frame();
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    toolbar_frame();
  }
  static float label_width(std::string_view label) { return text_size(label, kToolbarLabelFont).x; }
  // The left edges of the row's items after the three labelled buttons: pan, previous,
  // next, full extent.
  float icon_button_left(int index) const {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = 0;
    for (const char* label : {"Zoom XY", "Zoom X", "Zoom Y"})
      x += label_width(label) + 35 + spacing;
    return x + static_cast<float>(index) * (30 + spacing);
  }
};

TEST_F(Toolbar, ButtonsAreSizedFromTheirLabelsInPoints) {
  for (const float scale : {1.0f, 2.0f}) {
    gui_.use_gui_fonts(fonts_, scale);
    ToolbarResponse labelled;
    ToolbarResponse icon;
    const auto draw = [&] {
      window_frame([&] {
        labelled = toolbar_toggle_button(false, ToolIcon::ZoomXY, "Zoom XY", "tip");
        icon = icon_tool_button(true, false, ToolIcon::Pan, "Pan time axis / H");
      });
    };
    draw();
    draw();
    // A label W points wide makes a button (W + 35) x 30 points.
    EXPECT_EQ(labelled.rect.GetWidth(), label_width("Zoom XY") + 35 * scale) << scale;
    EXPECT_EQ(labelled.rect.GetHeight(), 30 * scale);
    EXPECT_EQ(icon.rect.GetWidth(), 30 * scale);
    EXPECT_EQ(icon.rect.GetHeight(), 30 * scale);
  }
}

TEST_F(Toolbar, HistoryButtonsAreDisabledWhileTheirStackIsEmpty) {
  toolbar_frame();
  toolbar_frame();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 previous(icon_button_left(1) + 15, 15);
  const ImVec2 next(icon_button_left(2) + 15, 15);
  // A disabled button is painted in the disabled icon colour, faded the toolkit's way.
  const ImU32 faded_icon = IM_COL32(148, 163, 184, 255 * ImGui::GetStyle().DisabledAlpha);
  const auto disabled = [&](ImVec2 button) {
    return testing::vertices_bounds(data_, faded_icon)
        .Overlaps(ImRect(button.x - 15, 0, button.x + 15, 30));
  };
  app_->request_charts(0, kExtentMs, 400, 1);
  const size_t queries = host_.runtime->queries.size();
  click_toolbar(previous);
  click_toolbar(next);
  EXPECT_TRUE(disabled(previous));
  EXPECT_TRUE(disabled(next));
  EXPECT_EQ(host_.runtime->queries.size(), queries);
  EXPECT_EQ(app_->viewport, (TimeRange{0, kExtentMs}));

  app_->request_viewport(100, 200, {1400, 1});
  toolbar_frame();
  EXPECT_FALSE(disabled(previous));
  EXPECT_TRUE(disabled(next));
  click_toolbar(previous);
  EXPECT_EQ(app_->viewport, (TimeRange{0, kExtentMs}));
  // The history actions use the width left in the row after the button.
  const float rest = 1400 - (icon_button_left(1) + 30 + spacing);
  EXPECT_DOUBLE_EQ(host_.runtime->queries.back().view.plot_width_points,
                   chart_plot_width(rest, false));
  click_toolbar(next);
  EXPECT_EQ(app_->viewport, (TimeRange{100, 200}));
}

TEST_F(Toolbar, ToolsLayoutAndDataViewFollowTheirControls) {
  toolbar_frame();  // the fonts are built for the labels from here on
  toolbar_frame();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float toggle = label_width("Data View") + 35;
  const float switch_left = 1400 - toggle - 2 * (spacing + 6) - 146;
  struct Step {
    const char* name;
    ImVec2 at;
    ChartTool tool;
    bool vertical;
    ViewMode view;
  };
  const Step steps[] = {
      {"Zoom X",
       {label_width("Zoom XY") + 35 + spacing + 5, 15},
       ChartTool::ZoomX,
       false,
       ViewMode::Charts},
      {"pan", {icon_button_left(0) + 15, 15}, ChartTool::Pan, false, ViewMode::Charts},
      {"Vertical", {switch_left + 30, 15}, ChartTool::Pan, true, ViewMode::Charts},
      {"Vertical again", {switch_left + 30, 15}, ChartTool::Pan, true, ViewMode::Charts},
      {"Grid", {switch_left + 110, 15}, ChartTool::Pan, false, ViewMode::Charts},
      {"Data View opens",
       {1400 - toggle / 2, 15},
       ChartTool::Pan,
       false,
       ViewMode::ChartsWithDataView},
  };
  for (const Step& step : steps) {
    click_toolbar(step.at);
    EXPECT_EQ(app_->chart_tool, step.tool) << step.name;
    EXPECT_EQ(app_->vertical_layout, step.vertical) << step.name;
    EXPECT_EQ(app_->view_mode, step.view) << step.name;
  }
  // Closing the Data View ends the Data View range tool.
  app_->chart_tool = ChartTool::DataRange;
  app_->data_view_selected_row = 3;
  click_toolbar(ImVec2(1400 - toggle / 2, 15));
  EXPECT_EQ(app_->view_mode, ViewMode::Charts);
  EXPECT_EQ(app_->chart_tool, ChartTool::ZoomXY);
  EXPECT_FALSE(app_->data_view_selected_row);
}

}  // namespace
}  // namespace morrowtide
