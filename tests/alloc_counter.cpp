/*
 * Counts heap allocations per thread by replacing the global operator new and delete of the binary
 * it is linked into. Every form of new ends in one allocate function, which raises a thread-local
 * count while an AllocationCounter is active on that thread; ImGui's allocations are reported
 * separately through note_imgui_allocation. Memory comes from malloc or posix_memalign, so each
 * form of delete is a plain free. When the operators are compiled out the heap count stays at
 * zero, so tests ask allocation_counting_available first.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

// The sanitizers replace operator new with their own, which must stay in place.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORROWTIDE_COUNT_ALLOCATIONS 0
#else
#define MORROWTIDE_COUNT_ALLOCATIONS 1
#endif

namespace morrowtide::testing {
namespace {

// Constant-initialised and trivially destructible, so that reaching it never allocates.
struct ThreadCounts {
  bool on = false;
  AllocationCounts counts;
};
thread_local ThreadCounts this_thread;

}  // namespace

bool allocation_counting_available() {
  return MORROWTIDE_COUNT_ALLOCATIONS != 0;
}

AllocationCounter::AllocationCounter() {
  // The state belongs to the thread, not to the object: a second counter on the same thread would
  // clear the first one's counts here and end its counting when destroyed.
  this_thread.counts = {};
  this_thread.on = true;
}

AllocationCounter::~AllocationCounter() {
  this_thread.on = false;
}

void note_imgui_allocation() {
  if (this_thread.on) ++this_thread.counts.imgui;
}

// Reads the calling thread's state, so call it on the thread that constructed the counter.
AllocationCounts AllocationCounter::counts() const {
  return this_thread.counts;
}

#if MORROWTIDE_COUNT_ALLOCATIONS
namespace {

void* allocate(std::size_t size, std::align_val_t alignment) {
  // Counted once and outside the loop, so retries add nothing and a request that fails in the end
  // still counts.
  if (this_thread.on) ++this_thread.counts.heap;
  // malloc(0) may return null, which would look like exhaustion below, while operator new owes a
  // non-null pointer even for zero bytes.
  if (size == 0) size = 1;
  const auto align = static_cast<std::size_t>(alignment);
  for (;;) {
    void* pointer = nullptr;
    // malloc meets alignments up to the default; wider ones need posix_memalign. That call reports
    // failure by its return value, so null is set by hand and both paths share one test.
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      pointer = std::malloc(size);
    } else if (posix_memalign(&pointer, align, size) != 0) {
      pointer = nullptr;
    }
    if (pointer != nullptr) return pointer;
    // A new-handler may release memory, so the request is tried again after it returns. It may
    // also throw, which leaves the loop.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// The nothrow forms must let no exception out, including whatever a new-handler throws, so
// everything is caught.
void* allocate_or_null(std::size_t size, std::align_val_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::align_val_t kDefault{__STDCPP_DEFAULT_NEW_ALIGNMENT__};

}  // namespace
#endif

}  // namespace morrowtide::testing

#if MORROWTIDE_COUNT_ALLOCATIONS
using morrowtide::testing::allocate;
using morrowtide::testing::allocate_or_null;
using morrowtide::testing::kDefault;

void* operator new(std::size_t size) {
  return allocate(size, kDefault);
}
void* operator new[](std::size_t size) {
  return allocate(size, kDefault);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment);
}

// The size, alignment and nothrow arguments of the other forms are ignored because free needs none
// of them. A null pointer is allowed, and frees are not counted.
void operator delete(void* pointer) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
#endif
