#include "ui/charts/central_rules.h"
#include "gui/palette.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kSource;
using testing::kWideRegion;
using testing::make_app;
using testing::make_ready;
using testing::TempDir;

struct CentralTest : ::testing::Test {
  CentralTest() : app(make_app(host, temp)) { make_ready(*app, host, -100'000, 100'000); }
  TempDir temp;
  FakeHost host;
  std::unique_ptr<DesktopApp> app;
};

TEST(CentralRules, ZoomKeysHalveOrDoubleTheViewAroundItsMiddle) {
  EXPECT_EQ(zoomed_in({0, 1000}), (TimeRange{250, 750}));
  EXPECT_EQ(zoomed_out({0, 1000}), (TimeRange{-500, 1500}));
  EXPECT_EQ(zoomed_in({0, 3}), (TimeRange{1, 2}));
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(zoomed_out({kMin, kMax}), (TimeRange{kMin, kMax}));  // saturates, no overflow
}

TEST(CentralRules, TheGridLayoutFollowsWidthChartsAndLayout) {
  struct Case {
    float width;
    size_t charts;
    bool vertical;
    size_t columns;
    float cell;
  };
  const Case cases[] = {
      {1500, 2, false, 2, 745}, {1500, 1, false, 1, 1500}, {1500, 5, false, 3, 493.33334f},
      {1000, 5, false, 2, 495}, {700, 4, false, 1, 700},   {1500, 4, true, 1, 1500},
      {500, 3, false, 1, 500},  {200, 1, false, 1, 260},
  };
  for (const Case& c : cases) {
    const ChartGridLayout layout = chart_grid_layout(c.width, c.charts, c.vertical);
    EXPECT_EQ(layout.columns, c.columns) << c.width << " " << c.charts;
    EXPECT_FLOAT_EQ(layout.cell_width_points, c.cell) << c.width << " " << c.charts;
  }
}

TEST_F(CentralTest, ShortcutsActOnceInTheirFixedOrder) {
  app->request_charts(0, 1000, 400, 1);
  struct Case {
    ChartShortcuts keys;
    ChartTool tool;
    bool vertical;
  };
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
  EXPECT_EQ(app->viewport_history.back.size(), 2u);
  apply_chart_shortcuts(*app, {.left = true}, kWideRegion);  // no Alt: nothing
  EXPECT_EQ(app->viewport_history.back.size(), 2u);
  apply_chart_shortcuts(*app, {.left = true, .alt_held = true}, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{250, 750}));
  apply_chart_shortcuts(*app, {.zero = true}, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{-100'000, 100'000}));
}

TEST_F(CentralTest, ThePendingRequestIsTakenOnceWithoutHistory) {
  ASSERT_TRUE(app->pending_chart_request);
  take_pending_chart_request(*app, ViewRegion{1000.0f, 2.0f});
  EXPECT_FALSE(app->pending_chart_request);
  ASSERT_EQ(host.runtime->queries.size(), 1u);
  EXPECT_EQ(host.runtime->queries[0].view, (ViewportRequest{-100'000, 100'000, 500, 2}));
  EXPECT_TRUE(app->viewport_history.back.empty());
  app->pending_chart_request = TimeRange{5, 5};  // one instant: dropped without a query
  take_pending_chart_request(*app, kWideRegion);
  EXPECT_EQ(host.runtime->queries.size(), 1u);
  EXPECT_FALSE(app->pending_chart_request);
}

TEST_F(CentralTest, ChartNumbersColoursAndTheSelectedRowComeFromTheColumns) {
  // Columns: time_ms (time axis), value, count.
  EXPECT_EQ(chart_numbers(*app), (std::map<std::string, uint64_t>{{"count", 2}, {"value", 1}}));
  app->columns[2].colour = rgb(1, 2, 3);
  app->checked_series.insert("gone");
  const std::map<std::string, Rgba> colours = chart_colours(*app);
  EXPECT_EQ(colours.at("count"), rgb(1, 2, 3));
  EXPECT_EQ(colours.at("gone"), palette::kDefaultSeries);

  app->set_data_view_range(0, 10);
  app->data_view_selected_row = 300;
  EXPECT_FALSE(selected_row_x_ms(*app));
  auto page = std::make_shared<TablePageResult>();
  page->start_ms = 0;
  page->end_ms = 10;
  page->page = 1;
  page->total_rows = 400;
  page->rows.resize(50);
  page->rows[44].x_ms = 77;
  app->insert_table_page(page);
  EXPECT_EQ(selected_row_x_ms(*app), 77);
  app->data_view_selected_row = 256 + 60;  // past the page's rows
  EXPECT_FALSE(selected_row_x_ms(*app));
}

