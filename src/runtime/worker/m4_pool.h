#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "pipeline/m4/m4.h"
#include "platform/channel.h"

namespace morrowtide {

// The lanes of the M4 pool on this machine: one per hardware thread, at most four (the calling
// thread is one of them).
size_t default_m4_lanes();

// A few threads of the M4 worker's own that reduce the series of one large result side by side.
// The threads start with the pool and are stopped and joined when it is destroyed; none is
// started per job. Each lane keeps its M4Workspace from job to job: lane 0 is the thread that
// calls run, the others are the pool's threads ("morrowtide-m4-1" ...).
class M4Pool {
 public:
  using Task = std::function<void(size_t index, M4Workspace& workspace)>;

  // `lanes` counts the calling thread: 0 and 1 start no thread. A thread the system cannot
  // create leaves the pool with the lanes started before it.
  explicit M4Pool(size_t lanes);
  ~M4Pool();
  M4Pool(const M4Pool&) = delete;
  M4Pool& operator=(const M4Pool&) = delete;

  size_t lanes() const { return helpers_.size() + 1; }

  // Runs task(i, workspace) once for every i below `count`, spread over the lanes, and returns
  // when every task has ended. Only the pool's owner calls it. When tasks throw, the first
  // exception is rethrown here once all tasks have ended.
  void run(size_t count, const Task& task);
  // Runs every task on the calling thread, with lane 0's workspace.
  void run_here(size_t count, const Task& task);

 private:
  struct Batch;
  struct Helper {
    Sender<Batch*> work;
    std::thread thread;
  };

  static void serve(Batch& batch, M4Workspace& workspace);

  M4Workspace workspace_;  // lane 0's
  std::vector<Helper> helpers_;
  Sender<std::exception_ptr> done_tx_;  // copied into each helper thread
  Receiver<std::exception_ptr> done_rx_;
};

}  // namespace morrowtide
