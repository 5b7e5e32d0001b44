#include "runtime/worker/runtime_handle.h"

#include <pthread.h>

#include <functional>
#include <system_error>
#include <utility>

#include "observability/observability.h"
#include "platform/heap_settings.h"
#include "runtime/worker/io_worker.h"
#include "runtime/worker/m4_worker.h"

namespace morrowtide {
namespace {

constexpr char kStoppedText[] = "I/O worker stopped";

// Starts a named thread whose body's failures go to the fatal-error path
// instead of silently ending the thread. A thread the system cannot create is
// fatal for the caller.
std::thread spawn_named(const char* name, std::string_view failure, std::function<void()> body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      run_thread_body(body);
    });
    // Named by both sides, so that the name is in place when start returns.
    pthread_setname_np(thread.native_handle(), name);
    return thread;
  } catch (const std::system_error& e) {
    panic(Error::os(e.code()).context(std::string(failure)).to_string());
  }
}

// The thread entries: each runs its worker with everything it was handed.
void m4_worker_main(std::shared_ptr<M4WorkerContext> context) {
  run_m4_worker(std::move(*context));
}

void io_worker_main(std::shared_ptr<IoWorkerContext> context) {
  run_io_worker(std::move(*context));
}

}  // namespace

RuntimeHandle RuntimeHandle::start(RepaintCallback repaint) {
  keep_freed_memory_in_heap();
  RuntimeHandle handle;
  auto [request_tx, request_rx] = bounded_channel<WorkerRequest>(kRequestChannelCapacity);
  auto [event_tx, event_rx] = unbounded_channel<WorkerEvent>();
  auto [m4_wake_tx, m4_wake_rx] = bounded_channel<bool>(1);

  handle.query_slot_ = std::make_shared<QuerySlot>("query slot mutex");
  handle.build_slot_ = std::make_shared<BuildSlot>("build slot mutex");
  handle.table_page_slot_ = std::make_shared<TablePageSlot>("table page slot mutex");
  auto m4_slot = std::make_shared<M4Slot>("M4 slot mutex");
  handle.generations_ = make_generation_map();
  handle.active_source_ = make_active_source();
  handle.running_query_ = make_running_query();
  handle.stop_signal_ = std::make_shared<StopSignal>();

  // std::function needs a copyable callable, so the move-only channel ends
  // travel in a shared record that the thread empties as it starts. The M4
  // pool's threads start here, named before start returns; the M4 worker owns
  // them and joins them as it ends.
  auto m4_context = std::make_shared<M4WorkerContext>(
      M4WorkerContext{std::move(m4_wake_rx), m4_slot, handle.generations_, event_tx, repaint,
                      std::make_unique<M4Pool>(default_m4_lanes())});
  handle.m4_thread_ =
      spawn_named("morrowtide-m4", "spawn M4 worker", [m4_context] { m4_worker_main(m4_context); });

  auto io_context = std::make_shared<IoWorkerContext>(IoWorkerContext{
      std::move(request_rx), std::move(event_tx), std::move(m4_wake_tx), handle.query_slot_,
      handle.build_slot_, handle.table_page_slot_, std::move(m4_slot), handle.generations_,
      handle.active_source_, std::move(repaint), handle.running_query_, handle.stop_signal_});
  handle.io_thread_ = spawn_named("morrowtide-io", "spawn I/O worker",
                                  [io_context] { io_worker_main(io_context); });

  handle.request_tx_ = std::move(request_tx);
  handle.event_rx_ = std::move(event_rx);
  return handle;
}

