#include "runtime/worker/m4_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace morrowtide {

namespace {
constexpr size_t kMaxLanes = 4;
}  // namespace

size_t default_m4_lanes() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxLanes);
}

// One call of run: the tasks are taken by index, each by the first lane to reach it.
struct M4Pool::Batch {
  const Task* task;
  size_t count;
  std::atomic<size_t> next{0};
};

void M4Pool::serve(Batch& batch, M4Workspace& workspace) {
  for (size_t i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1)) {
    (*batch.task)(i, workspace);
  }
}

M4Pool::M4Pool(size_t lanes) {
  auto [done_tx, done_rx] = unbounded_channel<std::exception_ptr>();
  done_tx_ = std::move(done_tx);
  done_rx_ = std::move(done_rx);
  for (size_t lane = 1; lane < lanes; ++lane) {
    auto [work_tx, work_rx] = bounded_channel<Batch*>(1);
    try {
      std::thread thread([work = std::move(work_rx), done = done_tx_]() mutable {
        M4Workspace workspace;
        while (std::optional<Batch*> batch = work.recv()) {
          std::exception_ptr failure;
          try {
            serve(**batch, workspace);
          } catch (...) {
            failure = std::current_exception();
          }
          done.send(failure);
        }
      });
      const std::string name = "morrowtide-m4-" + std::to_string(lane);
      pthread_setname_np(thread.native_handle(), name.c_str());
      helpers_.push_back(Helper{std::move(work_tx), std::move(thread)});
    } catch (const std::system_error&) {
      break;
    }
  }
}

M4Pool::~M4Pool() {
  // A closed work channel ends its thread once the thread has taken what was sent before.
  for (Helper& helper : helpers_) {
    { Sender<Batch*> closed = std::move(helper.work); }
    helper.thread.join();
  }
}

void M4Pool::run(size_t count, const Task& task) {
  Batch batch{&task, count};
  const size_t woken = std::min(helpers_.size(), count > 0 ? count - 1 : 0);
  for (size_t i = 0; i < woken; ++i) helpers_[i].work.send(&batch);
  std::exception_ptr failure;
  try {
    serve(batch, workspace_);
  } catch (...) {
    failure = std::current_exception();
  }
  // The batch lives on this stack: every woken helper must be done with it before return.
  for (size_t i = 0; i < woken; ++i) {
    std::optional<std::exception_ptr> helper_failure = done_rx_.recv();
    if (!failure && helper_failure && *helper_failure) failure = *helper_failure;
  }
  if (failure) std::rethrow_exception(failure);
}

void M4Pool::run_here(size_t count, const Task& task) {
  for (size_t i = 0; i < count; ++i) task(i, workspace_);
}

}  // namespace morrowtide
