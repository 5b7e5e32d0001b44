#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morrowtide {

enum class TrySend { Sent, Full, Disconnected };
enum class TryRecv { Received, Empty, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::condition_variable sender_blocked;
  std::deque<T> queue;
  size_t capacity;
  size_t senders = 1;
  size_t blocked_senders = 0;  // senders waiting for room
  bool receiver_alive = true;
};

}  // namespace detail

// The sending end of a multi-producer, single-consumer queue. Copies share the channel;
// the channel disconnects for the receiver once every sender is gone.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) { add_sender(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      add_sender();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Waits while a bounded channel is full. False when the receiver is gone; the value is dropped.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    const auto has_room = [&] {
      return !state_->receiver_alive || state_->queue.size() < state_->capacity;
    };
    if (!has_room()) {
      ++state_->blocked_senders;
      state_->sender_blocked.notify_all();
      state_->not_full.wait(lock, has_room);
      --state_->blocked_senders;
    }
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return true;
  }

  // Never waits; a full or disconnected channel drops the value.
  TrySend try_send(T value) {
    if (!state_) return TrySend::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return TrySend::Disconnected;
    if (state_->queue.size() >= state_->capacity) return TrySend::Full;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return TrySend::Sent;
  }

 private:
  void add_sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end. Queued values are still delivered after the last sender is gone;
// only an empty channel without senders reports disconnection.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Waits for the next value; nothing once the channel is empty and every sender is gone.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop(lock);
  }

  // Waits, at most `limit`, until a sender waits for room in the full channel; false when
  // none did. For tests that check what a blocked sender has not done yet.
  bool wait_for_blocked_sender(std::chrono::milliseconds limit) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    return state_->sender_blocked.wait_for(lock, limit,
                                           [&] { return state_->blocked_senders > 0; });
  }

  // Never waits. Received stores the value in `out`.
  TryRecv try_recv(std::optional<T>& out) {
    if (!state_) return TryRecv::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return state_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty;
    }
    out = pop(lock);
    return TryRecv::Received;
  }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return value;
  }
  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->not_full.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  return bounded_channel<T>(std::numeric_limits<size_t>::max());
}

}  // namespace morrowtide
