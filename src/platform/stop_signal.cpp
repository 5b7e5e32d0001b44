/*
 * Runs registered actions when the signal is first raised, or at registration if it was raised
 * already. One mutex orders raising, registering and removal, so no action is missed or run twice.
 */
#include "platform/stop_signal.h"

#include <utility>

namespace morrowtide {

void StopSignal::raise() {
  std::lock_guard lock(mutex_);
  if (raised_.exchange(true)) return;
  for (auto& [id, action] : actions_) action();
}

StopSignal::Action StopSignal::on_raise(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (raised_.load()) action();
  const uint64_t id = next_id_++;
  actions_.emplace(id, std::move(action));
  return Action(this, id);
}

StopSignal::Action::Action(Action&& other) noexcept
    : signal_(std::exchange(other.signal_, nullptr)), id_(other.id_) {}

StopSignal::Action& StopSignal::Action::operator=(Action&& other) noexcept {
  if (this != &other) {
    Action old(std::move(*this));
    signal_ = std::exchange(other.signal_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

// Takes the mutex that raise() holds while running actions, so once an Action is destroyed its
// action is neither running nor run later.
StopSignal::Action::~Action() {
  if (signal_ == nullptr) return;
  std::lock_guard lock(signal_->mutex_);
  signal_->actions_.erase(id_);
}

}  // namespace morrowtide
