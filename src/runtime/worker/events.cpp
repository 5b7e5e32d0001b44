/*
 * Hands worker results to the UI thread, queuing each event before the repaint that announces it.
 */
#include "runtime/worker/events.h"

#include <utility>

namespace morrowtide {

void emit_event(EventSender& events, const RepaintCallback& repaint, WorkerEvent event) {
  if (!events.send(std::move(event))) return;
  // The pointer is tested before the function it holds, because calling an empty std::function
  // throws.
  if (repaint && *repaint) (*repaint)();
}

void send_error_event(EventSender& events, const RepaintCallback& repaint, std::string source_id,
                      std::optional<uint64_t> generation, Error error, FailureKind kind) {
  emit_event(
      events, repaint,
      WorkerEvent{WorkerEvent::Failed{generation, error.to_string(), std::move(source_id), kind}});
}

}  // namespace morrowtide
