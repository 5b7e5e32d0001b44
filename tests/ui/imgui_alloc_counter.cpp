/*
 * While a CountingImGuiAllocator lives, ImGui's allocations are noted and then served by malloc;
 * frees are not counted.
 */
#include "ui/imgui_alloc_counter.h"

#include <imgui.h>

#include <cstdlib>

#include "alloc_counter.h"

namespace morrowtide::testing {
namespace {

void* counting_imgui_alloc(size_t size, void*) {
  note_imgui_allocation();
  return std::malloc(size);
}

void counting_imgui_free(void* pointer, void*) {
  std::free(pointer);
}

}  // namespace

CountingImGuiAllocator::CountingImGuiAllocator() {
  // All three values are saved before the next call replaces them, since the destructor hands them
  // back together.
  ImGui::GetAllocatorFunctions(&previous_alloc_, &previous_free_, &previous_user_data_);
  ImGui::SetAllocatorFunctions(counting_imgui_alloc, counting_imgui_free);
}

CountingImGuiAllocator::~CountingImGuiAllocator() {
  ImGui::SetAllocatorFunctions(previous_alloc_, previous_free_, previous_user_data_);
}

}  // namespace morrowtide::testing
