#pragma once

#include <cstdint>

namespace morrowtide::testing {

// Whether this test binary counts heap allocations. It replaces the global operator new and
// delete with counting forms, except in sanitizer builds, whose own allocators must stay.
bool allocation_counting_available();

struct AllocationCounts {
  uint64_t heap = 0;   // global operator new, every form
  uint64_t imgui = 0;  // through note_imgui_allocation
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

// Counts one allocation of ImGui's on this thread, when a counter is running here.
void note_imgui_allocation();

}  // namespace morrowtide::testing
