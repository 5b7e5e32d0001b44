/*
 * Checks the slots in which requests wait for a worker: which pending table pages a new page
 * request displaces, and when queued jobs may be taken after a wake-up was lost. The page tests
 * work on a bare PendingPages, while the wake-up test goes through a QuerySlot and changes its
 * state inside with().
 */
#include "runtime/worker/slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morrowtide {
namespace {

TablePageRequest page(const char* source, uint64_t request_id, int64_t start, int64_t end,
                      uint64_t number, uint64_t size = 256) {
  return TablePageRequest{source, request_id, TablePageRange{start, end, number, size}};
}

// The pending pages as (source, page, request id), in key order.
std::vector<std::tuple<std::string, uint64_t, uint64_t>> contents(const PendingPages& pending) {
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> out;
  for (const auto& [key, request] : pending.jobs) {
    out.emplace_back(key.first, key.second, request.request_id);
  }
  return out;
}

TEST(RuntimeSlots, TablePagesKeepOnlyTheNewestRangePerSource) {
  PendingPages pending;
  // Pages 0, 1 and 2 of source a carry request ids 1, 2 and 3, so a replaced entry shows by its
  // id.
  for (uint64_t p = 0; p < 3; ++p) put_table_page(pending, page("a", p + 1, 0, 100, p));
  put_table_page(pending, page("b", 9, 5, 6, 0));
  ASSERT_EQ(contents(pending).size(), 4u);

  // Same range with another page size: nothing else goes; same page: the newer request wins.
  put_table_page(pending, page("a", 10, 0, 100, 1, 64));
  EXPECT_EQ(contents(pending), (std::vector<std::tuple<std::string, uint64_t, uint64_t>>{
                                   {"a", 0, 1}, {"a", 1, 10}, {"a", 2, 3}, {"b", 0, 9}}));

  struct Case {
    const char* name;
    int64_t start, end;
  };
  for (const Case& c : {Case{"other end", 0, 101}, Case{"other start", 1, 100}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same four entries. Changing either end of the range drops all
    // three pages of a, leaving its new page with id 11, while b keeps its own range.
    PendingPages copy = pending;
    put_table_page(copy, page("a", 11, c.start, c.end, 0));
    EXPECT_EQ(contents(copy), (std::vector<std::tuple<std::string, uint64_t, uint64_t>>{
                                  {"a", 0, 11}, {"b", 0, 9}}));
  }
}

TEST(RuntimeSlots, TakingJobsEmptiesTheSlotAndClearsALostWake) {
  QuerySlot slot("query slot mutex");
  slot.with([](auto& pending) {
    pending.jobs["a"] = QueryRequest{"a", 1, {}};
    pending.wake_lost = false;
  });
  EXPECT_TRUE(take_jobs_of_lost_wake(slot).empty());  // a wake-up is queued for it
  slot.with([](auto& pending) { pending.wake_lost = true; });
  // The one job is still here, which shows that the refused call above left it in the slot.
  EXPECT_EQ(take_jobs_of_lost_wake(slot).size(), 1u);
  EXPECT_TRUE(take_jobs(slot).empty());
  EXPECT_FALSE(slot.with([](auto& pending) { return pending.wake_lost; }));
}

}  // namespace
}  // namespace morrowtide
