/*
 * Checks the record of the latest generation per source, by which workers tell current work from
 * stale work, and the mutexes that guard it. A result is current when its generation is the
 * recorded one, its source is not displaced by another active source, and the runtime is not
 * stopping. A panic inside a mutex's with callback poisons that mutex, so the next thread to take
 * it panics too instead of reading half-changed state.
 */
#include "runtime/worker/generations.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "observability/observability.h"

namespace morrowtide {
namespace {

TEST(RuntimeGenerations, MatchOnlyTheLatestRecordedGeneration) {
  auto generations = make_generation_map();
  // An unknown source matches nothing, not even 0, so a missing entry is not read as generation 0.
  EXPECT_FALSE(generation_matches(*generations, "a", 0));  // never submitted
  set_generation(*generations, "a", 5);
  set_generation(*generations, "b", 9);
  EXPECT_TRUE(generation_matches(*generations, "a", 5));
  EXPECT_FALSE(generation_matches(*generations, "a", 4));
  set_generation(*generations, "a", 3);  // a smaller generation overwrites a larger one
  EXPECT_TRUE(generation_matches(*generations, "a", 3));
  EXPECT_FALSE(generation_matches(*generations, "a", 5));
  EXPECT_TRUE(generation_matches(*generations, "b", 9));
}

TEST(RuntimeGenerations, CurrencyNeedsTheActiveSourceAndTheLatestGeneration) {
  struct Case {
    const char* name;
    std::optional<std::string> active;
    bool stopping;
    uint64_t generation;
    bool current;
  };
  // The latest generation of "a" is 2 in each case. The last case matches in source and
  // generation, so stopping alone makes it not current.
  const std::vector<Case> cases = {
      {"no active source: the generation decides", std::nullopt, false, 2, true},
      {"no active source, stale generation", std::nullopt, false, 1, false},
      {"this source active", "a", false, 2, true},
      {"another source active", "b", false, 2, false},
      {"stopping runtime", "a", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto generations = make_generation_map();
    auto active = make_active_source();
    set_generation(*generations, "a", 2);
    active->with([&](ActiveSourceState& state) {
      state.source_id = c.active;
      state.stopping = c.stopping;
    });
    EXPECT_EQ(is_current(*active, *generations, "a", c.generation), c.current);
  }
}

TEST(RuntimeNamedMutex, FailureWhileHoldingIsFatalForTheNextTaker) {
  auto generations = make_generation_map();
  auto active = make_active_source();
  bool first_ok = true;
  // run_thread_body catches the panic and returns false, so the test process survives. The flag is
  // read after the join, which makes the access free of a race.
  std::thread failing([&] {
    first_ok = run_thread_body([&] {
      generations->with([](auto& map) {
        map["a"] = 1;
        panic("failed while holding the lock");
      });
    });
  });
  failing.join();
  EXPECT_FALSE(first_ok);

  ::testing::internal::CaptureStderr();
  bool second_ok = true;
  // The value 1 was stored before the panic, so this lookup would match if the lock could still be
  // taken; it must panic instead.
  std::thread next(
      [&] { second_ok = run_thread_body([&] { generation_matches(*generations, "a", 1); }); });
  next.join();
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(second_ok);
  EXPECT_NE(report.find("panicked at"), std::string::npos) << report;
  // The newlines on both sides require the mutex's name to be a whole line of the report.
  EXPECT_NE(report.find("\ngeneration mutex\n"), std::string::npos) << report;

  // Other mutexes are not affected.
  active->with([](ActiveSourceState& state) { state.source_id = "a"; });
  EXPECT_EQ(active->with([](const ActiveSourceState& state) { return state.source_id; }), "a");
}

TEST(RuntimeNamedMutex, OrdinaryUseNeverPoisons) {
  auto generations = make_generation_map();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes its own key, so it must read back its last value while the others insert
    // into and update the same map. The index t is captured by value because the loop goes on
    // changing it.
    threads.emplace_back([&, t] {
      for (uint64_t i = 0; i < 1000; ++i) {
        set_generation(*generations, std::to_string(t), i);
        EXPECT_TRUE(generation_matches(*generations, std::to_string(t), i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace morrowtide
