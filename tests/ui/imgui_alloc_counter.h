#pragma once

#include <cstddef>

namespace morrowtide::testing {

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
