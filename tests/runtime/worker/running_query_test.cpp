#include "runtime/worker/running_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace morrowtide {
namespace {

struct Engine {
  // One thread: DuckDB's own worker threads are not instrumented for ThreadSanitizer.
  DuckDatabase database = DuckDatabase::open_in_memory({{"threads", "1"}}).value();
  DuckConnection connection = DuckConnection::connect(database).value();
};

// Which new request makes which running query pointless.
TEST(RunningQuery, InterruptsOnlyWhatTheNewRequestSupersedes) {
  using Request = std::function<bool(RunningQuery&)>;
  const Request newer_chart = [](RunningQuery& r) {
    return interrupt_older_chart_query(r, "s", 3);
  };
  const Request same_chart = [](RunningQuery& r) { return interrupt_older_chart_query(r, "s", 2); };
  const Request other_chart = [](RunningQuery& r) {
    return interrupt_older_chart_query(r, "t", 9);
  };
  const Request same_range = [](RunningQuery& r) {
    return interrupt_page_of_other_range(r, "s", 0, 10);
  };
  const Request other_range = [](RunningQuery& r) {
    return interrupt_page_of_other_range(r, "s", 0, 11);
  };
  const Request build = [](RunningQuery& r) { return interrupt_query_of_source(r, "s"); };
  const Request other_build = [](RunningQuery& r) { return interrupt_query_of_source(r, "t"); };
  const Request stop = [](RunningQuery& r) { return interrupt_any_query(r); };
  const struct {
    const char* name;
    bool chart;  // a chart query of "s" at generation 2, else a page of "s" from 0 to 10
    Request request;
    bool interrupted;
  } cases[] = {
      {"newer chart query", true, newer_chart, true},
      {"chart query of the same generation", true, same_chart, false},
      {"chart query of another source", true, other_chart, false},
      {"page while a chart query runs", true, other_range, false},
      {"build of the source", true, build, true},
      {"build of another source", true, other_build, false},
      {"inspection or stop", true, stop, true},
      {"page of the same range", false, same_range, false},
      {"page of another range", false, other_range, true},
      {"chart query while a page runs", false, newer_chart, false},
      {"build of the source while a page runs", false, build, true},
      {"stop while a page runs", false, stop, true},
  };
  Engine engine;
  auto running = make_running_query();
  for (const auto& c : cases) {
    {
      std::optional<RunningQueryScope> scope;
      if (c.chart) {
        scope.emplace(running.get(), engine.connection, "s", uint64_t{2});
      } else {
        scope.emplace(running.get(), engine.connection, "s", int64_t{0}, int64_t{10});
      }
      EXPECT_EQ(c.request(*running), c.interrupted) << c.name;
      EXPECT_EQ(scope->interrupted(), c.interrupted) << c.name;
    }
    // Nothing runs any more: nothing to interrupt, and the connection works.
    EXPECT_FALSE(interrupt_any_query(*running)) << c.name;
    EXPECT_TRUE(engine.connection.query("SELECT 1").has_value()) << c.name;
  }
}

// A newer request stops the statement of the query it supersedes, however far it has come:
// preparing, about to execute or executing.
TEST(RunningQuery, AnInterruptStopsTheRunningStatement) {
  Engine engine;
  auto running = make_running_query();
  std::atomic<bool> registered = false;
  std::atomic<bool> done = false;
  Status outcome;
  bool interrupted = false;
  std::thread worker([&] {
    RunningQueryScope scope(running.get(), engine.connection, "s", uint64_t{1});
    registered = true;
    Result<DuckResult> result = engine.connection.query(
        "SELECT count(*) FROM range(1000000000) a, range(1000000000) b WHERE a.range + b.range "
        "= -1");
    outcome = result ? Status() : fail(result.error());
    interrupted = scope.interrupted();
    done = true;
  });
  while (!registered) std::this_thread::yield();
  // Each newer request interrupts again, as a user who goes on zooming sends one after another.
  for (uint64_t generation = 2; !done; ++generation) {
    interrupt_older_chart_query(*running, "s", generation);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(interrupted);
  ASSERT_FALSE(outcome.has_value());
}

}  // namespace
}  // namespace morrowtide
