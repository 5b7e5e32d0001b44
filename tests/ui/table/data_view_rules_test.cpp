/*
 * Checks the rules behind the Data View without drawing it: its status and closing, date-time
 * parts, column widths, scroll arithmetic and page requests. The first and last tests act on an
 * application with a fake host, while the others pass plain values to the rules. Scroll offsets
 * are whole points in 64-bit integers and a row is 26 points high, so many expected values are
 * written as a row times 26. Ranges of about 100 million rows are used because a float can no
 * longer hold every offset there.
 */
#include "ui/table/data_view_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::make_app;
using testing::make_ready;
using testing::TempDir;

TEST(DataViewRules, StatusBodyAndClosingFollowTheState) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  char buffer[40];
  EXPECT_EQ(data_view_range_status(*app, buffer), "No range loaded");
  EXPECT_EQ(data_view_body(*app), DataViewBody::Hint);
  make_ready(*app, host, 0, 100);
  app->set_data_view_range(0, 100);
  EXPECT_EQ(data_view_range_status(*app, buffer), "Loading rows...");
  EXPECT_EQ(data_view_body(*app), DataViewBody::Loading);
  // A total of zero is still a known total, so it ends the loading state and gives an empty body,
  // unlike a total not yet set.
  app->data_view_total_rows = 0;
  EXPECT_EQ(data_view_range_status(*app, buffer), "Loaded 0 rows");
  EXPECT_EQ(data_view_body(*app), DataViewBody::NoRows);
  app->data_view_total_rows = 1234567;
  EXPECT_EQ(data_view_range_status(*app, buffer), "Loaded 1234567 rows");
  EXPECT_EQ(data_view_body(*app), DataViewBody::Table);

  toggle_data_view(*app);
  EXPECT_EQ(app->view_mode, ViewMode::ChartsWithDataView);
  // Closing drops the selected row but keeps the range and an unrelated tool such as Pan. Only the
  // second close below, made with the DataRange tool active, changes the tool to ZoomXY.
  app->chart_tool = ChartTool::Pan;
  app->data_view_selected_row = 5;
  close_data_view(*app);
  EXPECT_EQ(app->chart_tool, ChartTool::Pan);
  EXPECT_FALSE(app->data_view_selected_row);
  EXPECT_TRUE(app->data_view_range);
  toggle_data_view(*app);
  app->chart_tool = ChartTool::DataRange;
  toggle_data_view(*app);
  EXPECT_EQ(app->view_mode, ViewMode::Charts);
  EXPECT_EQ(app->chart_tool, ChartTool::ZoomXY);
}

TEST(DataViewRules, DateTimeButtonsShowThePartsAndThePopupClampsThem) {
  EXPECT_EQ(date_time_button_text(UtcDateTimeParts{}), "1970-01-01 00:00:00.000 UTC");
  // The sign counts towards the four characters of the year, so -44 becomes -044.
  EXPECT_EQ(date_time_button_text(UtcDateTimeParts{-44, 3, 15, 12, 5, 9, 7}),
            "-044-03-15 12:05:09.007 UTC");
  // Fields are clamped in both directions: month 0 rises to 1, while day 40 falls to 31 and year
  // 12000 to 9999.
  const UtcDateTimeParts clamped =
      clamp_to_popup_fields(UtcDateTimeParts{12000, 0, 40, 30, 61, 99, 1500});
  EXPECT_EQ(clamped, (UtcDateTimeParts{9999, 1, 31, 23, 59, 59, 999}));
}

TEST(DataViewRules, WidthsAreKeptPerTableAndResetWhenTheColumnsChange) {
  const std::vector<ColumnWidthSpec> specs = {{88, 64, 150}, {160, 80, 480}};
  ColumnWidthStore store;
  EXPECT_EQ(store.widths(7, specs), (std::vector<float>{88, 160}));
  store.store(7, {100, 200});
  EXPECT_EQ(store.widths(7, specs), (std::vector<float>{100, 200}));
  EXPECT_EQ(store.widths(8, specs), (std::vector<float>{88, 160}));
  // Two stored widths do not fit three columns, so all three fall back to their defaults.
  EXPECT_EQ(store.widths(7, {{88, 64, 150}, {160, 80, 480}, {160, 80, 480}}),
            (std::vector<float>{88, 160, 160}));
  // There is one more offset than there are widths, and the last is the total: 88, then 88 + 160 =
  // 248, then 248 + 20 = 268.
  EXPECT_EQ(column_offsets({88, 160, 20}), (std::vector<float>{0, 88, 248, 268}));
  EXPECT_EQ(dragged_width(88, -1000, specs[0]), 64);
  EXPECT_EQ(dragged_width(88, 1000, specs[0]), 150);
  EXPECT_EQ(dragged_width(160, 5, specs[1]), 165);
}

