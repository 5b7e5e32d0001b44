#pragma once

#include <chrono>
#include <cstdint>

namespace morrowtide {

using MonotonicClock = std::chrono::steady_clock;

// A duration as milliseconds in a 64-bit float: (whole seconds + nanoseconds / 1e9) * 1000;
// 0.0 for a duration that is not positive (a clock that went backwards).
inline double duration_ms(MonotonicClock::duration duration) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  if (nanos <= 0) return 0.0;
  const double seconds = static_cast<double>(nanos / 1000000000) +
                         static_cast<double>(nanos % 1000000000) / 1000000000.0;
  return seconds * 1000.0;
}

// Milliseconds elapsed since `start` on the monotonic clock (see duration_ms).
inline double elapsed_ms(MonotonicClock::time_point start) {
  return duration_ms(MonotonicClock::now() - start);
}

// The current UTC time as Unix milliseconds (sub-millisecond parts cut off).
inline int64_t unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace morrowtide
