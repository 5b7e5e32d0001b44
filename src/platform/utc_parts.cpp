/*
 * Converts between calendar parts in UTC and Unix milliseconds, by way of a day count and the time
 * within that day. Parts are validated before any arithmetic, whereas an instant is checked by the
 * year it yields.
 */
#include "platform/utc_parts.h"

#include "platform/calendar.h"

namespace morrowtide {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

bool valid_date(const UtcDateTimeParts& parts) {
  if (parts.year < kMinUtcYear || parts.year > kMaxUtcYear) return false;
  if (parts.month < 1 || parts.month > 12 || parts.day < 1) return false;
  return parts.day <= days_in_month(parts.year, parts.month);
}

bool valid_time(const UtcDateTimeParts& parts) {
  if (parts.hour >= 24 || parts.minute >= 60 || parts.second >= 60) return false;
  // The extra second carries over in the plain sum: 23:59:59 with 1500 ms gives 86,399,000 + 1,500
  // = 86,400,500, which is 00:00:00.500 of the next day.
  return parts.millisecond < 1000 || (parts.millisecond < 2000 && parts.second == 59);
}

}  // namespace

std::optional<int64_t> utc_parts_to_ms(const UtcDateTimeParts& parts) {
  if (!valid_date(parts) || !valid_time(parts)) return std::nullopt;
  const int64_t days = days_from_civil(parts.year, parts.month, parts.day);
  const int64_t seconds = int64_t{parts.hour} * 3600 + int64_t{parts.minute} * 60 + parts.second;
  return days * kMsPerDay + seconds * 1000 + parts.millisecond;
}

std::optional<UtcDateTimeParts> ms_to_utc_parts(int64_t ms) {
  // Rounding down keeps the time of day non-negative before 1970: -1 ms gives day -1 and
  // 86,399,999 ms, so 1969-12-31 23:59:59.999.
  const int64_t days = floor_div(ms, kMsPerDay);
  const int64_t ms_of_day = ms - days * kMsPerDay;
  const CivilDate date = civil_from_days(days);
  if (date.year < kMinUtcYear || date.year > kMaxUtcYear) return std::nullopt;
  UtcDateTimeParts parts;
  parts.year = static_cast<int32_t>(date.year);
  parts.month = date.month;
  parts.day = date.day;
  parts.hour = static_cast<uint32_t>(ms_of_day / 3'600'000);
  parts.minute = static_cast<uint32_t>(ms_of_day / 60'000 % 60);
  parts.second = static_cast<uint32_t>(ms_of_day / 1000 % 60);
  parts.millisecond = static_cast<uint32_t>(ms_of_day % 1000);
  return parts;
}

}  // namespace morrowtide