TEST(DataViewRules, VisibleRowsReachEveryRowOfAHugeRange) {
  constexpr uint64_t kHundredMillion = 100'000'000;
  struct Case {
    int64_t offset;
    double height;
    uint64_t total;
    RowSpan rows;
  };
  // The end of a span is exclusive. Its length is the view height in rows, rounded up, plus one
  // for a row cut at the top: 520 points give 20 + 1 = 21 rows, and 520.5 give 21 + 1 = 22.
  const Case cases[] = {
      {0, 256 * 26, 1000, {0, 257}},  // ends at row 255: row 256 is built too
      {250 * 26, 20 * 26, 1000, {250, 271}},
      {int64_t{50'000'013} * 26, 520, kHundredMillion, {50'000'013, 50'000'034}},
      // Past the end the span keeps its length and ends at the total.
      {int64_t{99'999'990} * 26, 520, kHundredMillion, {kHundredMillion - 21, kHundredMillion}},
      {max_scroll_offset(kHundredMillion, 520.5),
       520.5,
       kHundredMillion,
       {kHundredMillion - 22, kHundredMillion}},
      {0, 520, 5, {0, 5}},
      {-10, 52, 100, {0, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_rows(c.offset, c.height, c.total), c.rows) << c.offset;
  }
  // Scrolled to the end of 100M rows, the last row is whole on screen.
  const int64_t end = max_scroll_offset(kHundredMillion, 520.5);
  // The exact end would be 2,599,999,479.5 points; it is rounded up to 2,599,999,480, as rounding
  // down would leave half a point of the last row hidden.
  EXPECT_EQ(end, int64_t{kHundredMillion} * 26 - 520);
  EXPECT_GE(static_cast<double>(end) + 520.5, static_cast<double>(kHundredMillion * 26));
  EXPECT_EQ(clamp_scroll_offset(end + 1000, kHundredMillion, 520.5), end);
  EXPECT_EQ(clamp_scroll_offset(-5, kHundredMillion, 520.5), 0);
  // Every offset in the middle is a distinct, exact row position.
  const int64_t middle = int64_t{50'000'000} * 26;
  // The last point of a row still belongs to that row, and the next point starts another. Floats
  // near 1.3 billion are 128 points apart, almost five rows, and could not tell these offsets
  // apart.
  EXPECT_EQ(visible_rows(middle + 25, 26, kHundredMillion).first, 50'000'000u);
  EXPECT_EQ(visible_rows(middle + 26, 26, kHundredMillion).first, 50'000'001u);
}

TEST(DataViewRules, TheWheelAndTheScrollBarKeepTheOffsetInRange) {
  constexpr uint64_t kHundredMillion = 100'000'000;
  constexpr double kView = 520;
  const int64_t end = max_scroll_offset(kHundredMillion, kView);
  // Three rows per notch; fractional notches (touchpads) move by whole points.
  EXPECT_EQ(wheel_scroll_offset(1000, -1, kHundredMillion, kView), 1078);
  EXPECT_EQ(wheel_scroll_offset(1000, 2, kHundredMillion, kView), 844);
  EXPECT_EQ(wheel_scroll_offset(1000, -0.5f, kHundredMillion, kView), 1039);
  EXPECT_EQ(wheel_scroll_offset(10, 1, kHundredMillion, kView), 0);
  EXPECT_EQ(wheel_scroll_offset(end - 5, -1, kHundredMillion, kView), end);
  // This distance does not fit a 64-bit integer, so the result must be limited before it is
  // converted.
  EXPECT_EQ(wheel_scroll_offset(end, 1e30f, kHundredMillion, kView), 0);
  EXPECT_EQ(wheel_scroll_offset(0, -1e30f, kHundredMillion, kView), end);
  EXPECT_EQ(wheel_scroll_offset(0, -1, 10, kView), 0);  // everything fits
  // The bar's end rounded through a float: past the end for 100M rows, and almost five rows
  // short of it for 100,000,005 rows; both mean the end.
  for (const uint64_t total : {kHundredMillion, kHundredMillion + 5}) {
    // Floats of this size are 256 points apart, and both ends round to 2,599,999,488. That is 8
    // points past the end for the first total and 122 points short of it for the second.
    const int64_t last = max_scroll_offset(total, kView);
    const auto end_as_float = static_cast<int64_t>(static_cast<float>(last));
    EXPECT_EQ(scrollbar_scroll_offset(end_as_float, total, kView), last) << total;
    // The next lower float, 2,599,999,232, is a real position above the end and must come back
    // unchanged.
    const auto below = static_cast<int64_t>(std::nextafter(static_cast<float>(last), 0.0f));
    EXPECT_EQ(scrollbar_scroll_offset(below, total, kView), below) << total;
  }
  // Shows that the second total really covers the short case: 122 points are missing, more than
  // the 104 of four rows.
  EXPECT_LT(static_cast<int64_t>(static_cast<float>(max_scroll_offset(kHundredMillion + 5, kView))),
            max_scroll_offset(kHundredMillion + 5, kView) - 4 * 26);
  EXPECT_EQ(scrollbar_scroll_offset(end + 100, kHundredMillion, kView), end);
  EXPECT_EQ(scrollbar_scroll_offset(-3, kHundredMillion, kView), 0);
  EXPECT_EQ(scrollbar_scroll_offset(260, 1000, kView), 260);
}

TEST(DataViewRules, TheRowsShownDecideThePagesTouchedAndRequested) {
  testing::ReadyApp ready(0, 100);
  auto& [temp, host, app] = ready;
  app->set_data_view_range(0, 100);
  auto page0 = std::make_shared<TablePageResult>();
  page0->end_ms = 100;
  page0->total_rows = 1000;
  page0->rows.resize(256);
  app->insert_table_page(page0);
  // Counted here because only requests made after this point matter below.
  const size_t requests = host.runtime->pages.size();
  PageUse use;
  size_t loaded = 0;
  // Pages hold 256 rows, so these 21 rows span pages 0 and 1. One PageUse gathers the pages of all
  // the rows, each page once, whether or not it is cached; apply_page_use then requests only the
  // missing one.
  for (uint64_t row = 250; row <= 270; ++row)
    loaded += use_row(app->table_pages, row, use) != nullptr;
  EXPECT_EQ(loaded, 6u);  // rows 250 to 255
  EXPECT_EQ(use.to_request, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(use.visible_cached, (std::vector<uint64_t>{0}));
  apply_page_use(*app, use);
  ASSERT_EQ(host.runtime->pages.size(), requests + 1);  // page 0 is cached
  EXPECT_EQ(host.runtime->pages.back().range.page, 1u);
}

}  // namespace
}  // namespace morrowtide
