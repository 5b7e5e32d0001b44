/*
 * Tests how shortcut keys, a pending range and the report of a drawn frame change the charts'
 * view. The fixture tests drive the app through one of three functions and then look at the
 * viewport, the history of earlier views or the queries that reached the fake runtime. Views are
 * ranges in milliseconds, and the fixture's data spans -100'000 to 100'000, which bounds panning
 * and is what a reset shows. Steps within a test build on each other, because history and query
 * counts accumulate.
 */
#include "app/desktop/chart_actions.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"
#include "gui/palette.h"

namespace morrowtide {
namespace {

using testing::kWideRegion;

// gtest constructs a new fixture for each test, so each one starts with its own ReadyApp and no
// leftover history or queries.
struct ChartActionsTest : ::testing::Test, testing::ReadyApp {
  ChartActionsTest() : ReadyApp(-100'000, 100'000) {}
};

TEST(ChartActions, ZoomKeysHalveOrDoubleTheViewAroundItsMiddle) {
  // Zooming in takes a quarter of the width off each end, here 250 of 1000; zooming out adds half
  // the width, 500, to each end.
  EXPECT_EQ(zoomed_in({0, 1000}), (TimeRange{250, 750}));
  EXPECT_EQ(zoomed_out({0, 1000}), (TimeRange{-500, 1500}));
  // A width of 3 has no exact half in whole milliseconds; the result still keeps a width of 1
  // instead of collapsing.
  EXPECT_EQ(zoomed_in({0, 3}), (TimeRange{1, 2}));
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(zoomed_out({kMin, kMax}), (TimeRange{kMin, kMax}));  // saturates, no overflow
}

TEST_F(ChartActionsTest, ShortcutsActOnceInTheirFixedOrder) {
  app->request_charts(0, 1000, 400, 1);
  struct Case {
    ChartShortcuts keys;
    ChartTool tool;
    bool vertical;
  };
  // With several keys down the later one in the fixed order decides the tool: s with h ends in
  // Pan, h with t in DataRange. The cases run on one app, so the vertical layout set by v in the
  // third is still there in the fourth.
  const Case cases[] = {
      {{.s = true, .h = true}, ChartTool::Pan, false},
      {{.h = true, .t = true}, ChartTool::DataRange, false},
      {{.s = true, .g = true, .v = true}, ChartTool::ZoomXY, true},
      {{.g = true}, ChartTool::ZoomXY, false},
  };
  for (const Case& c : cases) {
    apply_chart_shortcuts(*app, c.keys, kWideRegion);
    EXPECT_EQ(app->chart_tool, c.tool);
    EXPECT_EQ(app->vertical_layout, c.vertical);
  }
  apply_chart_shortcuts(*app, {.plus_or_equals = true, .minus = true}, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{0, 1000}));  // in to [250, 750], then out from there
  // Plus and minus each leave a history entry, even though the view ends where it began.
  EXPECT_EQ(app->viewport_history.back.size(), 2u);
  apply_chart_shortcuts(*app, {.left = true}, kWideRegion);  // no Alt: nothing
  EXPECT_EQ(app->viewport_history.back.size(), 2u);
  // Stepping back returns to the view between the two zooms, not to the one before both.
  apply_chart_shortcuts(*app, {.left = true, .alt_held = true}, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{250, 750}));
  apply_chart_shortcuts(*app, {.zero = true}, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{-100'000, 100'000}));
}

TEST_F(ChartActionsTest, ThePendingRequestIsTakenOnceWithoutHistory) {
  ASSERT_TRUE(app->pending_chart_request);
  take_pending_chart_request(*app, ViewRegion{1000.0f, 2.0f});
  EXPECT_FALSE(app->pending_chart_request);
  ASSERT_EQ(host.runtime->queries.size(), 1u);
  // The region's 1000 and 2 arrive as 500 and 2, the first divided by the second.
  EXPECT_EQ(host.runtime->queries[0].view, (ViewportRequest{-100'000, 100'000, 500, 2}));
  EXPECT_TRUE(app->viewport_history.back.empty());
  app->pending_chart_request = TimeRange{5, 5};  // one instant: dropped without a query
  take_pending_chart_request(*app, kWideRegion);
  EXPECT_EQ(host.runtime->queries.size(), 1u);
  // The unusable range is cleared as well, so it is not tried again on the next frame.
  EXPECT_FALSE(app->pending_chart_request);
}

