/*
 * Runs the M4 worker and its thread pool against hand-made results and checks the reduced points,
 * events, log lines and thread use. The worker tests put jobs into a shared slot, set the
 * generation each source is at, then send a wake-up; the worker answers over the event channel and
 * calls the repaint function. Most use a harness that owns the worker thread, and one calls the
 * worker directly on the test thread. The pool tests hand tasks straight to M4Pool, and the last
 * compares its reduction with a plain one-series-at-a-time reduction.
 */
#include "runtime/worker/m4_worker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "observability/observability.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/level_choice.h"
#include "pipeline/query/viewport.h"
#include "test_support.h"

namespace morrowtide {
namespace {

// A Base result of `rows` rows at X = 0, 1, 2, ... with one series per name.
std::shared_ptr<const ViewportResult> base_result(const std::vector<std::string>& series,
                                                  uint64_t rows) {
  auto result = std::make_shared<ViewportResult>();
  for (size_t s = 0; s < series.size(); ++s) {
    SeriesPoints points{fmt::format("s{:04}", s), series[s], {}, rows};
    // X and the row index are both r, and the value jumps around in 0 to 999 so that buckets have
    // distinct extremes: series 1 at r = 2 gets (15838 + 1) % 1000 = 839.
    for (uint64_t r = 0; r < rows; ++r) {
      points.points.push_back(
          SeriesPoint{static_cast<int64_t>(r), static_cast<double>((r * 7919 + s) % 1000), r});
    }
    result->series.push_back(std::move(points));
  }
  // This is the row count of one series, not the sum over all of them, so three series of 10000
  // rows still report 10000.
  result->rows = rows;
  return result;
}

// An M4 worker on its own thread with channels and state the test holds.
class M4WorkerHarness {
 public:
  // The thread starts last, once the slot, the generations and the event receiver exist. The
  // worker shares ownership of the slot and the map, but the repaint callback holds a bare this,
  // so the harness must outlive the thread. The lambda is mutable because the context is moved out
  // of its capture.
  M4WorkerHarness() {
    auto [wake_tx, wake_rx] = bounded_channel<bool>(1);
    auto [event_tx, event_rx] = unbounded_channel<WorkerEvent>();
    wake_ = std::move(wake_tx);
    events = std::move(event_rx);
    thread_ = std::thread(
        [context = M4WorkerContext{
             std::move(wake_rx), slot, generations, std::move(event_tx),
             std::make_shared<const std::function<void()>>([this] { ++repaints; }),
             std::make_unique<M4Pool>(4)}]() mutable { run_m4_worker(std::move(context)); });
  }
  ~M4WorkerHarness() { stop(); }

  // Holds one job per source: a second put for the same source replaces a job that the worker has
  // not taken yet. Putting a job does not wake the worker.
  void put(M4Job job) {
    slot->with([&](auto& jobs) { jobs.insert_or_assign(job.source_id, std::move(job)); });
  }
  void wake() { wake_.send(false); }
  // Sends the stop, which the worker takes only after any pending wake-up, and waits.
  void stop() {
    // After close the sender has been moved away and the check skips the send, so the destructor
    // may call stop again after a test has done so.
    if (wake_) wake_.send(true);
    close();
  }
  // Moving the sender into a block-local variable destroys it at the closing brace, which closes
  // the channel. This has to come before the join, or a worker waiting for a wake-up would never
  // return.
  void close() {
    { Sender<bool> gone = std::move(wake_); }
    if (thread_.joinable()) thread_.join();
  }
  // Takes what is queued without blocking. The list is only sure to be complete after stop or
  // close, when the worker has been joined.
  std::vector<WorkerEvent> drained() {
    std::vector<WorkerEvent> out;
    std::optional<WorkerEvent> event;
    while (events.try_recv(event) == TryRecv::Received) out.push_back(std::move(*event));
    return out;
  }

  // The test keeps its own reference, so it can still look into the slot after the worker has
  // ended.
  std::shared_ptr<M4Slot> slot = std::make_shared<M4Slot>("M4 slot mutex");
  std::shared_ptr<GenerationMap> generations = make_generation_map();
  Receiver<WorkerEvent> events;
  // Atomic because the worker thread counts while the test thread may read.
  std::atomic<int> repaints{0};

