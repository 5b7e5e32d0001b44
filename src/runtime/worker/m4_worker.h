#pragma once

#include <memory>

#include "platform/channel.h"
#include "runtime/worker/events.h"
#include "runtime/worker/generations.h"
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
};

// Reduces every chart result put into the M4 slot to the requested view and
// sends M4Done while its generation is still the latest. Runs until it receives
// true or its wake channel is closed and empty.
void run_m4_worker(M4WorkerContext context);

// Reduces one job and sends M4Done, unless its generation went stale meanwhile.
void serve_m4_job(M4WorkerContext& context, const M4Job& job);

}  // namespace morrowtide
