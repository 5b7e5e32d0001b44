#pragma once

#include <memory>

#include "platform/channel.h"
#include "platform/stop_signal.h"
#include "runtime/worker/build_slot.h"
#include "runtime/worker/events.h"
#include "runtime/worker/generations.h"
#include "runtime/worker/running_query.h"
#include "runtime/worker/slots.h"

namespace morrowtide {

// The records read for the type inference of each slice.
inline constexpr uint64_t kInspectionSampleRows = 2048;

// What the thread "morrowtide-io" is handed at start and owns for its whole
// life.
struct IoWorkerContext {
  Receiver<WorkerRequest> requests;
  EventSender events;
  Sender<bool> m4_wake;  // false: the M4 slot holds work; true: stop
  std::shared_ptr<QuerySlot> query_slot;
  std::shared_ptr<BuildSlot> build_slot;
  std::shared_ptr<TablePageSlot> table_page_slot;
  std::shared_ptr<M4Slot> m4_slot;
  std::shared_ptr<GenerationMap> generations;
  std::shared_ptr<ActiveSource> active_source;
  RepaintCallback repaint;
  // The query being run, for the UI to interrupt; none: queries cannot be interrupted.
  std::shared_ptr<RunningQuery> running_query;
  // Raised when the runtime stops: the running build ends at once and its unfinished dataset
  // is removed.
  std::shared_ptr<StopSignal> stop;
};

// Serves the request channel one request at a time: inspections, builds, chart
// queries (handed on to the M4 worker) and Data View pages. Runs until Shutdown
// or until every sender of the request channel is gone, then stops the M4
// worker.
void run_io_worker(IoWorkerContext context);

}  // namespace morrowtide
