#include "platform/heap_settings.h"

#include <malloc.h>

#include <cstddef>

namespace morrowtide {

namespace {
constexpr int kMiB = 1024 * 1024;
}  // namespace

void keep_freed_memory_in_heap() {
#ifdef __GLIBC__
  // Larger blocks than this are still mapped on their own, and unmapped when freed.
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  // Free memory at the top of a heap is handed back only beyond this.
  mallopt(M_TRIM_THRESHOLD, 1024 * kMiB);
  // Each heap grows by this much more than asked; a thread's heap that a large free leaves
  // empty is kept rather than unmapped while the pad would not fit the heap below it.
  mallopt(M_TOP_PAD, 64 * kMiB);
#endif
}

}  // namespace morrowtide
