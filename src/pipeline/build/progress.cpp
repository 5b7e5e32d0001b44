#include "pipeline/build/progress.h"

#include <utility>

namespace morrowtide {

BuildProgressReporter::BuildProgressReporter(CurrencyTest is_current, EventSender send,
                                             StopSignal* stop)
    : is_current_(std::move(is_current)), send_(std::move(send)), stop_(stop) {}

bool BuildProgressReporter::progress(float value) {
  if (!is_current_()) return false;
  if (value >= 0.99f || value - last_sent_ >= 0.01f) {
    last_sent_ = value;
    send_(value);
  }
  return true;
}

bool BuildProgressReporter::report(float read_fraction) {
  // Two separately rounded 32-bit steps; the build is compiled without contraction into FMA.
  const float scaled = read_fraction * 0.9f;
  return progress(scaled + 0.05f);
}

}  // namespace morrowtide
