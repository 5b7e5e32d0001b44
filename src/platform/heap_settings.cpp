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

#ifdef __GLIBC__
// DuckDB calls malloc_trim(0) whenever a database opens or closes and whenever one of its
// threads goes idle (at most every 100 ms). The call walks every arena of the C heap under the
// arena's lock and hands each free page back with an madvise call of its own: it undoes the
// heap that keep_freed_memory_in_heap keeps, stalls every thread that allocates meanwhile (the
// UI thread too) and makes the next build fault its memory in again; after a large build a
// single call took up to 0.4 s. This program leaves its heap alone: the definition here takes
// the C library's place for the whole process.
extern "C" int malloc_trim(size_t) {
  return 0;
}
#endif