 private:
  Sender<bool> wake_;
  std::thread thread_;
};

TEST(M4Worker, ReducesEverySeriesToTheRequestedViewAndReports) {
  LogCapture log;
  M4WorkerHarness worker;
  set_generation(*worker.generations, "src", 4);
  auto input = base_result({"a", "b", "c"}, 10000);
  // 100 points at one pixel each: the budget's floor of 512 buckets for three series.
  worker.put(M4Job{"src", 4, ViewportRequest{2000, 7999, 100.0, 1.0}, input, 12.5, false});
  worker.wake();
  worker.stop();

  const auto events = worker.drained();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(worker.repaints.load(), 1);
  const auto& done = std::get<WorkerEvent::M4Done>(events[0].value);
  EXPECT_EQ(done.source_id, "src");
  EXPECT_EQ(done.generation, 4u);
  const M4Result& result = *done.result;
  EXPECT_EQ(result.source_id, "src");
  EXPECT_EQ(result.generation, 4u);
  EXPECT_EQ(result.view_min_ms, 2000);
  EXPECT_EQ(result.view_max_ms, 7999);
  EXPECT_EQ(result.input_buckets, 10000u);  // the widened margins count here
  EXPECT_EQ(result.query_ms, 12.5);
  EXPECT_FALSE(result.buffer_hit);
  EXPECT_EQ(result.level, 0);
  ASSERT_EQ(result.series.size(), 3u);
  uint64_t total = 0;
  for (size_t s = 0; s < 3; ++s) {
    const M4Series& series = result.series[s];
    EXPECT_EQ(series.id, input->series[s].id);
    EXPECT_EQ(series.source_column_name, input->series[s].source_column_name);
    EXPECT_GT(series.points.size(), 512u);
    // The view holds 6000 rows of each series, about 12 for each of the 512 buckets. M4 keeps at
    // most four points of a bucket, which gives 4 * 512 = 2048 as the upper bound.
    EXPECT_LE(series.points.size(), 2048u);
    for (size_t i = 0; i < series.points.size(); ++i) {
      EXPECT_GE(series.points[i].first, 2000.0);  // nothing of the margins is drawn
      EXPECT_LE(series.points[i].first, 7999.0);
      if (i > 0) {
        // Equal neighbours are allowed, only a step back in X is an error.
        EXPECT_LE(series.points[i - 1].first, series.points[i].first);
      }
    }
    total += series.points.size();
  }
  EXPECT_EQ(result.output_points, total);

  const auto logged = log.stages("m4_complete");
  ASSERT_EQ(logged.size(), 1u);
  const LogRecord& line = logged[0];
  EXPECT_EQ(line.target, "morrowtide_demo::runtime::worker");
  std::vector<std::string> names;
  for (const auto& [name, value] : line.fields) names.push_back(name);
  // Comparing vectors pins the order of the log fields as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"stage", "source_id", "generation", "level", "series",
                                             "input_buckets", "output_points", "m4_ms"}));
  EXPECT_EQ(*line.field("series"), "3");
  EXPECT_EQ(*line.field("output_points"), std::to_string(total));
}

TEST(M4Worker, StaleJobsVanishWithoutEventOrLogLine) {
  LogCapture log;
  M4WorkerHarness worker;
  set_generation(*worker.generations, "fresh", 2);
  set_generation(*worker.generations, "stale", 3);  // a newer request was made meanwhile
  auto input = base_result({"a"}, 100);
  // All three jobs wait in the slot for the same wake-up. This one carries generation 2 while its
  // source is already at 3.
  worker.put(M4Job{"stale", 2, ViewportRequest{0, 99, 100.0, 1.0}, input, 0.0, true});
  // No generation was ever set for this source, which must count as stale too.
  worker.put(M4Job{"forgotten", 1, ViewportRequest{0, 99, 100.0, 1.0}, input, 0.0, true});
  worker.put(M4Job{"fresh", 2, ViewportRequest{0, 99, 100.0, 1.0}, input, 0.0, true});
  worker.wake();
  worker.stop();
  const auto events = worker.drained();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<WorkerEvent::M4Done>(events[0].value).source_id, "fresh");
  EXPECT_EQ(log.stages("m4_complete").size(), 1u);
}

TEST(M4Worker, OddViewsAndEmptyResultsAreServedAndTheWorkerCarriesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> series;
    int64_t view_min, view_max;
    uint64_t points_per_series;
  };
  // The data lies at X = 0 to 99. The single instant 5 to 5 hits one row in each of two series, so
  // two points in total; the inverted and the far view keep their series entry but with no points.
  const std::vector<Case> cases = {
      {"no series", {}, 0, 99, 0},
      {"single instant", {"a", "b"}, 5, 5, 1},
      {"inverted view", {"a"}, 50, 10, 0},
      {"view beyond the data", {"a"}, 1000, 2000, 0},
  };
  // One worker serves all the cases in turn, so an odd view that ended its thread would make the
  // next case fail.
  M4WorkerHarness worker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_generation(*worker.generations, "s", 1);
    worker.put(M4Job{"s", 1, ViewportRequest{c.view_min, c.view_max, 800.0, 1.0},
                     base_result(c.series, 100), 0.0, false});
    worker.wake();
    // Blocks until the worker has answered, so the next case never replaces a job that is still
    // waiting.
    std::optional<WorkerEvent> event = worker.events.recv();
    ASSERT_TRUE(event);
    const M4Result& result = *std::get<WorkerEvent::M4Done>(event->value).result;
    ASSERT_EQ(result.series.size(), c.series.size());
    for (const M4Series& series : result.series) {
      EXPECT_EQ(series.points.size(), c.points_per_series);
    }
    EXPECT_EQ(result.output_points, c.points_per_series * c.series.size());
  }
}

