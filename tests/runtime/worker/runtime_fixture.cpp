/*
 * Writes CSV sources to disk, describes them with a matching schema and build request, and polls a
 * worker's event channel under a deadline. The header text, the schema and the X index must change
 * together: column 0 is time_ms in all three.
 */
#include "runtime/worker/runtime_fixture.h"

#include <fmt/format.h>

#include <thread>

#include "test_support.h"

namespace morrowtide::testing {

std::vector<std::filesystem::path> write_source(const std::filesystem::path& dir,
                                                const std::string& name, int slices,
                                                uint64_t rows_per_slice) {
  std::vector<std::filesystem::path> paths;
  // Runs on across slices so that time never restarts: with 1000 rows per slice, the second file
  // begins at row 1000, which is 1700000010000.
  uint64_t row = 0;
  for (int s = 0; s < slices; ++s) {
    std::string text = "time_ms,value,count\n";
    text.reserve(rows_per_slice * 40);
    for (uint64_t i = 0; i < rows_per_slice; ++i, ++row) {
      // Values depend on the row number alone, so every run writes the same text: row 2 gives
      // 838.25 (15838 % 1000) and count 2.
      fmt::format_to(std::back_inserter(text), "{},{}.25,{}\n",
                     1700000000000 + static_cast<int64_t>(row) * 10, (row * 7919) % 1000, row % 97);
    }
    paths.push_back(dir / fmt::format("{}-{}.csv", name, s));
    write_file(paths.back(), text);
  }
  return paths;
}

SchemaRef source_schema() {
  return std::make_shared<const Schema>(Schema{{{"time_ms", DataType::Int64, true},
                                                {"value", DataType::Float64, true},
                                                {"count", DataType::Int64, true}}});
}

BuildRequest build_request(std::vector<std::filesystem::path> paths,
                           std::filesystem::path datasets_dir, uint64_t csv_batch_rows) {
  BuildRequest request;
  request.source_paths = std::move(paths);
  request.datasets_dir = std::move(datasets_dir);
  request.schema = source_schema();
  request.x_column_index = 0;
  request.csv_batch_rows = csv_batch_rows;
  return request;
}

std::optional<WorkerEvent> EventWaiter::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<WorkerEvent> event;
  while (true) {
    const TryRecv got = events_.try_recv(event);
    if (got == TryRecv::Received) {
      // Kept before returning, so events that next_of skips can still be counted afterwards.
      seen.push_back(*event);
      return event;
    }
    // Tested after the receive, so even a zero limit polls once; a disconnected channel ends the
    // wait without using up the limit.
    if (got == TryRecv::Disconnected || std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace morrowtide::testing
