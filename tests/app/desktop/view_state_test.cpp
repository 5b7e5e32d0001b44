/*
 * Checks how the app turns view changes into background work, using a fake runtime that records
 * chart queries and page requests instead of running them. Most tests send a request to the app,
 * then compare the recorded queries, the viewport and its history with what should follow. The
 * same approach covers the Data View, whose table pages are requested, cached and evicted. Three
 * small tests need no app: the chart column widths, the history list and the cache of series
 * copies.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::kSource;
using testing::kWideRegion;
using testing::make_manifest;

// Starts with a dataset spanning 0 to 100'000 and no chart query sent, so a test that needs a
// current viewport must first call request_charts itself.
struct ViewTest : ::testing::Test, testing::ReadyApp {
  ViewTest() : ReadyApp(0, 100'000) {}
  const std::vector<testing::FakeRuntime::Query>& queries() const { return host.runtime->queries; }
};

TEST(ChartWidthRule, ColumnsFollowTheAvailableWidth) {
  struct Case {
    float width;
    bool vertical;
    double plot_width;
  };
  // The columns grow from one to two at 720 and to three at 1240, sharing the width equally: 1239
  // / 2 = 619.5. The vertical layout keeps one column at any width, and a plot never gets narrower
  // than 200, so 150 gives 200.
  const Case cases[] = {
      {719, false, 719},  {720, false, 360}, {1239, false, 619.5}, {1240, false, 1240.0 / 3},
      {1239, true, 1239}, {150, false, 200}, {450, false, 450},    {600, true, 600},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(chart_plot_width(c.width, c.vertical), c.plot_width) << c.width;
  }
}

TEST(ViewportHistory, KeepsThirtyTwoEntriesWithoutRepeatingTheNewest) {
  ViewportHistory history;
  history.forward.push_back({5, 6});
  // An ignored push must leave the forward list alone too; only a push that is accepted, or
  // repeats nothing yet stored, starts a new branch and clears it.
  history.push(10, 10);  // empty: ignored altogether
  EXPECT_EQ(history.forward.size(), 1u);
  history.push(1, 2);
  history.push(1, 2);
  EXPECT_EQ(history.back.size(), 1u);
  EXPECT_TRUE(history.forward.empty());
  // With {1, 2} already stored this makes 41 entries, so the nine oldest are dropped: {1, 2} and
  // those for i = 0 to 7. The front is then i = 8.
  for (int64_t i = 0; i < 40; ++i) history.push(i, i + 100);
  EXPECT_EQ(history.back.size(), 32u);
  EXPECT_EQ(history.back.front(), (TimeRange{8, 108}));
  EXPECT_EQ(history.back.back(), (TimeRange{39, 139}));
}

// The cache recognises a result by its source and generation, not by its contents, so changed
// points show only when one of those two changes.
TEST(ChartSpecCache, CopiesTheSeriesOncePerResult) {
  M4Result result;
  result.source_id = "a";
  result.generation = 3;
  result.series = {M4Series{"s0000", "v", {{1.0, 2.0}}}};
  ChartSpecCache cache;
  const std::vector<M4Series>* first = &cache.refresh(result);
  result.series[0].points.push_back({3.0, 4.0});  // the same result again: not copied
  EXPECT_EQ(cache.refresh(result)[0].points.size(), 1u);
  EXPECT_EQ(&cache.refresh(result), first);
  result.generation = 4;
  EXPECT_EQ(cache.refresh(result)[0].points.size(), 2u);
  // The generation stays 4 here, so only the new source id can cause the refresh.
  result.source_id = "b";
  result.series.clear();
  EXPECT_TRUE(cache.refresh(result).empty());
}

TEST_F(ViewTest, RequestsAreClampedToTheDataAndRememberedOnce) {
  app->request_charts(0, 100'000, 400, 1);
  // The start is clamped from -50 to 0 before the query is sent, and the viewport, the range text
  // and the history all use the clamped range.
  app->request_viewport(-50, 50'000, kWideRegion);
  ASSERT_EQ(queries().size(), 2u);
  EXPECT_EQ(queries().back().view, (ViewportRequest{0, 50'000, 500, 1}));
  EXPECT_EQ(app->viewport, (TimeRange{0, 50'000}));
  EXPECT_EQ(app->range_end_text, "50000");
  EXPECT_EQ(app->status_text, "Updating charts...");
  ASSERT_EQ(app->viewport_history.back.size(), 1u);
  EXPECT_EQ(app->viewport_history.back.back(), (TimeRange{0, 100'000}));

  // Kept to show that refused requests leave the change counter alone as well as sending no query.
  const uint64_t counter = app->viewport_change_counter;
  app->request_viewport(200'000, 300'000, kWideRegion);  // wholly outside: nothing
  app->request_viewport(7, 7, kWideRegion);              // empty: nothing
  EXPECT_EQ(queries().size(), 2u);
  EXPECT_EQ(app->viewport_change_counter, counter);

  // The same range again records the current one once, then nothing more.
  app->request_viewport(0, 50'000, kWideRegion);
  // The first repeat pushes the current {0, 50'000} on top of {0, 100'000}. The second would push
  // the same range again, which the history skips, so two entries remain.
  app->request_viewport(0, 50'000, kWideRegion);
  EXPECT_EQ(app->viewport_history.back.size(), 2u);
}

TEST_F(ViewTest, AWideSourceAsksForTheTickedSeriesAndAgainWhenTheTicksChange) {
  // Narrow: every query reads every series, so the request names none and ticks ask nothing.
  app->request_charts(0, 100'000, 400, 1);
  ASSERT_EQ(queries().size(), 1u);
  EXPECT_TRUE(queries().back().view.series.empty());
  app->checked_series.clear();
  app->request_ticked_series();
  EXPECT_EQ(queries().size(), 1u);

  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("c" + std::to_string(i));
  // With 300 series the source counts as wide, and from here on requests name the series they
  // want.
  app->dataset = make_manifest(0, 100'000, names);
  // Columns count from 1 for the series, so column 8 is position 7 and column 4 is position 3. The
  // request lists positions in ascending order and drops a column with no series.
  app->checked_series = {8, 4, 100'000};  // columns of c7, c3 and one absent
  app->request_charts(0, 50'000, 400, 1);
  ASSERT_EQ(queries().size(), 2u);
  EXPECT_EQ(queries().back().view, (ViewportRequest{0, 50'000, 400, 1, {3, 7}}));

  app->request_ticked_series();  // the same ticks: nothing
  EXPECT_EQ(queries().size(), 2u);
  app->checked_series.insert(300);  // c299
  app->request_ticked_series();
  ASSERT_EQ(queries().size(), 3u);
  EXPECT_EQ(queries().back().view, (ViewportRequest{0, 50'000, 400, 1, {3, 7, 299}}));
}

// Every column of a wide source ticked: a request reads the first charts until the panel has
// drawn, then the charts in sight, and asks again whenever that set changes. A narrow source
// reads every series whatever is in sight.
TEST_F(ViewTest, AWideSourceAsksForTheChartsInSight) {
  UserActions frame;
  // Plays one frame in which the charts for the given columns were drawn. The frame is cleared
  // first because clearing would wipe the values set after it.
  const auto drawn = [&](std::vector<size_t> in_sight) {
    frame.clear();
    frame.charts_drawn = true;
    frame.charts_in_sight = std::move(in_sight);
    app->apply_actions(frame);
  };
  app->request_charts(0, 100'000, 400, 1);
  drawn({1, 2});
  ASSERT_EQ(queries().size(), 1u);
  EXPECT_TRUE(queries().back().view.series.empty());

  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("c" + std::to_string(i));
  app->dataset = make_manifest(0, 100'000, names);
  app->checked_series.clear();
  for (size_t column = 1; column <= names.size(); ++column) app->checked_series.insert(column);
  // The frame drawn above has already told the app what is in sight. Forgetting it brings back the
  // state before the first drawing, where the request falls back to the first 16 ticked series.
  app->columns_in_sight_known = false;
  app->columns_in_sight.clear();
  app->request_charts(0, 50'000, 400, 1);
  std::vector<uint32_t> first(16);
  std::iota(first.begin(), first.end(), uint32_t{0});
  ASSERT_EQ(queries().size(), 2u);
  EXPECT_EQ(queries().back().view, (ViewportRequest{0, 50'000, 400, 1, first}));

  struct Step {
    std::vector<size_t> in_sight;  // columns
    std::vector<uint32_t> read;    // manifest positions; empty: no new query
  };
  // Each step builds on the one before, since a query is sent only when the set in sight differs
  // from the last one asked for. Columns are one higher than positions, so {40, 41, 42} reads {39,
  // 40, 41}.
  const Step steps[] = {
      {{1, 2, 3, 4}, {0, 1, 2, 3}},
      {{1, 2, 3, 4}, {}},            // a steady frame asks nothing
      {{40, 41, 42}, {39, 40, 41}},  // scrolled down
      {{299, 300}, {298, 299}},      // to the end
      {{300, 299}, {}},              // the same series in another order
  };
  for (const Step& step : steps) {
    const size_t before = queries().size();
    drawn(step.in_sight);
    if (step.read.empty()) {
      EXPECT_EQ(queries().size(), before);
      continue;
    }
    ASSERT_EQ(queries().size(), before + 1);
    EXPECT_EQ(queries().back().view, (ViewportRequest{0, 50'000, 400, 1, step.read}));
  }

  // Columns 299 and 300 are still in sight from the last step, so removing 300 leaves only column
  // 299, position 298.
  app->checked_series.erase(300);  // unticked in sight: read no more
  app->request_ticked_series();
  EXPECT_EQ(queries().back().view.series, (std::vector<uint32_t>{298}));
}

TEST_F(ViewTest, BackAndForwardWalkTheHistory) {
  app->viewport_back(kWideRegion);  // no viewport yet
  EXPECT_TRUE(queries().empty());
  app->request_charts(0, 100'000, 400, 1);
  app->request_viewport(0, 1000, kWideRegion);
  // The back list now holds {0, 100'000} and {0, 1000}, with {0, 500} current. Each step back
  // moves the current range to the forward list.
  app->request_viewport(0, 500, kWideRegion);
  app->viewport_back(kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{0, 1000}));
  EXPECT_EQ(app->viewport_history.forward.back(), (TimeRange{0, 500}));
  app->viewport_back(kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{0, 100'000}));
  app->viewport_forward(kWideRegion);
  EXPECT_EQ(app->viewport, (TimeRange{0, 1000}));
  // The forward list still holds {0, 500} at this point, and the new request discards it.
  app->request_viewport(10, 20, kWideRegion);  // a new request after going back
  EXPECT_TRUE(app->viewport_history.forward.empty());
}

TEST_F(ViewTest, RestoringTheFullExtentForgetsBoxZoomState) {
  app->request_charts(0, 10, 400, 1);
  app->y_bounds["s0000"] = {1, 2};
  app->box_zoom_drag = BoxSelection{"s0000", 0, 0, ChartTool::ZoomXY};
  app->restore_full_extent(kWideRegion);
  EXPECT_TRUE(app->y_bounds.empty());
  EXPECT_FALSE(app->box_zoom_drag);
  EXPECT_EQ(app->viewport, (TimeRange{0, 100'000}));
}

// While a build runs, view changes must not advance the controller's generation, or the build's
// own result would no longer match it. All four kinds of view change are tried, and the counter
// and history stay put too.
TEST_F(ViewTest, ViewChangesDuringABuildLeaveTheBuildCurrent) {
  app->request_charts(0, 100'000, 400, 1);
  app->request_viewport(0, 5000, kWideRegion);
  app->run_load_action();  // a new build of the current source
  const uint64_t build = app->controller.generation;
  const uint64_t counter = app->viewport_change_counter;
  const size_t back = app->viewport_history.back.size();
  app->request_viewport(0, 1000, kWideRegion);
  app->viewport_back(kWideRegion);
  app->restore_full_extent(kWideRegion);
  app->request_charts(0, 10, 400, 1);
  EXPECT_EQ(app->controller.generation, build);
  EXPECT_EQ(app->viewport_change_counter, counter);
  EXPECT_EQ(app->viewport_history.back.size(), back);

  // The event carries the generation noted before the view changes, and it is accepted. The charts
  // then wait for the new extent {0, 9}, not for a range asked for during the build.
  host.runtime->events.push_back(
      WorkerEvent{WorkerEvent::DatasetReady{kSource, "/d", make_manifest(0, 9, {"value"}), build}});
  app->drain_worker_events();
  EXPECT_EQ(app->status, DatasetStatus::Ready);
  EXPECT_EQ(app->pending_chart_request, (TimeRange{0, 9}));
}

TEST_F(ViewTest, AQueryWithoutRuntimeShowsTheErrorAndKeepsTheViewport) {
  app->request_charts(0, 100, 400, 1);
  app->controller.runtime.reset();
  app->request_viewport(0, 50, kWideRegion);
  EXPECT_EQ(app->status_text, "Failed: background runtime is not attached");
  EXPECT_EQ(app->viewport, (TimeRange{0, 100}));
  EXPECT_EQ(app->viewport_history.back.size(), 1u);  // pushed before the refusal
}

// Makes a page with no rows, as these tests depend only on its range, number and total.
std::shared_ptr<const TablePageResult> page(uint64_t number, TimeRange range, uint64_t total) {
  auto result = std::make_shared<TablePageResult>();
  result->start_ms = range.start_ms;
  result->end_ms = range.end_ms;
  result->page = number;
  result->total_rows = total;
  return result;
}

TEST_F(ViewTest, PagesAreRequestedOnceAndNeverPastTheTotal) {
  app->set_data_view_range(-10, 200'000);
  ASSERT_EQ(app->data_view_range, (TimeRange{0, 100'000}));
  ASSERT_EQ(host.runtime->pages.size(), 1u);
  EXPECT_EQ(host.runtime->pages[0].range, (TablePageRange{0, 100'000, 0, 256}));
  EXPECT_EQ(host.runtime->pages[0].request_id, 1u);
  app->request_table_page(0);  // pending
  EXPECT_EQ(host.runtime->pages.size(), 1u);
  // Storing the page ends its pending state and makes the total known. At 256 rows a page, 1000
  // rows fill pages 0 to 3, and page 4 would start at row 1024.
  app->insert_table_page(page(0, *app->data_view_range, 1000));
  app->request_table_page(0);  // cached
  app->request_table_page(3);  // rows 768 to 999
  app->request_table_page(4);  // past the total
  // Times 256 this is 2^64, which wraps to row 0 in 64 bits, so a bounds check that multiplies
  // first would let it through.
  app->request_table_page(uint64_t{1} << 56);
  ASSERT_EQ(host.runtime->pages.size(), 2u);
  EXPECT_EQ(host.runtime->pages[1].range.page, 3u);
  EXPECT_EQ(app->pending_table_pages, (std::set<uint64_t>{3}));

  // Unlike a chart viewport, the Data View accepts equal ends. Changing the range also drops the
  // pages cached for the old one, while a refused range leaves the current one in place.
  app->set_data_view_range(60, 60);  // one instant is a range
  EXPECT_EQ(app->data_view_range, (TimeRange{60, 60}));
  EXPECT_TRUE(app->table_pages.empty());
  app->set_data_view_range(200'000, 300'000);
  EXPECT_EQ(app->status_text, "Data View range must be increasing");
  EXPECT_EQ(app->data_view_range, (TimeRange{60, 60}));
}

TEST_F(ViewTest, EvictionKeepsSixPagesAndTheSelectedRowsPage) {
  struct Case {
    const char* name;
    std::optional<uint64_t> selected_row;
    bool touch_first;
    std::vector<uint64_t> kept;
  };
  // Seven pages go in and six may stay, so the sixth page's successor forces one out. Normally
  // that is page 0, the oldest. Row 17 lies in page 0 (17 / 256), which protects it, so page 1
  // goes instead; touching page 0 has the same effect by making it recent.
  const Case cases[] = {
      {"no selection", std::nullopt, false, {1, 2, 3, 4, 5, 6}},
      {"selected row in page 0", 17, false, {0, 2, 3, 4, 5, 6}},
      {"page 0 touched after page 5", std::nullopt, true, {0, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    app->set_data_view_range(0, 1000);
    app->data_view_selected_row = c.selected_row;
    const TimeRange range = *app->data_view_range;
    for (uint64_t number = 0; number <= 6; ++number) {
      // The touch must come before page 6 is inserted, because that insertion is what evicts a
      // page.
      if (number == 6 && c.touch_first) app->touch_table_page(0);
      app->insert_table_page(page(number, range, 10'000));
    }
    std::vector<uint64_t> kept;
    for (const auto& [number, result] : app->table_pages) kept.push_back(number);
    EXPECT_EQ(kept, c.kept) << c.name;
    // The recency list must shrink together with the page map, or it would name pages that are
    // gone.
    EXPECT_EQ(app->table_page_lru.size(), 6u) << c.name;
  }
}

TEST_F(ViewTest, APageRequestWithoutRuntimeBecomesTheDataViewError) {
  app->set_data_view_range(0, 10);
  app->controller.runtime.reset();
  // A total of 5000 rows puts page 1 within bounds, so the request gets as far as the absent
  // runtime. The failed page must not stay pending, since a pending page is not requested again.
  app->insert_table_page(page(0, *app->data_view_range, 5000));
  app->request_table_page(1);
  EXPECT_EQ(app->data_view_error, "background runtime is not attached");
  EXPECT_FALSE(app->pending_table_pages.contains(1));
}

}  // namespace
}  // namespace morrowtide
