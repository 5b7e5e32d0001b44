/*
 * Feeds worker events to a desktop app that runs on a fake host, and checks which of them change
 * its state and how. An event goes into the fake runtime's queue and is drained at once. Whether
 * it counts depends on what it carries: the source id, the generation of the request it answers,
 * or the time range of the page. The tests therefore first give the app a current source, through
 * make_ready or through open_sources and an Inspected event, and read the controller's generation
 * only after the request that the event is to answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"
#include "observability/observability.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kSource;
using testing::make_app;
using testing::make_manifest;
using testing::make_ready;
using testing::TempDir;

SchemaRef schema_of(std::vector<Field> fields) {
  return std::make_shared<const Schema>(Schema{std::move(fields)});
}

// Only the source and the generation are filled in, because acceptance is what these tests look
// at; the result carries no chart data.
std::shared_ptr<const M4Result> m4_result(uint64_t generation) {
  auto result = std::make_shared<M4Result>();
  result->source_id = kSource;
  result->generation = generation;
  return result;
}

// Describes a page without any rows: the range decides whether it is accepted, and the total row
// count is what the tests look for afterwards. The page size of 256 is the same as in the failure
// events below.
std::shared_ptr<const TablePageResult> page_result(TimeRange range, uint64_t page,
                                                   uint64_t total_rows) {
  auto result = std::make_shared<TablePageResult>();
  result->start_ms = range.start_ms;
  result->end_ms = range.end_ms;
  result->page = page;
  result->page_size = 256;
  result->total_rows = total_rows;
  return result;
}

// The order of the members matters: make_app uses host and temp, so both must be declared before
// app. They are then built before it and destroyed after it.
struct EventsTest : ::testing::Test {
  EventsTest() : app(make_app(host, temp)) {}
  // Queues and drains in one call, so the effect of the event can be checked as soon as this
  // returns.
  void deliver(WorkerEvent::Variant event) {
    host.runtime->events.push_back(WorkerEvent{std::move(event)});
    app->drain_worker_events();
  }
  TempDir temp;
  FakeHost host;
  std::unique_ptr<DesktopApp> app;
};

TEST_F(EventsTest, EachEventIsAppliedOnlyWhenItPassesItsTests) {
  make_ready(*app, host, 0, 10'000);
  // Page events are compared with this range, so it has to be set before any of them is delivered.
  app->set_data_view_range(0, 5000);
  const uint64_t current = app->controller.generation;
  const TimeRange range = *app->data_view_range;
  struct Case {
    const char* name;
    WorkerEvent::Variant event;
    bool applied;
  };
  const std::string other = "other";
  // Each refused row differs from an accepted one in a single value: the source, the generation or
  // one end of the range. A page for 0 to 4999 is dropped while the view shows 0 to 5000. The
  // array is not const because the events are moved out of it.
  Case cases[] = {
      {"progress", WorkerEvent::BuildProgress{kSource, current, 0.5f}, true},
      {"progress of another source", WorkerEvent::BuildProgress{other, current, 0.5f}, false},
      {"stale progress", WorkerEvent::BuildProgress{kSource, current - 1, 0.5f}, false},
      {"failure", WorkerEvent::Failed{current, "boom", kSource}, true},
      {"stale failure", WorkerEvent::Failed{current - 1, "boom", kSource}, false},
      {"failure of another source", WorkerEvent::Failed{std::nullopt, "boom", other}, false},
      {"inspection failure", WorkerEvent::Failed{std::nullopt, "boom", std::nullopt}, true},
      {"page", WorkerEvent::TablePage{kSource, page_result(range, 0, 7), 1}, true},
      {"page of another range", WorkerEvent::TablePage{kSource, page_result({0, 4999}, 0, 7), 1},
       false},
      {"page failure", WorkerEvent::TablePageFailed{kSource, "bad", 1, {0, 5000, 3, 256}}, true},
      {"page failure of another range",
       WorkerEvent::TablePageFailed{kSource, "bad", 1, {1, 5000, 3, 256}}, false},
  };
  for (Case& c : cases) {
    // Clears everything that the check below reads, so that one row cannot pass on what an earlier
    // row left behind. A target still at 0.5, for example, would make the refused progress rows
    // look applied.
    app->progress_target = 0.0f;
    app->status = DatasetStatus::Ready;
    app->data_view_total_rows.reset();
    app->data_view_error.reset();
    deliver(std::move(c.event));
    // Each kind of event leaves its own mark: target 0.5, status Failed, 7 rows in total or the
    // error "bad". Comparing floats with == is exact here, as 0.5 has an exact binary form.
    const bool applied = app->progress_target == 0.5f || app->status == DatasetStatus::Failed ||
                         app->data_view_total_rows == 7u || app->data_view_error == "bad";
    EXPECT_EQ(applied, c.applied) << c.name;
  }
}

TEST_F(EventsTest, WithoutACurrentSourceOnlyAFailureWithoutSourcePasses) {
  // The event names a source while the app has none, so it is dropped and no columns appear.
  deliver(WorkerEvent::Inspected{kSource, {}, schema_of({{"x", DataType::Int64, true}}), 1});
  EXPECT_TRUE(app->columns.empty());
  // Starts after the dropped inspection, so the single record expected below belongs to the
  // failure.
  LogCapture capture;
  deliver(WorkerEvent::Failed{std::nullopt, "inspect CSV: no such file", std::nullopt});
  EXPECT_EQ(app->status, DatasetStatus::Failed);
  EXPECT_EQ(app->status_text,
            "Could not load this data source. Check the source files and try again.");
  const std::vector<LogRecord> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "background task failed");
  EXPECT_EQ(records[0].target, "morrowtide_demo::app::desktop");
  // A missing source is logged as the text "None", while a missing generation leaves its field out
  // altogether, so looking it up gives a null pointer.
  EXPECT_EQ(*records[0].field("source_id"), "None");
  EXPECT_EQ(records[0].field("generation"), nullptr);
  EXPECT_EQ(*records[0].field("error"), "inspect CSV: no such file");
}

// A build refused because another window holds the cache says so; the log keeps the chain.
TEST_F(EventsTest, ABuildRefusedForTheCacheInUseSaysSo) {
  make_ready(*app, host, 0, 100);
  app->run_load_action();
  // Read after the load has started, so that the failure matches the build now running and is not
  // dropped as stale.
  const uint64_t generation = app->controller.generation;
  LogCapture capture;
  const std::string chain = "lock the data cache: /c/datasets.lock: held by another process";
  // The failure kind travels beside the error chain. The status text shows neither the path nor
  // the lock, while the log's error field must hold the chain word for word.
  deliver(WorkerEvent::Failed{generation, chain, kSource, FailureKind::CacheInUse});
  EXPECT_EQ(app->status, DatasetStatus::Failed);
  EXPECT_EQ(app->status_text, "The data cache is in use by another Morrowtide window");
  const std::vector<LogRecord> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].field("error"), chain);
}

TEST_F(EventsTest, AnInspectionBuildsTheColumnsTheTimeAxisAndTheTicks) {
  struct Case {
    std::vector<Field> fields;
    std::vector<std::string> labels;
    size_t time_axis;
    std::set<std::string> ticked;
  };
  // The first column becomes the time axis even when it holds text, and the index is 0 for an
  // empty schema too, where it points at no column. The other numeric columns are ticked. In the
  // second case "a" is numeric but serves as the axis, "b" is Boolean, and so only "c" is ticked.
  // Types without a short label, such as Int8, show their type name.
  const Case cases[] = {
      {{{"when", DataType::Utf8, true},
        {"price", DataType::Float64, true},
        {"volume", DataType::Int64, true}},
       {"text", "f64", "i64"},
       0,
       {"price", "volume"}},
      {{{"a", DataType::Float32, true},
        {"b", DataType::Boolean, true},
        {"c", DataType::Int8, true}},
       {"f32", "Boolean", "Int8"},
       0,
       {"c"}},
      {{}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    // The queued answer stands in for the user's choice in the file dialog. The key is then set to
    // the id that the event carries, since an inspection of a source that is not current is
    // dropped.
    host.dialog_answers.push_back({"/data/a.csv"});
    app->open_sources();
    app->dataset_key = kSource;
    deliver(WorkerEvent::Inspected{kSource, {}, schema_of(c.fields), 1});
    std::vector<std::string> labels;
    for (const ColumnDescriptor& column : app->columns) {
      labels.push_back(column.type_label);
      EXPECT_EQ(column.plotted, c.ticked.contains(column.name)) << column.name;
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(app->time_axis_column, c.time_axis);
    EXPECT_EQ(testing::ticked_names(*app), c.ticked);
    EXPECT_EQ(app->status, DatasetStatus::AwaitingLoad);
    EXPECT_EQ(app->status_text,
              "Schema ready: " + std::to_string(c.fields.size()) + " columns; choose X");
  }
}

TEST_F(EventsTest, ADatasetBecomingReadyResetsTheViewAndKeepsOnlyBuiltSeriesTicked) {
  host.dialog_answers.push_back({"/data/a.csv"});
  app->open_sources();
  app->dataset_key = kSource;
  deliver(WorkerEvent::Inspected{kSource,
                                 {},
                                 schema_of({{"t", DataType::Int64, true},
                                            {"value", DataType::Float64, true},
                                            {"UpDate_count", DataType::Int32, true}}),
                                 1});
  // The tick follows the type and not the name: a numeric column with "Date" in its name is ticked
  // like any other. This also proves that the tick removed further down was there before.
  ASSERT_EQ(testing::ticked_names(*app), (std::set<std::string>{"UpDate_count", "value"}));
  app->run_load_action();
  // Puts leftovers into the view state, so that the checks below can tell a reset from a field
  // that was empty all along.
  app->viewport = TimeRange{1, 2};
  app->viewport_history.push(1, 2);
  app->y_bounds["s0000"] = {0, 1};
  app->box_zoom_drag = BoxSelection{"s0000", 1, 2, ChartTool::ZoomX};
  app->data_view_range = TimeRange{1, 2};
  app->data_view_selected_row = 3;
  app->data_view_error = "old";
  // Saved after the leftovers are in place; becoming ready must raise it by exactly one, however
  // many fields are reset.
  const uint64_t counter = app->viewport_change_counter;

  // The manifest lists "value" alone as built, over the range from -5 to 50.
  deliver(WorkerEvent::DatasetReady{kSource, "/d", make_manifest(-5, 50, {"value"}),
                                    app->controller.generation});
  EXPECT_EQ(app->viewport_change_counter, counter + 1);
  EXPECT_FALSE(app->viewport);
  EXPECT_TRUE(app->viewport_history.back.empty());
  EXPECT_TRUE(app->y_bounds.empty());
  EXPECT_FALSE(app->box_zoom_drag);
  EXPECT_FALSE(app->data_view_range);
  EXPECT_FALSE(app->data_view_selected_row);
  EXPECT_FALSE(app->data_view_error);
  // The first chart request after a build covers the whole extent of the data.
  EXPECT_EQ(app->pending_chart_request, (TimeRange{-5, 50}));
  EXPECT_EQ(app->range_start_text, "-5");
  EXPECT_EQ(app->range_end_text, "50");
  // Times before the epoch round down to the second: -5 ms is 995 ms into the second that starts
  // at -1000, so the part is 995 and never negative.
  EXPECT_EQ(app->range_start_parts.millisecond, 995u);
  EXPECT_EQ(testing::ticked_names(*app), (std::set<std::string>{"value"}));
  // Column 2 is "UpDate_count", which the manifest does not contain, so its tick is taken away.
  EXPECT_FALSE(app->columns[2].plotted);
  EXPECT_EQ(app->status, DatasetStatus::Ready);
  EXPECT_EQ(app->progress_shown, 1.0f);
  EXPECT_EQ(app->status_text, "Data processed; preparing charts...");
  ASSERT_TRUE(app->dataset);
  EXPECT_EQ(app->dataset->x_max_ms, 50);
}

TEST_F(EventsTest, BuildProgressNeverMovesTheTargetBackwards) {
  make_ready(*app, host, 0, 100);
  app->run_load_action();
  app->progress_target = 0.1f;
  const uint64_t current = app->controller.generation;
  // Starting from 0.1, 0.30 raises the target, 0.20 is lower and changes nothing, NaN is ignored,
  // and 1.50 is capped at 0.99. The bar is full only once the dataset is ready.
  const float fractions[] = {0.30f, 0.20f, std::nanf(""), 1.50f};
  const float targets[] = {0.30f, 0.30f, 0.30f, 0.99f};
  for (size_t i = 0; i < std::size(fractions); ++i) {
    deliver(WorkerEvent::BuildProgress{kSource, current, fractions[i]});
    EXPECT_EQ(app->progress_target, targets[i]) << i;
  }
}

TEST_F(EventsTest, OnlyTheNewestChartResultIsAcceptedAndItEndsAFailedQuery) {
  make_ready(*app, host, 0, 100);
  app->request_charts(0, 100, 400, 1);
  const uint64_t first = app->controller.generation;
  // A second request before the first is answered takes the next generation, first + 1, and makes
  // the first one stale.
  app->request_charts(0, 50, 400, 1);
  app->status_text = "Updating charts...";
  // The late answer to the first request is dropped, so the text still says that charts are being
  // updated.
  deliver(WorkerEvent::M4Done{kSource, m4_result(first), first});
  EXPECT_EQ(app->status_text, "Updating charts...");
  // The newest query failed, then a retry answered: the red status must not stay.
  deliver(WorkerEvent::Failed{first + 1, "query failed", kSource});
  ASSERT_EQ(app->status, DatasetStatus::Failed);
  // The retry is generation first + 2. Its answer must clear the Failed status as well as the
  // text.
  app->request_charts(0, 60, 400, 1);
  deliver(WorkerEvent::M4Done{kSource, m4_result(first + 2), first + 2});
  EXPECT_EQ(app->status_text, "Ready");
  EXPECT_EQ(app->status, DatasetStatus::Ready);
  EXPECT_EQ(app->controller.accepted_results.at(kSource)->generation, first + 2);
}

// A source whose first and last times are equal has an extent of zero width, so the view is
// widened by 1 ms on each side: -1 becomes -2 to 0. At the limits of int64_t it grows on one side
// only, because a step past the limit would overflow.
TEST(OneInstantSource, IsChartedAndListedOverARangeAroundIt) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t x;
    TimeRange view;
  };
  const Case cases[] = {
      {1'700'000'000'000, {1'699'999'999'999, 1'700'000'000'001}},
      {-1, {-2, 0}},
      {kMin, {kMin, kMin + 1}},  // no room before it
      {kMax, {kMax - 1, kMax}},  // no room after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Every case gets its own app and host, as the queries are counted from zero.
    TempDir temp;
    FakeHost host;
    auto app = make_app(host, temp);
    make_ready(*app, host, c.x, c.x);
    EXPECT_EQ(app->pending_chart_request, c.view);
    // Turns the pending range into a query; the generation read below is the one that the answer
    // must carry.
    take_pending_chart_request(*app, testing::kWideRegion);
    ASSERT_EQ(host.runtime->queries.size(), 1u);
    EXPECT_EQ(host.runtime->queries[0].view.view_min_ms, c.view.start_ms);
    EXPECT_EQ(host.runtime->queries[0].view.view_max_ms, c.view.end_ms);
    const uint64_t generation = app->controller.generation;
    host.runtime->events.push_back(
        WorkerEvent{WorkerEvent::M4Done{kSource, m4_result(generation), generation}});
    app->drain_worker_events();
    EXPECT_EQ(app->status_text, "Ready");

    // The full extent, the history and the Data View take it as any range.
    app->restore_full_extent(testing::kWideRegion);
    EXPECT_EQ(host.runtime->queries.size(), 2u);
    EXPECT_EQ(app->viewport, c.view);
    EXPECT_EQ(app->viewport_history.back.back(), c.view);
    app->set_data_view_range(c.view.start_ms, c.view.end_ms);
    EXPECT_EQ(app->data_view_range, c.view);
    // ASSERT ends the test here if no page was requested, before back() is called on an empty
    // list.
    ASSERT_FALSE(host.runtime->pages.empty());
    EXPECT_EQ(host.runtime->pages.back().range.start_ms, c.view.start_ms);
  }
}

TEST_F(EventsTest, AFailedPageKeepsTheCacheAndShowsTheMessage) {
  make_ready(*app, host, 0, 100);
  app->set_data_view_range(0, 100);
  // 600 rows at 256 per page make three pages, 0 to 2, the last with 88 rows. Page 0 is now
  // cached, and page 2 is requested next.
  deliver(WorkerEvent::TablePage{kSource, page_result({0, 100}, 0, 600), 1});
  app->request_table_page(2);
  deliver(WorkerEvent::TablePageFailed{kSource, "read page: disk gone", 2, {0, 100, 2, 256}});
  // The failed page must leave the pending set, while page 0 and the row total from its answer
  // stay.
  EXPECT_FALSE(app->pending_table_pages.contains(2));
  EXPECT_EQ(app->data_view_error, "read page: disk gone");
  EXPECT_EQ(app->status_text, "Data View page failed: read page: disk gone");
  EXPECT_TRUE(app->table_pages.contains(0));
  EXPECT_EQ(app->data_view_total_rows, 600u);
}

}  // namespace
}  // namespace morrowtide