RuntimeHandle& RuntimeHandle::operator=(RuntimeHandle&& other) noexcept {
  if (this != &other) {
    stop();
    request_tx_ = std::move(other.request_tx_);
    event_rx_ = std::move(other.event_rx_);
    query_slot_ = std::move(other.query_slot_);
    build_slot_ = std::move(other.build_slot_);
    table_page_slot_ = std::move(other.table_page_slot_);
    generations_ = std::move(other.generations_);
    active_source_ = std::move(other.active_source_);
    running_query_ = std::move(other.running_query_);
    stop_signal_ = std::move(other.stop_signal_);
    io_thread_ = std::move(other.io_thread_);
    m4_thread_ = std::move(other.m4_thread_);
  }
  return *this;
}

RuntimeHandle::~RuntimeHandle() {
  stop();
}

// A running build ends at once: the stop signal reaches every long step of it, and
// its unfinished dataset is removed, so the join below waits for a Parquet page or a
// few rows rather than for the whole build; a running query is interrupted.
void RuntimeHandle::stop() {
  if (request_tx_) {
    stop_signal_->raise();
    active_source_->with([](ActiveSourceState& state) { state.stopping = true; });
    interrupt_any_query(*running_query_);
    request_tx_.send(WorkerRequest{WorkerRequest::Shutdown{}});
  }
  if (io_thread_.joinable()) io_thread_.join();
  if (m4_thread_.joinable()) m4_thread_.join();
}

Status RuntimeHandle::start_inspection(const std::string& source_id,
                                       std::vector<std::filesystem::path> paths) {
  active_source_->with([&](ActiveSourceState& state) { state.source_id = source_id; });
  build_slot_->with([](auto& pending) { pending.jobs.clear(); });
  query_slot_->with([](auto& pending) { pending.jobs.clear(); });
  table_page_slot_->with([](auto& pending) { pending.jobs.clear(); });
  generations_->with([&](auto& map) { map.erase(source_id); });
  interrupt_any_query(*running_query_);
  if (!request_tx_.send(WorkerRequest{WorkerRequest::Inspect{source_id, std::move(paths)}})) {
    return fail(kStoppedText);
  }
  return {};
}

template <class Slot>
TrySend RuntimeHandle::wake(Slot& slot, WorkerRequest request) {
  const TrySend sent = request_tx_.try_send(std::move(request));
  // The wake-up just queued drains everything in the slot, lost wake-ups' jobs
  // included.
  if (sent == TrySend::Sent) slot.with([](auto& pending) { pending.wake_lost = false; });
  return sent;
}

Status RuntimeHandle::submit_build(const std::string& source_id, uint64_t generation,
                                   BuildRequest request) {
  set_generation(*generations_, source_id, generation);
  build_slot_->with([&](auto& pending) {
    pending.jobs.insert_or_assign(source_id, BuildJob{source_id, std::move(request), generation});
    pending.wake_lost = true;
  });
  interrupt_query_of_source(*running_query_, source_id);
  if (wake(*build_slot_, WorkerRequest{WorkerRequest::BuildWake{}}) == TrySend::Disconnected) {
    return fail(kStoppedText);
  }
  return {};
}

void RuntimeHandle::submit_query(const std::string& source_id, uint64_t generation,
                                 const ViewportRequest& view) {
  set_generation(*generations_, source_id, generation);
  query_slot_->with([&](auto& pending) {
    pending.jobs.insert_or_assign(source_id, QueryRequest{source_id, generation, view});
    pending.wake_lost = true;
  });
  interrupt_older_chart_query(*running_query_, source_id, generation);
  wake(*query_slot_, WorkerRequest{WorkerRequest::QueryWake{}});
}

void RuntimeHandle::submit_table_page(const std::string& source_id, uint64_t request_id,
                                      const TablePageRange& range) {
  table_page_slot_->with([&](PendingPages& pending) {
    put_table_page(pending, TablePageRequest{source_id, request_id, range});
    pending.wake_lost = true;
  });
  interrupt_page_of_other_range(*running_query_, source_id, range.start_ms, range.end_ms);
  wake(*table_page_slot_, WorkerRequest{WorkerRequest::TablePageWake{}});
}

}  // namespace morrowtide
