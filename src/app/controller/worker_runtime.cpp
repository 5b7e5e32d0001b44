/*
 * Adapts the handle of the background workers to the interface that the controller holds. Requests
 * pass straight through to the handle, while events are fetched one at a time by polling. The
 * adapter adds no state, locking or checks of its own, so the order of work and its failures are
 * those of the handle.
 */
#include "app/controller/worker_runtime.h"

#include <utility>

#include "runtime/worker/runtime_handle.h"

namespace morrowtide {
namespace {

// The real runtime behind the interface; dropping it drops the handle, which stops and
// joins both workers.
class RuntimeHandleRuntime final : public WorkerRuntime {
 public:
  explicit RuntimeHandleRuntime(RuntimeHandle handle) : handle_(std::move(handle)) {}

  Status start_inspection(const std::string& source_id,
                          std::vector<std::filesystem::path> paths) override {
    return handle_.start_inspection(source_id, std::move(paths));
  }
  Status submit_build(const std::string& source_id, uint64_t generation,
                      BuildRequest request) override {
    return handle_.submit_build(source_id, generation, std::move(request));
  }
  void submit_query(const std::string& source_id, uint64_t generation,
                    const ViewportRequest& view) override {
    // Nothing is returned here, so a caller learns the outcome only from later events.
    handle_.submit_query(source_id, generation, view);
  }
  void submit_table_page(const std::string& source_id, uint64_t request_id,
                         const TablePageRange& range) override {
    handle_.submit_table_page(source_id, request_id, range);
  }
  std::optional<WorkerEvent> try_recv_event() override {
    std::optional<WorkerEvent> event;
    // The event is written into the local optional, which stays empty when none was received.
    handle_.event_rx().try_recv(event);
    return event;
  }

 private:
  RuntimeHandle handle_;
};

}  // namespace

std::unique_ptr<WorkerRuntime> start_worker_runtime(RepaintCallback repaint) {
  return std::make_unique<RuntimeHandleRuntime>(RuntimeHandle::start(std::move(repaint)));
}

}  // namespace morrowtide
