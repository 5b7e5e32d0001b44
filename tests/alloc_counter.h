#pragma once

#include <cstdint>

namespace morrowtide::testing {

// Whether this test binary counts heap allocations. It replaces the global operator new and
// delete with counting forms, except in sanitizer builds, whose own allocators must stay.
bool allocation_counting_available();

struct AllocationCounts {
  uint64_t heap = 0;   // global operator new, every form
  uint64_t imgui = 0;  // ImGui's allocator, when CountingImGuiAllocator is installed
};

// Counts the allocations made on the constructing thread while it lives. Allocations of
// other threads, and those made before or after, are not counted. One at a time per thread.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  AllocationCounts counts() const;
};

// Routes ImGui's allocations through counting functions over malloc and free (ImGui's own
// default), and puts the previous functions back when destroyed. Declare it before the
// ImGui context, so that the context is made and destroyed under the same functions.
class CountingImGuiAllocator {
 public:
  CountingImGuiAllocator();
  ~CountingImGuiAllocator();
  CountingImGuiAllocator(const CountingImGuiAllocator&) = delete;
  CountingImGuiAllocator& operator=(const CountingImGuiAllocator&) = delete;

 private:
  void* (*previous_alloc_)(size_t, void*) = nullptr;
  void (*previous_free_)(void*, void*) = nullptr;
  void* previous_user_data_ = nullptr;
};

}  // namespace morrowtide::testing
