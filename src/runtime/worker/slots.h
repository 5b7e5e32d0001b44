#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/query/requests.h"
#include "runtime/worker/named_mutex.h"
#include "runtime/worker/events.h"

namespace morrowtide {

// The messages of the request channel from the UI to the I/O worker. An inspection carries
// its work; the wake-ups only say that their slot holds work.
struct WorkerRequest {
  struct Inspect {
    std::string source_id;
    std::vector<std::filesystem::path> paths;  // in the order chosen
  };
  struct BuildWake {};
  struct QueryWake {};
  struct TablePageWake {};
  struct Shutdown {};

  using Variant = std::variant<Inspect, BuildWake, QueryWake, TablePageWake, Shutdown>;
  Variant value;
};

inline constexpr size_t kRequestChannelCapacity = 4;

struct QueryRequest {
  std::string source_id;
  uint64_t generation = 0;
  ViewportRequest view;
};

struct TablePageRequest {
  std::string source_id;
  uint64_t request_id = 0;  // returned unchanged in the answer
  TablePageRange range;
};

// A chart query's result handed from the I/O worker to the M4 worker.
struct M4Job {
  std::string source_id;
  uint64_t generation = 0;
  ViewportRequest view;
  std::shared_ptr<const ViewportResult> result;  // the object QueryDone carries
  double query_ms = 0.0;                         // 0 on a buffer hit
  bool buffer_hit = false;
};

// The jobs of one request slot: the newest per key. `wake_lost` is set while a job may sit
// in the slot without a wake-up for it in the request channel (the channel was full when it
// was put in); the I/O worker then drains the slot on its own after the request it serves.
template <class Key, class Job>
struct PendingJobs {
  std::map<Key, Job> jobs;
  bool wake_lost = false;
};

using TablePageKey = std::pair<std::string, uint64_t>;  // source id, page

using PendingPages = PendingJobs<TablePageKey, TablePageRequest>;

using QuerySlot = Guarded<PendingJobs<std::string, QueryRequest>>;
using TablePageSlot = Guarded<PendingPages>;
using M4Slot = Guarded<std::map<std::string, M4Job>>;

// Puts a page request in under its source and page, replacing the request for that page and
// dropping the source's pending pages of any other range (other start or end; the page size
// is not compared). Pages of other sources stay.
void put_table_page(PendingPages& pending, TablePageRequest request);

// Moves every job out of a slot, leaving it empty.
template <class Slot>
auto take_jobs(Slot& slot) {
  return slot.with([](auto& pending) {
    pending.wake_lost = false;
    return std::exchange(pending.jobs, {});
  });
}

// Like take_jobs, but only when the slot's wake-up was lost; otherwise takes nothing.
template <class Slot>
auto take_jobs_of_lost_wake(Slot& slot) {
  return slot.with([](auto& pending) {
    if (!pending.wake_lost) return decltype(pending.jobs){};
    pending.wake_lost = false;
    return std::exchange(pending.jobs, {});
  });
}

}  // namespace morrowtide
