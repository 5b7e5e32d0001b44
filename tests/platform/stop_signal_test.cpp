/*
 * Checks that work tied to a StopSignal is wanted until another thread raises it, that raising
 * twice is harmless, and that a null signal leaves work wanted.
 */
#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace morrowtide {
namespace {

TEST(StopSignal, ARaiseFromAnotherThreadEndsTheWantedWork) {
  StopSignal signal;
  const StillWanted wanted = until_raised(&signal);
  EXPECT_TRUE(is_wanted(wanted));
  std::thread([&] { signal.raise(); }).join();
  signal.raise();
  EXPECT_FALSE(is_wanted(wanted));
  EXPECT_TRUE(is_wanted(until_raised(nullptr)));
}

}  // namespace
}  // namespace morrowtide