// Chart results can be large: a drain of several jobs must not keep the results of the jobs
// it has answered until the last one is done.
TEST(M4Worker, ReleasesEachResultOnceItsJobIsAnswered) {
  auto slot = std::make_shared<M4Slot>("M4 slot mutex");
  auto generations = make_generation_map();
  // Weak pointers let the test watch the results without keeping them alive. The local shared
  // pointer below ends with each loop pass, which leaves the job in the slot as the owner.
  std::vector<std::weak_ptr<const ViewportResult>> results;
  for (const char* source : {"a", "b", "c"}) {
    set_generation(*generations, source, 1);
    auto result = base_result({"x"}, 1000);
    results.push_back(result);
    slot->with([&](auto& jobs) {
      jobs[source] = M4Job{source, 1, ViewportRequest{0, 999, 100.0, 1.0}, result, 0.0, false};
    });
  }
  // At each repaint (right after an M4Done was sent) the results of the earlier jobs are gone.
  std::vector<int> released_at_repaint;
  // The worker runs on this very thread, so the callback can fill a plain vector without a lock.
  auto repaint = std::make_shared<const std::function<void()>>([&] {
    released_at_repaint.push_back(static_cast<int>(std::count_if(
        results.begin(), results.end(), [](const auto& result) { return result.expired(); })));
  });
  auto [wake_tx, wake_rx] = bounded_channel<bool>(1);
  auto [event_tx, event_rx] = unbounded_channel<WorkerEvent>();
  // The wake-up must be queued before the sender goes away: the worker still receives it, drains
  // the slot once and then finds the channel closed.
  ASSERT_EQ(wake_tx.try_send(false), TrySend::Sent);
  { Sender<bool> gone = std::move(wake_tx); }  // the worker returns after this one drain
  run_m4_worker(M4WorkerContext{std::move(wake_rx), slot, generations, std::move(event_tx), repaint,
                                nullptr});
  // The job being answered still holds its own result, hence 0 at the first repaint. Keeping
  // everything until the end of the drain would give 0, 0, 0.
  EXPECT_EQ(released_at_repaint, (std::vector<int>{0, 1, 2}));
}

TEST(M4Worker, StopsOnTrueOrClosedChannelWithoutLookingAtTheSlot) {
  {
    M4WorkerHarness worker;
    set_generation(*worker.generations, "s", 1);
    // No wake-up follows, so the job must still be in the slot after the stop.
    worker.put(M4Job{"s", 1, ViewportRequest{0, 99, 100.0, 1.0}, base_result({"a"}, 10), 0, 0});
    worker.stop();
    EXPECT_TRUE(worker.drained().empty());
    EXPECT_EQ(worker.slot->with([](auto& jobs) { return jobs.size(); }), 1u);
  }
  {
    M4WorkerHarness worker;
    worker.close();  // returns only once the worker has seen the channel closed
    EXPECT_TRUE(worker.drained().empty());
  }
}

using testing::kNaN;

TEST(M4WorkerPool, RunsEveryTaskOnceAndReturnsWhenAllHaveEnded) {
  struct Case {
    size_t lanes, tasks;
  };
  // Covers zero lanes, which count as one, no tasks at all, fewer tasks than lanes, and many more
  // tasks than lanes.
  const Case cases[] = {{0, 3}, {1, 5}, {2, 0}, {3, 1}, {3, 2}, {4, 4}, {4, 37}};
  for (const Case& c : cases) {
    M4Pool pool(c.lanes);
    EXPECT_EQ(pool.lanes(), std::max<size_t>(c.lanes, 1));
    for (int round = 0; round < 3; ++round) {  // the same threads serve one run after another
      std::vector<std::atomic<int>> runs(c.tasks);
      pool.run(c.tasks, [&](size_t i, M4Workspace&) { ++runs[i]; });
      for (size_t i = 0; i < c.tasks; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << c.lanes << " lanes, task " << i;
      }
    }
  }
}

