#include "runtime/worker/io_worker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <thread>

#include "observability/observability.h"
#include "pipeline/query/table_page.h"
#include "pipeline/query/viewport.h"
#include "platform/duckdb.h"
#include "platform/fs.h"
#include "runtime/worker/runtime_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::EventWaiter;
using testing::TempDir;
using testing::write_file;

// An I/O worker on its own thread; the test holds the other ends and plays the M4 worker.
class IoWorkerHarness {
 public:
  explicit IoWorkerHarness(RepaintCallback repaint = nullptr) {
    auto [request_tx, request_rx] = bounded_channel<WorkerRequest>(kRequestChannelCapacity);
    auto [event_tx, event_rx] = unbounded_channel<WorkerEvent>();
    auto [wake_tx, wake_rx] = bounded_channel<bool>(1);
    requests = std::move(request_tx);
    events = std::move(event_rx);
    m4_wake = std::move(wake_rx);
    thread_ = std::thread(
        [this, context = IoWorkerContext{std::move(request_rx), std::move(event_tx),
                                         std::move(wake_tx), query_slot, build_slot,
                                         table_page_slot, m4_slot, generations, active_source,
                                         std::move(repaint), running_query, nullptr}]() mutable {
          // As the runtime runs it: what escapes the worker ends the thread.
          run_thread_body([&] { run_io_worker(std::move(context)); });
          ended = true;
        });
  }
  ~IoWorkerHarness() {
    { Sender<WorkerRequest> gone = std::move(requests); }
    { Receiver<bool> gone = std::move(m4_wake); }
    thread_.join();
  }

  void send(WorkerRequest::Variant request) { ASSERT_TRUE(requests.send({std::move(request)})); }

  void build(const std::string& source_id, uint64_t generation, BuildRequest request) {
    set_generation(*generations, source_id, generation);
    build_slot->with([&](auto& pending) {
      pending.jobs.insert_or_assign(source_id, BuildJob{source_id, std::move(request), generation});
    });
    send(WorkerRequest::BuildWake{});
  }
  void query(const std::string& source_id, uint64_t generation, ViewportRequest view) {
    query_slot->with([&](auto& pending) {
      pending.jobs.insert_or_assign(source_id, QueryRequest{source_id, generation, view});
    });
    send(WorkerRequest::QueryWake{});
  }
  void page(const std::string& source_id, uint64_t request_id, TablePageRange range) {
    table_page_slot->with([&](PendingPages& pending) {
      put_table_page(pending, TablePageRequest{source_id, request_id, range});
    });
    send(WorkerRequest::TablePageWake{});
  }
  // A request whose answer arrives only after everything sent before it was served.
  // A page of a source that has no engine, which leaves the worker's state as it is. Its key
  // sorts last, so a drain that takes it together with other pages answers it last.
  void fence() { page("~fence", 0, TablePageRange{}); }
  // The events up to the answer of a fence, the fence's own excluded.
  std::vector<WorkerEvent> until_fence() {
    fence();
    std::vector<WorkerEvent> out;
    while (std::optional<WorkerEvent> event = waiter.next()) {
      const auto* failed = std::get_if<WorkerEvent::TablePageFailed>(&event->value);
      if (failed && failed->source_id == "~fence") return out;
      out.push_back(std::move(*event));
    }
    ADD_FAILURE() << "no answer to the fence";
    return out;
  }

  std::shared_ptr<QuerySlot> query_slot = std::make_shared<QuerySlot>("query slot mutex");
  std::shared_ptr<BuildSlot> build_slot = std::make_shared<BuildSlot>("build slot mutex");
  std::shared_ptr<TablePageSlot> table_page_slot =
      std::make_shared<TablePageSlot>("table page slot mutex");
  std::shared_ptr<M4Slot> m4_slot = std::make_shared<M4Slot>("M4 slot mutex");
  std::shared_ptr<GenerationMap> generations = make_generation_map();
  std::shared_ptr<ActiveSource> active_source = make_active_source();
  std::shared_ptr<RunningQuery> running_query = make_running_query();
  Sender<WorkerRequest> requests;
  Receiver<WorkerEvent> events;
  Receiver<bool> m4_wake;
  EventWaiter waiter{events};
  std::atomic<bool> ended{false};

 private:
  std::thread thread_;
};

std::string failure_of(const WorkerEvent& event) {
  const auto* failed = std::get_if<WorkerEvent::Failed>(&event.value);
  return failed ? failed->message : "not a failure";
}

