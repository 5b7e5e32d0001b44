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
  app->checked_series.insert("gone");
  EXPECT_EQ(chart_colour(app->columns, app->named_columns, "count"), rgb(1, 2, 3));
  EXPECT_EQ(chart_colour(app->columns, app->named_columns, "gone"), palette::kDefaultSeries);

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
