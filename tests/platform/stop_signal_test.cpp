#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace morrowtide {
namespace {

TEST(StopSignal, RunsEachLiveActionOnceAndLateOnesAtOnce) {
  StopSignal signal;
  int kept = 0, dropped = 0, late = 0;
  StopSignal::Action keep = signal.on_raise([&] { ++kept; });
  std::optional<StopSignal::Action> drop = signal.on_raise([&] { ++dropped; });
  drop.reset();
  const StillWanted wanted = until_raised(&signal);
  EXPECT_TRUE(is_wanted(wanted));
  std::thread([&] { signal.raise(); }).join();
  signal.raise();
  EXPECT_FALSE(is_wanted(wanted));
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  StopSignal::Action after = signal.on_raise([&] { ++late; });
  EXPECT_EQ(late, 1);
  EXPECT_TRUE(is_wanted(until_raised(nullptr)));
}

}  // namespace
}  // namespace morrowtide