TEST(IoWorker, InspectionComparesEverySliceWithTheFirst) {
  TempDir dir;
  const fs::path first = dir / "first.csv";
  write_file(first, "time_ms,value\n1,2.5\n2,3.5\n");
  const auto slice = [&](const char* name, const char* text) {
    write_file(dir / name, text);
    return dir / name;
  };
  const fs::path same = slice("same.csv", "time_ms,value\n3,4.5\n");
  const fs::path wider = slice("wider.csv", "time_ms,value,extra\n3,4.5,1\n");
  const fs::path renamed = slice("renamed.csv", "time_ms,Value\n3,4.5\n");
  const fs::path retyped = slice("retyped.csv", "time_ms,value\nnoon,4.5\n");
  const fs::path missing = dir / "missing.csv";

  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::string failure;  // empty: Inspected
    uint64_t sample_rows = 0;
  };
  const std::vector<Case> cases = {
      {"single slice", {first}, "", 2},
      {"agreeing slices", {first, same, same}, "", 4},
      {"no paths", {}, "no CSV paths provided for inspection"},
      {"more columns",
       {first, wider},
       fmt::format("CSV slice '{}' column count mismatch: expected 2, found 3", wider.string())},
      {"name differing in letter case only",
       {first, renamed},
       fmt::format("CSV slice '{}' column #2 mismatch with '{}': expected field 'value' "
                   "(Float64), found field 'Value' (Float64)",
                   renamed.string(), first.string())},
      {"first column of another type",
       {first, retyped},
       fmt::format("CSV slice '{}' column #1 mismatch with '{}': expected field 'time_ms' "
                   "(Int64), found field 'time_ms' (Utf8)",
                   retyped.string(), first.string())},
      {"a later slice is not opened after a mismatch",
       {first, wider, missing},
       fmt::format("CSV slice '{}' column count mismatch: expected 2, found 3", wider.string())},
  };
  IoWorkerHarness worker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker.send(WorkerRequest::Inspect{"src", c.paths});
    std::optional<WorkerEvent> event = worker.waiter.next();
    ASSERT_TRUE(event);
    if (c.failure.empty()) {
      const auto& inspected = std::get<WorkerEvent::Inspected>(event->value);
      EXPECT_EQ(inspected.source_id, "src");
      EXPECT_EQ(inspected.paths, c.paths);
      EXPECT_EQ(inspected.schema->size(), 2u);
      EXPECT_EQ(inspected.sample_rows, c.sample_rows);
      continue;
    }
    const auto& failed = std::get<WorkerEvent::Failed>(event->value);
    EXPECT_EQ(failed.message, c.failure);
    EXPECT_EQ(failed.generation, std::nullopt);
    EXPECT_EQ(failed.source_id, "src");
  }

  worker.send(WorkerRequest::Inspect{"src", {missing}});
  std::optional<WorkerEvent> event = worker.waiter.next();
  ASSERT_TRUE(event);
  EXPECT_TRUE(failure_of(*event).starts_with("open CSV")) << failure_of(*event);
}

TEST(IoWorker, SampleRowsAreCappedPerSlice) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "big", 2, 3000);
  IoWorkerHarness worker;
  worker.send(WorkerRequest::Inspect{"src", paths});
  auto inspected = worker.waiter.next_of<WorkerEvent::Inspected>();
  ASSERT_TRUE(inspected);
  EXPECT_EQ(inspected->sample_rows, 2 * kInspectionSampleRows);
  EXPECT_EQ(*inspected->schema, *testing::source_schema());
}

