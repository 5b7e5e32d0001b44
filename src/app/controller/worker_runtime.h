#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/cache/build_request.h"
#include "pipeline/query/requests.h"
#include "platform/error.h"
#include "runtime/worker/events.h"

namespace morrowtide {

// The operations of the background runtime that the controller and the application object
// use. The real runtime is the RuntimeHandle (start_worker_runtime); tests may put a fake in
// its place.
class WorkerRuntime {
 public:
  virtual ~WorkerRuntime() = default;
  virtual Status start_inspection(const std::string& source_id,
                                  std::vector<std::filesystem::path> paths) = 0;
  virtual Status submit_build(const std::string& source_id, uint64_t generation,
                              BuildRequest request) = 0;
  virtual void submit_query(const std::string& source_id, uint64_t generation,
                            const ViewportRequest& view) = 0;
  virtual void submit_table_page(const std::string& source_id, uint64_t request_id,
                                 const TablePageRange& range) = 0;
  // The next waiting worker event; nothing when none waits or both workers are gone.
  // Never blocks.
  virtual std::optional<WorkerEvent> try_recv_event() = 0;
};

// Starts the real background runtime (RuntimeHandle::start) with the repaint callback.
// Dropping the result stops and joins both workers.
std::unique_ptr<WorkerRuntime> start_worker_runtime(RepaintCallback repaint);

}  // namespace morrowtide
