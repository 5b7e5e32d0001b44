#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/cache/build_request.h"
#include "platform/channel.h"
#include "runtime/worker/events.h"

namespace morrowtide::testing {

// Writes a source of `slices` CSV files of `rows_per_slice` rows each into `dir`: columns
// "time_ms" (X, Unix milliseconds, one row every 10 ms across all slices), "value" (a
// float) and "count" (an integer). Returns the paths in order.
std::vector<std::filesystem::path> write_source(const std::filesystem::path& dir,
                                                const std::string& name, int slices,
                                                uint64_t rows_per_slice);

// The schema the inspection gives the slices of write_source.
SchemaRef source_schema();

// A request that builds `paths` into `datasets_dir` with X in column 0.
BuildRequest build_request(std::vector<std::filesystem::path> paths,
                           std::filesystem::path datasets_dir, uint64_t csv_batch_rows = 65536);

// Receives events with a time limit, keeping every event it has seen in `seen`.
class EventWaiter {
 public:
  explicit EventWaiter(Receiver<WorkerEvent>& events) : events_(events) {}

  // The next event, or nothing when none arrived within `limit`.
  std::optional<WorkerEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Skips events until one of type T arrives; nothing when none does within `limit`.
  template <class T>
  std::optional<T> next_of(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<WorkerEvent> event = next(left);
      if (!event) return std::nullopt;
      if (const T* found = std::get_if<T>(&event->value)) return *found;
    }
  }

  std::vector<WorkerEvent> seen;

 private:
  Receiver<WorkerEvent>& events_;
};

}  // namespace morrowtide::testing