// Each task waits until every lane holds one: the run can only end when all lanes work at
// once, each on its own thread with its own workspace.
TEST(M4WorkerPool, LanesWorkSideBySideEachWithItsOwnWorkspace) {
  constexpr size_t kLanes = 4;
  M4Pool pool(kLanes);
  // With fewer than four threads at work the latch would never open, so a fault here shows as a
  // hang and not as a failed check.
  std::latch all_busy(kLanes);
  std::mutex seen_mutex;
  std::set<std::thread::id> threads;
  std::set<const M4Workspace*> workspaces;
  pool.run(kLanes, [&](size_t, M4Workspace& workspace) {
    all_busy.arrive_and_wait();
    std::lock_guard lock(seen_mutex);
    threads.insert(std::this_thread::get_id());
    workspaces.insert(&workspace);
  });
  EXPECT_EQ(threads.size(), kLanes);
  // The calling thread takes one of the four lanes itself.
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
  EXPECT_EQ(workspaces.size(), kLanes);

  // run_here keeps every task on the calling thread.
  std::set<std::thread::id> here;
  pool.run_here(6, [&](size_t, M4Workspace&) { here.insert(std::this_thread::get_id()); });
  EXPECT_EQ(here, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(M4WorkerPool, AFailingTaskIsRethrownOnceTheOthersHaveEnded) {
  M4Pool pool(3);
  // The first, the second and the last of the six tasks fail in turn; the other five must still
  // run to their end.
  for (size_t failing : {0u, 1u, 5u}) {
    std::atomic<int> ended{0};
    EXPECT_THROW(pool.run(6,
                          [&](size_t i, M4Workspace&) {
                            if (i == failing) throw std::runtime_error("task failed");
                            ++ended;
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 5) << failing;
  }
  // The same pool must work normally after three failed runs, with no old exception thrown again.
  std::atomic<int> after{0};
  pool.run(4, [&](size_t, M4Workspace&) { ++after; });
  EXPECT_EQ(after.load(), 4);
}

// A pyramid-like result of four series with ties, NaN and points outside the view.
std::shared_ptr<ViewportResult> mixed_result(uint64_t rows) {
  auto result = std::make_shared<ViewportResult>();
  for (uint64_t s = 0; s < 4; ++s) {
    SeriesPoints series{fmt::format("s{:04}", s), fmt::format("c{}", s), {}, rows};
    for (uint64_t r = 0; r < rows; ++r) {
      // Scatters the rows so that X is not in order. With 1000 rows, r = 1 in series 0 gives 761,
      // so X is 261 and the value 761 % 37 = 21. Multiples of 101, zero included, become NaN.
      const uint64_t shuffled = (r * 2654435761u + s) % rows;
      const double value = shuffled % 101 == 0 ? kNaN : static_cast<double>(shuffled % 37);
      series.points.push_back(SeriesPoint{static_cast<int64_t>(shuffled) - 500, value, shuffled});
    }
    result->series.push_back(std::move(series));
  }
  result->rows = rows;
  return result;
}

// Large results go to the pool, small ones stay on the calling thread; both give the points
// that reducing each series on its own gives, bit for bit and in the same order.
TEST(M4WorkerPool, ReducesEachSeriesAsAReductionOnItsOwnWould) {
  M4Pool pool(4);
  // The middle size puts the four series together just above kParallelM4Points, while each alone
  // stays far below it.
  for (uint64_t rows : {uint64_t{1000}, kParallelM4Points / 4 + 1, kParallelM4Points}) {
    const auto input = mixed_result(rows);
    for (const ViewportRequest& view :
         {ViewportRequest{0, static_cast<int64_t>(rows) - 800, 1240.0, 1.0},
          ViewportRequest{-500, 7, 300.0, 2.0}, ViewportRequest{40, 40, 800.0, 1.0}}) {
      const std::vector<M4Series> reduced = reduce_series(pool, *input, view);
      const uint64_t buckets =
          bucket_budget(view.plot_width_points, view.pixels_per_point, input->series.size());
      ASSERT_EQ(reduced.size(), input->series.size());
      for (size_t s = 0; s < reduced.size(); ++s) {
        const SeriesPoints& series = input->series[s];
        const auto expected =
            to_plot_points(m4_reduce(series.points, view.view_min_ms, view.view_max_ms, buckets));
        EXPECT_EQ(reduced[s].id, series.id);
        EXPECT_EQ(reduced[s].source_column_name, series.source_column_name);
        // Must stop the test on a mismatch, since the comparison below reads expected.size()
        // points from both buffers.
        ASSERT_EQ(reduced[s].points.size(), expected.size()) << rows << " rows, series " << s;
        // Compares bytes because == would reject identical NaN values and accept -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(reduced[s].points.data(), expected.data(),
                              expected.size() * sizeof(expected[0])),
                  0)
            << rows << " rows, series " << s;
      }
    }
  }
}

}  // namespace
}  // namespace morrowtide
