#include "alloc_counter.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <new>
#include <thread>

#include "ui/imgui_alloc_counter.h"

namespace morrowtide::testing {
namespace {

struct alignas(64) Wide {
  char bytes[64];
};

// The counter the allocation tests rest on: every form of operator new, ImGui's allocator,
// and nothing of other threads or from outside its lifetime.
TEST(AllocCounter, CountsEveryFormOnItsOwnThreadWhileItLives) {
  if (!allocation_counting_available()) {
    GTEST_SKIP() << "the sanitizers' allocators replace the counting operator new";
  }
  CountingImGuiAllocator imgui_allocator;
  auto before = std::make_unique<int>(1);  // before counting
  AllocationCounts counts;
  {
    AllocationCounter counter;
    auto one = std::make_unique<int>(2);
    auto many = std::make_unique<int[]>(3);
    std::unique_ptr<int> quiet(new (std::nothrow) int(4));
    auto wide = std::make_unique<Wide>();
    std::thread([] { auto elsewhere = std::make_unique<int>(5); }).join();
    void* imgui = ImGui::MemAlloc(16);
    ImGui::MemFree(imgui);
    counts = counter.counts();
  }
  auto after = std::make_unique<int>(6);
  // The four of this thread and the thread's own state, which std::thread allocates here.
  EXPECT_EQ(counts.heap, 5u);
  EXPECT_EQ(counts.imgui, 1u);
}

}  // namespace
}  // namespace morrowtide::testing
