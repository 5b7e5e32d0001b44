#pragma once

#include <cstdint>
#include <optional>

namespace morrowtide {

// One instant in UTC broken into calendar parts (proleptic Gregorian calendar).
struct UtcDateTimeParts {
  int32_t year = 1970;       // -262,143 to 262,142
  uint32_t month = 1;        // 1 to 12
  uint32_t day = 1;          // 1 to the length of the month
  uint32_t hour = 0;         // 0 to 23
  uint32_t minute = 0;       // 0 to 59
  uint32_t second = 0;       // 0 to 59
  uint32_t millisecond = 0;  // 0 to 999; 1000 to 1999 only when the second is 59
  friend bool operator==(const UtcDateTimeParts&, const UtcDateTimeParts&) = default;
};

inline constexpr int32_t kMinUtcYear = -262'143;
inline constexpr int32_t kMaxUtcYear = 262'142;

// The Unix milliseconds of the parts; nothing when they are not a valid instant. A
// millisecond of 1000 to 1999 at second 59 lands in the first second of the next minute.
std::optional<int64_t> utc_parts_to_ms(const UtcDateTimeParts& parts);
// The parts of an instant; nothing when its year lies outside the supported years.
std::optional<UtcDateTimeParts> ms_to_utc_parts(int64_t ms);

}  // namespace morrowtide
