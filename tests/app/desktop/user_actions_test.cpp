#include "app/desktop/user_actions.h"

#include <gtest/gtest.h>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::kWideRegion;

struct UserActionsTest : ::testing::Test, testing::ReadyApp {
  UserActionsTest() : ReadyApp(0, 1'000'000) { app->request_charts(0, 1'000'000, 400, 1); }
};

TEST_F(UserActionsTest, ActionsOfOneFrameActInTheOrderTheWindowIsDrawn) {
  // The key H is answered before the toolbar is drawn, so a click on "Zoom X" in the same
  // frame wins; a history click acts before the Data View's "Close".
  UserActions actions;
  actions.central_region = kWideRegion;
  actions.shortcuts.h = true;
  actions.tool = ChartTool::ZoomX;
  actions.toggle_data_view = true;
  app->apply_key_actions(actions);
  EXPECT_EQ(app->chart_tool, ChartTool::Pan);
  app->apply_actions(actions);
  EXPECT_EQ(app->chart_tool, ChartTool::ZoomX);
  EXPECT_EQ(app->view_mode, ViewMode::ChartsWithDataView);

  actions.clear();
  actions.central_region = kWideRegion;
  actions.tool = ChartTool::DataRange;
  actions.close_data_view = true;  // drawn after the toolbar: ends the Data View range tool
  app->apply_actions(actions);
  EXPECT_EQ(app->chart_tool, ChartTool::ZoomXY);
  EXPECT_EQ(app->view_mode, ViewMode::Charts);
}

TEST_F(UserActionsTest, KeysActBeforeTheFrameIsDrawn) {
  std::optional<TimeRange> drawn_view;
  size_t queries_when_drawn = 0;
  app->draw_and_apply({.read_keys =
                           [](UserActions& actions) {
                             actions.central_region = kWideRegion;
                             actions.shortcuts.plus_or_equals = true;
                           },
                       .draw =
                           [&](const DesktopApp& drawn, BoundInputs, UserActions&) {
                             drawn_view = drawn.viewport;
                             queries_when_drawn = host.runtime->queries.size();
                           }});
  EXPECT_EQ(drawn_view, (TimeRange{250'000, 750'000}));
  EXPECT_EQ(queries_when_drawn, host.runtime->queries.size());
  EXPECT_EQ(app->viewport, drawn_view);
}

TEST_F(UserActionsTest, TheChartsRangeIsNotFollowedOnceTheFrameChangedTheView) {
  // The charts reported the view they were drawn with; the toolbar's step back changed it
  // after they were drawn.
  app->request_viewport(250'000, 750'000, kWideRegion);
  UserActions actions;
  actions.central_region = kWideRegion;
  actions.view_step = ViewStep{ViewStep::Kind::Back, kWideRegion};
  actions.charts_drawn = true;
  actions.charts.report.plot_range = ChartFrameReport::PlotRange{250'000, 750'000, 400};
  const size_t queries = host.runtime->queries.size();
  app->apply_actions(actions);
  EXPECT_EQ(app->viewport, (TimeRange{0, 1'000'000}));
  EXPECT_EQ(host.runtime->queries.size(), queries + 1);
  EXPECT_TRUE(app->viewport_history.back.empty());
  EXPECT_EQ(app->viewport_history.forward, (std::deque<TimeRange>{{250'000, 750'000}}));
}

TEST_F(UserActionsTest, TheWindowsOutcomeBelongsToTheStateTheyWereDrawnWith) {
  // "OK" in the "You're Up to Date!" window, and a new check from the Help menu in the same
  // frame: the old window closes, the new check's window stays.
  app->update_window = UpdateWindowState{UpdateWindowState::UpToDate{}};
  UserActions actions;
  actions.update_window = UserActions::UpdateWindowOutcome{.dismissed = true};
  actions.check_for_updates = true;
  app->apply_actions(actions);
  ASSERT_TRUE(app->update_window);
  EXPECT_TRUE(std::holds_alternative<UpdateWindowState::Checking>(app->update_window->value));

  // The About window closed by its button while the Help menu opens it again: open.
  actions.clear();
  app->about_open = true;
  actions.about_closed = true;
  actions.open_about = true;
  app->apply_actions(actions);
  EXPECT_TRUE(app->about_open);
}

TEST_F(UserActionsTest, AClickedAddressIsOpenedOnlyWhenItIsHttps) {
  // The address may come from the network (web_links_test has the rules).
  UserActions actions;
  for (const char* url : {"file:///etc/passwd", "https://example.test/get", "--help"}) {
    actions.open_url = url;
    app->apply_actions(actions);
  }
  EXPECT_EQ(host.opened_urls, std::vector<std::string>{"https://example.test/get"});
}

TEST_F(UserActionsTest, AFrameAsksForTheSoonestRepaintItsDrawingWanted) {
  UserActions actions;
  host.repaint_after.clear();
  app->apply_actions(actions);
  EXPECT_TRUE(host.repaint_after.empty());

  actions.repaint_within(std::chrono::milliseconds(33));
  actions.repaint_within(std::chrono::milliseconds(16));
  actions.repaint_within(std::chrono::milliseconds(40));
  app->apply_actions(actions);
  EXPECT_EQ(host.repaint_after,
            std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(16)});
  actions.clear();
  EXPECT_FALSE(actions.repaint_after);
}

TEST_F(UserActionsTest, TheTablesPagesAreDroppedWhenTheFrameLoadedAnotherRange) {
  app->set_data_view_range(0, 1000);
  app->data_view_total_rows = 5000;
  app->range_start_text = "2000";
  app->range_end_text = "3000";
  UserActions actions;
  actions.page_use.to_request = {3, 4};
  actions.selected_row = 900;
  actions.load_range = kWideRegion;
  const size_t pages = host.runtime->pages.size();
  app->apply_actions(actions);
  EXPECT_EQ(app->data_view_range, (TimeRange{2000, 3000}));
  ASSERT_EQ(host.runtime->pages.size(), pages + 1);
  EXPECT_EQ(host.runtime->pages.back().range.page, 0u);
  EXPECT_FALSE(app->data_view_selected_row);

  // With the range kept, they are used.
  actions.clear();
  actions.page_use.to_request = {0, 1};
  actions.selected_row = 7;
  app->apply_actions(actions);
  EXPECT_EQ(host.runtime->pages.back().range.page, 1u);
  EXPECT_EQ(app->data_view_selected_row, 7u);
}

TEST(UserActions, ClearingKeepsTheRoomOfTheLists) {
  UserActions actions;
  actions.series_ticks.resize(8);
  actions.page_use.to_request.resize(8);
  actions.charts.report.colour_changes.resize(8);
  actions.open_csv = true;
  actions.charts.report.step_back = true;
  actions.clear();
  EXPECT_FALSE(actions.open_csv);
  EXPECT_FALSE(actions.charts.report.step_back);
  EXPECT_TRUE(actions.series_ticks.empty());
  EXPECT_GE(actions.series_ticks.capacity(), 8u);
  EXPECT_GE(actions.page_use.to_request.capacity(), 8u);
  EXPECT_GE(actions.charts.report.colour_changes.capacity(), 8u);
}

}  // namespace
}  // namespace morrowtide
