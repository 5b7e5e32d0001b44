#include "platform/heap_settings.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/duckdb.h"

namespace morrowtide {
namespace {

constexpr size_t kBlock = 16 * 1024 * 1024;

// The share of the whole pages inside [begin, begin + bytes) that are resident; `begin` is an
// address, which may have been freed.
double resident_share(uintptr_t begin, size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t end = (begin + bytes) / page * page;
  std::vector<unsigned char> pages((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) return -1.0;
  size_t resident = 0;
  for (unsigned char p : pages) resident += p & 1;
  return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// Memory that a query freed stays resident for the next query, whatever asks the C heap to
// trim meanwhile.
TEST(KeepFreedMemoryInHeap, TrimsLeaveTheFreedMemoryResident) {
  struct Case {
    const char* what;
    std::function<void()> trim;
  };
  const std::vector<Case> cases = {
      {"malloc_trim(0)", [] { malloc_trim(0); }},
      {"a DuckDB database opened and closed",
       [] {
         // DuckDB trims at most every 100 ms; an earlier database must not hide this one's.
         std::this_thread::sleep_for(std::chrono::milliseconds(150));
         DuckDatabase database = DuckDatabase::open_in_memory().value();
         DuckConnection connection = DuckConnection::connect(database).value();
       }},
  };
  keep_freed_memory_in_heap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The small block after the large one keeps it off the top of the heap.
    auto* block = static_cast<volatile char*>(std::malloc(kBlock));
    void* guard = std::malloc(64);
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < kBlock; i += 4096) block[i] = 1;
    const auto freed = reinterpret_cast<uintptr_t>(block);
    std::free(const_cast<char*>(block));
    c.trim();
    EXPECT_GT(resident_share(freed, kBlock), 0.9);
    std::free(guard);
  }
}

}  // namespace
}  // namespace morrowtide
