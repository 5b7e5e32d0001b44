#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runner/runner.h"

namespace morrowtide {
namespace {

// Without a window GLFW only reports that it is not initialised; the signal's own state is
// what is tested here.
TEST(RepaintSignal, RequestsFromManyThreadsWakeTheWindowOnce) {
  RepaintSignal signal;
  EXPECT_FALSE(signal.take());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&signal] {
      for (int j = 0; j < 100; ++j) signal.request();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(signal.take());
  EXPECT_FALSE(signal.take()) << "one frame answers every request made before it";
}

TEST(RepaintSignal, AClosedSignalIgnoresRequests) {
  RepaintSignal signal;
  std::thread late([&signal] {
    for (int j = 0; j < 100; ++j) signal.request();
  });
  signal.close();
  late.join();
  signal.take();  // a request may have come before the close
  signal.request();
  EXPECT_FALSE(signal.take());
}

}  // namespace
}  // namespace morrowtide