TEST_F(CentralTest, BoxZoomReportsNarrowTheViewOrFixTheYAxis) {
  app->request_charts(0, 1000, 400, 1);
  const uint64_t counter = app->viewport_change_counter;
  ChartFrameReport y_only;
  y_only.box_zoom = BoxZoomResult{"s0000", false, {0, 0}, true, {1.5, 2.5}};
  apply_chart_report(*app, y_only, std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->viewport_change_counter, counter + 1);
  EXPECT_EQ(app->y_bounds.at("s0000"), (std::pair<double, double>{1.5, 2.5}));
  apply_chart_report(*app, y_only, std::nullopt, std::nullopt, kWideRegion);  // same range
  EXPECT_EQ(app->viewport_change_counter, counter + 1);
  const size_t queries = host.runtime->queries.size();

  ChartFrameReport both;
  both.box_zoom = BoxZoomResult{"s0001", true, {100.4, 199.5}, true, {0, 1}};
  both.plot_range = ChartFrameReport::PlotRange{0, 1000, 400};
  apply_chart_report(*app, both, std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{100, 200}));
  EXPECT_EQ(host.runtime->queries.size(), queries + 1);  // the plot range is not followed
  EXPECT_TRUE(app->y_bounds.contains("s0001"));
}

TEST_F(CentralTest, APanIsFollowedOnlyBeyondAThousandthOfTheView) {
  app->request_charts(0, 10'000, 400, 1);
  const auto report = [](int64_t start, int64_t end) {
    ChartFrameReport r;
    r.plot_range = ChartFrameReport::PlotRange{start, end, 480.0};
    return r;
  };
  apply_chart_report(*app, report(10, 10'010), std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(host.runtime->queries.size(), 1u);  // 10 ms of a 10 s view: not a pan
  apply_chart_report(*app, report(11, 10'011), std::nullopt, std::nullopt, kWideRegion);
  ASSERT_EQ(host.runtime->queries.size(), 2u);
  EXPECT_EQ(host.runtime->queries[1].view, (ViewportRequest{11, 10'011, 480, 1}));
  EXPECT_EQ(app->viewport_history.back.back(), (TimeRange{0, 10'000}));
  const uint64_t counter = app->viewport_change_counter;
  apply_chart_report(*app, report(90'000, 200'000), std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{90'000, 100'000}));  // clamped to the data
  EXPECT_EQ(app->viewport_change_counter, counter);
}

TEST_F(CentralTest, ADataViewRangeMovesTheChartsAndOpensTheDataView) {
  app->request_charts(0, 10'000, 400, 1);
  app->chart_tool = ChartTool::DataRange;
  ChartFrameReport report;
  report.data_view_selection = std::pair<int64_t, int64_t>{200, 300};
  report.step_back = false;
  EXPECT_TRUE(apply_chart_report(*app, report, std::nullopt, std::nullopt, kWideRegion));
  EXPECT_EQ(app->viewport, (TimeRange{200, 300}));
  EXPECT_EQ(app->data_view_range, (TimeRange{200, 300}));
  EXPECT_EQ(app->view_mode, ViewMode::ChartsWithDataView);
  EXPECT_EQ(host.runtime->pages.back().range.page, 0u);
}

TEST_F(CentralTest, TheChartsHoldTheDragStateBetweenFrames) {
  app->box_zoom_drag = BoxSelection{"s0000", 1, 2, ChartTool::ZoomX};
  EXPECT_TRUE(box_zoom_drag_for_charts(*app));
  app->chart_tool = ChartTool::Pan;
  EXPECT_FALSE(box_zoom_drag_for_charts(*app));
  ChartFrameReport report;
  report.colour_changes = {{"value", rgb(9, 9, 9)}, {"nope", rgb(1, 1, 1)}};
  apply_chart_report(*app, report, box_zoom_drag_for_charts(*app), 1234, kWideRegion);
  EXPECT_FALSE(app->box_zoom_drag);
  EXPECT_EQ(app->range_drag_start_ms, 1234);
  EXPECT_EQ(app->columns[1].colour, rgb(9, 9, 9));
}

TEST_F(CentralTest, TheContentFollowsSourceAndAcceptedResult) {
  EXPECT_EQ(central_content(*app), CentralContent::WaitingForData);
  app->dataset_key.reset();
  EXPECT_EQ(central_content(*app), CentralContent::NoSource);
}

}  // namespace
}  // namespace morrowtide
