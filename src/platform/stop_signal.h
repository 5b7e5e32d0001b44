#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/still_wanted.h"

namespace morrowtide {

// Raised once, from any thread, when the work in progress is to end at once (the program is
// closing). Long steps ask raised() between their pieces; a step that waits inside a library
// registers an action that makes the library give up (DuckDB's interrupt), which raise()
// runs on the raising thread.
class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the signal and runs every registered action once; later calls do nothing.
  void raise();
  bool raised() const { return raised_.load(); }

  // Registered while it lives; its destruction waits for a raise() that is running the
  // action, so the action never outlives what it refers to.
  class Action {
   public:
    Action() = default;
    Action(StopSignal* signal, uint64_t id) : signal_(signal), id_(id) {}
    Action(Action&& other) noexcept;
    Action& operator=(Action&& other) noexcept;
    ~Action();

   private:
    StopSignal* signal_ = nullptr;
    uint64_t id_ = 0;
  };
  // Registers `action`; it runs at once when the signal is already raised.
  [[nodiscard]] Action on_raise(std::function<void()> action);

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;  // "stop signal mutex": the actions and the raising
  std::map<uint64_t, std::function<void()>> actions_;
  uint64_t next_id_ = 1;
};

// The check of long steps: true until `signal` (which may be null) is raised. The signal must
// outlive the check.
inline StillWanted until_raised(const StopSignal* signal) {
  if (signal == nullptr) return {};
  return [signal] { return !signal->raised(); };
}

}  // namespace morrowtide
