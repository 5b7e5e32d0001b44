#pragma once

#include <mutex>
#include <string_view>
#include <utility>

namespace morrowtide {

// A mutex with a name that remembers whether a thread failed while holding it. A poisoned
// mutex is fatal for the next thread that takes it, with the mutex's name as the failure
// text: the data behind it may have been left half changed.
class NamedMutex {
 public:
  explicit NamedMutex(std::string_view name) : name_(name) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  std::string_view name() const { return name_; }

 private:
  friend class NamedLock;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::string_view name_;
};

// Holds a NamedMutex for its lifetime. Taking a poisoned mutex panics with its name; a lock
// released while an exception unwinds its holder (a panic) poisons the mutex.
class NamedLock {
 public:
  explicit NamedLock(NamedMutex& mutex);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  NamedMutex& mutex_;
  int exceptions_;
};

// A value that is only reached under its own named mutex.
template <class T>
class Guarded {
 public:
  explicit Guarded(std::string_view name, T value = T{}) : mutex_(name), value_(std::move(value)) {}

  // Runs `f` on the value with the mutex held and returns what `f` returns.
  template <class F>
  decltype(auto) with(F&& f) {
    NamedLock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  std::string_view name() const { return mutex_.name(); }

 private:
  NamedMutex mutex_;
  T value_;
};

}  // namespace morrowtide