// The first build of a run should not wait for DuckDB's one-time start: an inspection, which
// comes before any build, leaves DuckDB started, after its answer has gone out. Whether DuckDB
// is warm is the process's state, which any test that opened a database sets; so the worker
// runs in a process started afresh (a death test's child that runs this test anew), where
// nothing has opened one before it. Exit codes: 0 warmed by the worker, 1 still cold after
// the inspection, 2 already warm before it.
TEST(IoWorker, AnInspectionLeavesDuckdbWarmForTheFirstBuild) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (duckdb_warm()) std::_Exit(2);
        {
          TempDir dir;
          const fs::path csv = dir / "first.csv";
          write_file(csv, "time_ms,value\n1,2.5\n");
          IoWorkerHarness worker;
          worker.send(WorkerRequest::Inspect{"src", {csv}});
          if (!worker.waiter.next_of<WorkerEvent::Inspected>()) std::_Exit(3);
          worker.until_fence();
        }
        std::_Exit(duckdb_warm() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(IoWorker, RequestsBeforeADatasetAreRefusedWithTheirIds) {
  IoWorkerHarness worker;
  worker.query("src", 7, ViewportRequest{0, 10, 100.0, 1.0});
  const TablePageRange range{50, 10, 3, 256};  // refused before the range is looked at
  worker.page("src", 12, range);
  const auto events = worker.until_fence();
  ASSERT_EQ(events.size(), 2u);
  const auto& failed = std::get<WorkerEvent::Failed>(events[0].value);
  EXPECT_EQ(failed.message, "query requested before dataset is ready");
  EXPECT_EQ(failed.generation, 7u);
  const auto& page_failed = std::get<WorkerEvent::TablePageFailed>(events[1].value);
  EXPECT_EQ(page_failed.message, "table requested before dataset is ready");
  EXPECT_EQ(page_failed.request_id, 12u);
  EXPECT_EQ(page_failed.range, range);

  // Wake-ups whose slot is empty send nothing.
  worker.send(WorkerRequest::QueryWake{});
  worker.send(WorkerRequest::TablePageWake{});
  worker.send(WorkerRequest::BuildWake{});
  EXPECT_TRUE(worker.until_fence().empty());
}

TEST(IoWorker, BuildsServesChartsAndPagesAndDropsStaleWork) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 2, 3000);
  const fs::path datasets = dir / "cache" / "datasets";
  IoWorkerHarness worker;

  // A build that is stale when the worker reaches it sends nothing at all.
  set_generation(*worker.generations, "src", 2);
  worker.build_slot->with([&](auto& pending) {
    pending.jobs.insert_or_assign("src",
                                  BuildJob{"src", testing::build_request(paths, datasets), 1});
  });
  worker.send(WorkerRequest::BuildWake{});
  EXPECT_TRUE(worker.until_fence().empty());
  EXPECT_FALSE(fs::exists(datasets));

  worker.build("src", 3, testing::build_request(paths, datasets));
  std::vector<float> progress;
  std::optional<WorkerEvent::DatasetReady> ready;
  for (const WorkerEvent& event : worker.until_fence()) {
    if (const auto* p = std::get_if<WorkerEvent::BuildProgress>(&event.value)) {
      EXPECT_EQ(p->generation, 3u);
      progress.push_back(p->fraction);
    } else {
      ASSERT_EQ(event.value.index(), 1u) << failure_of(event);
      ready = std::get<WorkerEvent::DatasetReady>(event.value);
    }
  }
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->generation, 3u);
  EXPECT_EQ(ready->datasets_dir, datasets);
  EXPECT_EQ(ready->manifest->row_count, 6000u);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.front(), 0.02f);
  EXPECT_FLOAT_EQ(progress.back(), 0.99f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // A current chart query: QueryDone first, then the job in the M4 slot, then the wake-up.
  const ViewportRequest view{ready->manifest->x_min_ms, ready->manifest->x_max_ms, 800.0, 1.0};
  set_generation(*worker.generations, "src", 4);
  worker.query("src", 4, view);
  std::optional<WorkerEvent> event = worker.waiter.next();
  ASSERT_TRUE(event);
  ASSERT_EQ(event->value.index(), 3u) << failure_of(*event);
  const auto& done = std::get<WorkerEvent::QueryDone>(event->value);
  EXPECT_EQ(done.generation, 4u);
  EXPECT_FALSE(done.buffer_hit);
  EXPECT_TRUE(worker.until_fence().empty());  // the query has been served to its end
  worker.m4_slot->with([&](auto& jobs) {
    ASSERT_EQ(jobs.size(), 1u);
    const M4Job& job = jobs.at("src");
    EXPECT_EQ(job.generation, 4u);
    EXPECT_EQ(job.view, view);
    EXPECT_EQ(job.result, done.result);  // the same shared object
    EXPECT_EQ(job.query_ms, done.query_ms);
  });

  // A second answer before the M4 worker took the first: its job replaces the first, and
  // the one pending wake-up stands for both.
  const ViewportRequest pan{view.view_min_ms, view.view_max_ms - 1000, 800.0, 1.0};
  set_generation(*worker.generations, "src", 5);
  worker.query("src", 5, pan);
  const auto second = worker.until_fence();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::QueryDone>(second[0].value));
  EXPECT_EQ(worker.m4_wake.recv(), false);
  std::optional<bool> second_wake;
  EXPECT_EQ(worker.m4_wake.try_recv(second_wake), TryRecv::Empty);
  worker.m4_slot->with([&](auto& jobs) {
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.at("src").generation, 5u);
    EXPECT_EQ(jobs.at("src").view, pan);
    jobs.clear();
  });

  // A stale successful query: neither QueryDone nor an M4 job; a stale failing one: Failed.
  worker.query("src", 3, view);
  EXPECT_TRUE(worker.until_fence().empty());
  EXPECT_EQ(worker.m4_slot->with([](auto& jobs) { return jobs.size(); }), 0u);
  // The engine holds the cache files open, so they are emptied rather than removed.
  for (const fs::directory_entry& level : fs::directory_iterator(datasets / "lod")) {
    fs::resize_file(level.path(), 0);
  }
  fs::resize_file(datasets / "base" / "part-00000.parquet", 0);
  // A view beyond the data is never a buffer hit.
  worker.query("src", 3,
               ViewportRequest{view.view_max_ms + 1000, view.view_max_ms + 2000, 800.0, 1.0});
  auto failed = worker.until_fence();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failure_of(failed[0]).starts_with("execute ")) << failure_of(failed[0]);
  EXPECT_EQ(std::get<WorkerEvent::Failed>(failed[0].value).generation, 3u);

  // A page failure carries the whole chain; an inspection forgets the engine.
  worker.page("src", 5, TablePageRange{view.view_min_ms, view.view_max_ms, 0, 256});
  auto page = worker.until_fence();
  ASSERT_EQ(page.size(), 1u);
  const auto& page_failed = std::get<WorkerEvent::TablePageFailed>(page[0].value);
  EXPECT_TRUE(page_failed.message.starts_with("count table range rows: ")) << page_failed.message;
  worker.send(WorkerRequest::Inspect{"src", {}});
  worker.query("src", 4, view);
  auto refused = worker.until_fence();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(failure_of(refused[1]), "query requested before dataset is ready");
}

