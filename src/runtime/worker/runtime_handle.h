#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/cache/build_request.h"
#include "platform/channel.h"
#include "platform/error.h"
#include "platform/stop_signal.h"
#include "runtime/worker/build_slot.h"
#include "runtime/worker/events.h"
#include "runtime/worker/generations.h"
#include "runtime/worker/running_query.h"
#include "runtime/worker/slots.h"

namespace morrowtide {

// The UI thread's side of the background runtime: it hands work to the I/O
// worker through latest-wins slots and wake-ups, and receives the workers'
// events. Dropping it stops both worker threads and waits for them.
class RuntimeHandle {
 public:
  // Creates the channels and the shared state and starts "morrowtide-m4", then
  // "morrowtide-io". Failing to create either thread is fatal.
  static RuntimeHandle start(RepaintCallback repaint);

  RuntimeHandle(RuntimeHandle&& other) noexcept = default;
  RuntimeHandle& operator=(RuntimeHandle&& other) noexcept;
  ~RuntimeHandle();

  // Makes the source active, empties the build, query and table-page slots,
  // forgets the source's generation, interrupts a running query and sends
  // Inspect, waiting while the request channel is full. Fails with "I/O worker stopped" when the
  // I/O worker has ended.
  Status start_inspection(const std::string& source_id, std::vector<std::filesystem::path> paths);
  // Records the generation, puts the job into the build slot (replacing the
  // source's older one), interrupts a running query of the source and wakes the
  // I/O worker without waiting. Fails with
  // "I/O worker stopped" when the I/O worker has ended; the job stays in the
  // slot.
  Status submit_build(const std::string& source_id, uint64_t generation, BuildRequest request);
  // Records the generation, puts the view into the query slot and interrupts a
  // running chart query of the source that it supersedes; never fails.
  void submit_query(const std::string& source_id, uint64_t generation, const ViewportRequest& view);
  // Puts the page into the table-page slot, dropping the source's pending pages
  // of any other range and interrupting a running one; never fails.
  void submit_table_page(const std::string& source_id, uint64_t request_id,
                         const TablePageRange& range);

  // The events of both workers, drained by the UI thread without waiting.
  Receiver<WorkerEvent>& event_rx() { return event_rx_; }

 private:
  RuntimeHandle() = default;
  // Puts the job's wake-up on the request channel, marking the slot while none
  // is queued.
  template <class Slot>
  TrySend wake(Slot& slot, WorkerRequest request);
  void stop();

  Sender<WorkerRequest> request_tx_;
  Receiver<WorkerEvent> event_rx_;
  std::shared_ptr<QuerySlot> query_slot_;
  std::shared_ptr<BuildSlot> build_slot_;
  std::shared_ptr<TablePageSlot> table_page_slot_;
  std::shared_ptr<GenerationMap> generations_;
  std::shared_ptr<ActiveSource> active_source_;
  std::shared_ptr<RunningQuery> running_query_;
  std::shared_ptr<StopSignal> stop_signal_;
  std::thread io_thread_;
  std::thread m4_thread_;
};

}  // namespace morrowtide