TEST_F(ChartActionsTest, BoxZoomReportsNarrowTheViewOrFixTheYAxis) {
  app->request_charts(0, 1000, 400, 1);
  const uint64_t counter = app->viewport_change_counter;
  ChartFrameReport y_only;
  // The first flag is false, so the {0, 0} beside it is not taken as a time range; only the y
  // range applies.
  y_only.box_zoom = BoxZoomResult{"s0000", false, {0, 0}, true, {1.5, 2.5}};
  apply_chart_report(*app, y_only, std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->viewport_change_counter, counter + 1);
  EXPECT_EQ(app->y_bounds.at("s0000"), (std::pair<double, double>{1.5, 2.5}));
  // Fixing the same bounds again changes nothing, so the counter must stay.
  apply_chart_report(*app, y_only, std::nullopt, std::nullopt, kWideRegion);  // same range
  EXPECT_EQ(app->viewport_change_counter, counter + 1);
  const size_t queries = host.runtime->queries.size();

  ChartFrameReport both;
  // Both ends are rounded to the nearest millisecond: 100.4 gives 100 and 199.5 gives 200.
  both.box_zoom = BoxZoomResult{"s0001", true, {100.4, 199.5}, true, {0, 1}};
  // This is the view from before the zoom. Following it as well would undo the zoom and send a
  // second query.
  both.plot_range = ChartFrameReport::PlotRange{0, 1000, 400};
  apply_chart_report(*app, both, std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{100, 200}));
  EXPECT_EQ(host.runtime->queries.size(), queries + 1);  // the plot range is not followed
  EXPECT_TRUE(app->y_bounds.contains("s0001"));
}

TEST_F(ChartActionsTest, APanIsFollowedOnlyBeyondAThousandthOfTheView) {
  app->request_charts(0, 10'000, 400, 1);
  const auto report = [](int64_t start, int64_t end) {
    ChartFrameReport r;
    r.plot_range = ChartFrameReport::PlotRange{start, end, 480.0};
    return r;
  };
  apply_chart_report(*app, report(10, 10'010), std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(host.runtime->queries.size(), 1u);  // 10 ms of a 10 s view: not a pan
  // A thousandth of the 10'000 wide view is 10, so a shift of 11 is the smallest that counts. The
  // query takes its width, 480, from the plot range and not from the 400 requested earlier.
  apply_chart_report(*app, report(11, 10'011), std::nullopt, std::nullopt, kWideRegion);
  ASSERT_EQ(host.runtime->queries.size(), 2u);
  EXPECT_EQ(host.runtime->queries[1].view, (ViewportRequest{11, 10'011, 480, 1}));
  EXPECT_EQ(app->viewport_history.back.back(), (TimeRange{0, 10'000}));
  const uint64_t counter = app->viewport_change_counter;
  apply_chart_report(*app, report(90'000, 200'000), std::nullopt, std::nullopt, kWideRegion);
  // Clamping cuts the end off at 100'000 and keeps the start, so the view gets narrower instead of
  // sliding back. Following a pan leaves the change counter alone.
  EXPECT_EQ(app->viewport, (TimeRange{90'000, 100'000}));  // clamped to the data
  EXPECT_EQ(app->viewport_change_counter, counter);
}

TEST_F(ChartActionsTest, ADataViewRangeMovesTheChartsAndOpensTheDataView) {
  app->request_charts(0, 10'000, 400, 1);
  app->chart_tool = ChartTool::DataRange;
  ChartFrameReport report;
  // One selection has to set the viewport, the data view's range and the view mode together.
  report.data_view_selection = std::pair<int64_t, int64_t>{200, 300};
  report.step_back = false;
  EXPECT_TRUE(apply_chart_report(*app, report, std::nullopt, std::nullopt, kWideRegion));
  EXPECT_EQ(app->viewport, (TimeRange{200, 300}));
  EXPECT_EQ(app->data_view_range, (TimeRange{200, 300}));
  EXPECT_EQ(app->view_mode, ViewMode::ChartsWithDataView);
  // A new range starts at its first page, whatever was shown before.
  EXPECT_EQ(host.runtime->pages.back().range.page, 0u);
}

}  // namespace
}  // namespace morrowtide