TEST(IoWorker, BuildFailureIsReportedOnlyWhileCurrent) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 1, 10);
  BuildRequest bad = testing::build_request(paths, dir / "datasets");
  bad.x_column_index = 1;  // a Float64 column cannot be X
  IoWorkerHarness worker;
  worker.build("src", 1, bad);
  auto events = worker.until_fence();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(failure_of(events.back()), "unsupported X data type: Float64");
  EXPECT_EQ(std::get<WorkerEvent::Failed>(events.back().value).generation, 1u);

  // Another source became active while it ran: nothing is reported.
  worker.active_source->with([](ActiveSourceState& state) { state.source_id = "other"; });
  worker.build("src", 2, bad);
  EXPECT_TRUE(worker.until_fence().empty());
}

// A failure that escapes a job, here an allocation failure raised while the build's second
// progress event is delivered, ends that job with Failed; the worker unwinds the build and
// goes on serving, and the next build succeeds.
TEST(IoWorker, AFailureInsideAJobEndsOnlyThatJob) {
  std::atomic<int> repaints = 0;
  IoWorkerHarness worker(std::make_shared<const std::function<void()>>([&repaints] {
    if (++repaints == 2) throw std::bad_alloc();
  }));
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 1, 300);
  worker.build("src", 1, testing::build_request(paths, dir / "datasets"));
  auto failed = worker.waiter.next_of<WorkerEvent::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "I/O request failed: out of memory");
  EXPECT_EQ(failed->generation, std::optional<uint64_t>(1));

  worker.build("src", 2, testing::build_request(paths, dir / "datasets"));
  auto ready = worker.waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->generation, 2u);
}

TEST(IoWorker, ServesASlotWhoseWakeUpWasLostAfterTheNextRequest) {
  IoWorkerHarness worker;
  worker.table_page_slot->with([](PendingPages& pending) {
    put_table_page(pending, TablePageRequest{"src", 1, TablePageRange{0, 1, 0, 256}});
    pending.wake_lost = true;  // the channel was full when it was put in
  });
  worker.send(WorkerRequest::Inspect{"src", {}});  // an unrelated request
  auto failed = worker.waiter.next_of<WorkerEvent::Failed>();
  ASSERT_TRUE(failed);
  auto page = worker.waiter.next_of<WorkerEvent::TablePageFailed>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->request_id, 1u);
}

TEST(IoWorker, StopWaitsForAPendingM4WakeUpThenStopsTheM4Worker) {
  IoWorkerHarness worker;
  // A wake-up is pending in the M4 wake channel when the stop comes.
  worker.m4_slot->with([](auto& jobs) { jobs["src"] = M4Job{}; });
  set_generation(*worker.generations, "src", 1);
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 1, 300);
  worker.build("src", 1, testing::build_request(paths, dir / "datasets"));
  ASSERT_TRUE(worker.waiter.next_of<WorkerEvent::DatasetReady>());
  worker.query("src", 1, ViewportRequest{0, 1, 800.0, 1.0});
  ASSERT_TRUE(worker.waiter.next_of<WorkerEvent::QueryDone>());
  worker.send(WorkerRequest::Shutdown{});
  worker.send(WorkerRequest::Inspect{"never served", {}});
  // Blocked on the stop while false is pending.
  ASSERT_TRUE(worker.m4_wake.wait_for_blocked_sender(std::chrono::seconds(60)));
  EXPECT_FALSE(worker.ended.load());
  EXPECT_EQ(worker.m4_wake.recv(), false);
  EXPECT_EQ(worker.m4_wake.recv(), true);
  EXPECT_EQ(worker.m4_wake.recv(), std::nullopt);  // the worker has let go of its sender
  // The worker ends without reading the inspection: its event channel closes without one.
  EXPECT_FALSE(worker.waiter.next());
}

}  // namespace
}  // namespace morrowtide
