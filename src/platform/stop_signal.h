#pragma once

#include <atomic>

#include "platform/still_wanted.h"

namespace morrowtide {

// Raised once, from any thread, when the work in progress is to end at once (the program is
// closing). Long steps ask raised() between their pieces, each piece short.
class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise() { raised_.store(true); }
  bool raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

// The check of long steps: true until `signal` (which may be null) is raised. The signal must
// outlive the check.
inline StillWanted until_raised(const StopSignal* signal) {
  if (signal == nullptr) return {};
  return [signal] { return !signal->raised(); };
}

}  // namespace morrowtide
