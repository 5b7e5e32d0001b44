/*
 * Takes and releases a NamedMutex, poisoning it when its holder fails.
 */
#include "runtime/worker/named_mutex.h"

#include <exception>

#include "observability/observability.h"

namespace morrowtide {

NamedLock::NamedLock(NamedMutex& mutex) : mutex_(mutex), exceptions_(std::uncaught_exceptions()) {
  mutex_.mutex_.lock();
  if (mutex_.poisoned_) {
    mutex_.mutex_.unlock();
    panic(mutex_.name_);
  }
}

NamedLock::~NamedLock() {
  // Compared with the count at construction, so a lock taken during an unwinding does not poison
  // by merely ending.
  if (std::uncaught_exceptions() > exceptions_) mutex_.poisoned_ = true;
  mutex_.mutex_.unlock();
}

}  // namespace morrowtide
