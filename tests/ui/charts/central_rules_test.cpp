/*
 * Checks the rules behind the central panel by calling them directly on application state, with no
 * window or frame drawn. Tests either take a ready application from the shared fixture or build
 * one with their own columns, then change its state and read back what the rules derive. Series
 * ids, column indices and names are kept apart throughout: "s0000" belongs to column 1, because
 * column 0 is the time axis.
 */
#include "ui/charts/central_rules.h"

#include <gtest/gtest.h>

#include "app/desktop/desktop_fixture.h"
#include "gui/palette.h"

namespace morrowtide {
namespace {

using testing::kWideRegion;

struct CentralTest : ::testing::Test, testing::ReadyApp {
  CentralTest() : ReadyApp(-100'000, 100'000) {}
};

TEST(CentralRules, TheGridLayoutFollowsWidthChartsAndLayout) {
  struct Case {
    float width;
    size_t charts;
    bool vertical;
    size_t columns;
    float cell;
  };
  // The widths imply a 10-point gap between cells: three columns in 1500 points give (1500 - 2 *
  // 10) / 3 = 493.33. A cell never shrinks below 260 here, even in a 200-point region.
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

TEST_F(CentralTest, ChartNumbersColoursAndTheSelectedRowComeFromTheColumns) {
  // Columns: time_ms (time axis), value, count.
  EXPECT_EQ(testing::series_ordinals(*app),
            (std::map<std::string, uint64_t>{{"count", 2}, {"value", 1}}));
  app->columns[2].colour = rgb(1, 2, 3);
  EXPECT_EQ(chart_colour(app->columns, 2), rgb(1, 2, 3));
  // Index 3 is past the last of the three columns, so the default colour is the fallback.
  EXPECT_EQ(chart_colour(app->columns, 3), palette::kDefaultSeries);

  app->set_data_view_range(0, 10);
  app->data_view_selected_row = 300;
  // No table page has been inserted yet, so the selected row has no time to give.
  EXPECT_FALSE(selected_row_x_ms(*app));
  auto page = std::make_shared<TablePageResult>();
  page->start_ms = 0;
  page->end_ms = 10;
  page->page = 1;
  page->total_rows = 400;
  page->rows.resize(50);
  // Pages count from zero and hold 256 rows, so row 300 is on page 1 at index 300 - 256 = 44.
  page->rows[44].x_ms = 77;
  app->insert_table_page(page);
  EXPECT_EQ(selected_row_x_ms(*app), 77);
  app->data_view_selected_row = 256 + 60;  // past the page's rows
  EXPECT_FALSE(selected_row_x_ms(*app));
}

// A header "time_ms,value,value" builds two series of one name: each column is ticked,
// numbered, charted and coloured on its own.
TEST(CentralRules, ColumnsThatShareANameAreTickedChartedAndColouredEachOnItsOwn) {
  testing::TempDir temp;
  testing::FakeHost host;
  auto app = testing::make_app(host, temp);
  testing::make_ready_columns(
      *app, host, 0, 1000, {{"value", DataType::Float64, true}, {"value", DataType::Int64, true}});
  const std::vector<M4Series> series{{"s0000", "value", {}}, {"s0001", "value", {}}};
  EXPECT_EQ(app->series_ordinals, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(chart_count(*app, series), 2u);

  toggle_series(*app, 2);  // the second "value" only
  EXPECT_TRUE(app->columns[1].plotted);
  EXPECT_FALSE(app->columns[2].plotted);
  EXPECT_EQ(chart_count(*app, series), 1u);
  EXPECT_FALSE(app->all_series_ticked);
  set_series(*app, 1, false);
  set_series(*app, 2, true);
  EXPECT_EQ(app->checked_series, (std::set<size_t>{2}));
  EXPECT_EQ(chart_count(*app, series), 1u);

  ChartFrameReport report;
  // The change is keyed by series id, since the shared name could not tell the two columns apart.
  report.colour_changes = {{"s0001", rgb(9, 9, 9)}};
  apply_chart_report(*app, report, std::nullopt, std::nullopt, kWideRegion);
  EXPECT_EQ(app->columns[2].colour, rgb(9, 9, 9));
  EXPECT_EQ(app->columns[1].colour, palette::kDefaultSeries);
}

TEST_F(CentralTest, TheChartsHoldTheDragStateBetweenFrames) {
  app->box_zoom_drag = BoxSelection{"s0000", 1, 2, ChartTool::ZoomX};
  EXPECT_TRUE(box_zoom_drag_for_charts(*app));
  app->chart_tool = ChartTool::Pan;
  EXPECT_FALSE(box_zoom_drag_for_charts(*app));
  ChartFrameReport report;
  report.colour_changes = {{"s0000", rgb(9, 9, 9)}, {"s0009", rgb(1, 1, 1)}};
  // The charts' drag state replaces the stored one, so passing an empty drag clears it. "s0009"
  // matches no column, and its colour change is ignored.
  apply_chart_report(*app, report, box_zoom_drag_for_charts(*app), 1234, kWideRegion);
  EXPECT_FALSE(app->box_zoom_drag);
  EXPECT_EQ(app->range_drag_start_ms, 1234);
  EXPECT_EQ(app->columns[1].colour, rgb(9, 9, 9));
}

TEST_F(CentralTest, TheContentFollowsSourceAndAcceptedResult) {
  EXPECT_EQ(central_content(*app), CentralContent::WaitingForData);
  // A missing source takes precedence over a missing result.
  app->dataset_key.reset();
  EXPECT_EQ(central_content(*app), CentralContent::NoSource);
}

}  // namespace
}  // namespace morrowtide
