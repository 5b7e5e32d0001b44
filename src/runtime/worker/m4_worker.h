#pragma once

#include <memory>

#include "platform/channel.h"
#include "runtime/worker/events.h"
#include "runtime/worker/generations.h"
#include "runtime/worker/m4_pool.h"
#include "runtime/worker/slots.h"

namespace morrowtide {

// What the thread "morrowtide-m4" is handed at start and owns for its whole
// life.
struct M4WorkerContext {
  Receiver<bool> wake;  // false: the M4 slot holds work; true: stop
  std::shared_ptr<M4Slot> m4_slot;
  std::shared_ptr<GenerationMap> generations;
  EventSender events;
  RepaintCallback repaint;
  // The threads that reduce large results beside the worker, joined when the worker ends;
  // without them the worker reduces every series itself.
  std::unique_ptr<M4Pool> pool;
};

// The points of a result from which the M4 worker reduces its series side by side on the pool:
// below them, waking the pool's threads costs about as much as it saves.
inline constexpr uint64_t kParallelM4Points = 262'144;

// Reduces every chart result put into the M4 slot to the requested view and
// sends M4Done while its generation is still the latest. Runs until it receives
// true or its wake channel is closed and empty.
void run_m4_worker(M4WorkerContext context);

// Reduces every series of `input` to the view with the view's bucket budget, as the charts
// draw them: on the pool's lanes side by side when the result holds at least kParallelM4Points
// points, else on the calling thread. The same series either way.
std::vector<M4Series> reduce_series(M4Pool& pool, const ViewportResult& input,
                                    const ViewportRequest& view);

// Reduces one job and sends M4Done, unless its generation went stale meanwhile.
void serve_m4_job(M4WorkerContext& context, M4Pool& pool, const M4Job& job);

}  // namespace morrowtide
