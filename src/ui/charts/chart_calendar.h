#pragma once

#include <cstdint>

// Proleptic Gregorian calendar arithmetic with astronomical year numbering (year 0 is the year
// before year 1) for the chart labels and time ticks, exact for every day count whose year
// fits in 64 bits.
namespace morrowtide::chart_calendar {

struct Date {
  int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to the month's length
  friend bool operator==(const Date&, const Date&) = default;
};

inline constexpr int64_t kMsPerDay = 86'400'000;

// The instants the charts write as dates: the years -262143 to 262142.
inline constexpr int64_t kMinYear = -262'143;
inline constexpr int64_t kMaxYear = 262'142;

// Floor division and its non-negative remainder (divisor > 0), for instants before 1970.
constexpr int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}
constexpr int64_t floor_mod(int64_t value, int64_t divisor) {
  return value - floor_div(value, divisor) * divisor;
}

// Days from 1970-01-01 to the date (negative before it). The month and day must be valid.
constexpr int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;
  const int64_t month_from_march = month > 2 ? month - 3 : month + 9;
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date `days` days after 1970-01-01 (before it when negative).
constexpr Date civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  return Date{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// First and last millisecond written as a date: the start of -262143-01-01 and the last
// millisecond of 262142-12-31.
inline constexpr int64_t kMinDateMs = days_from_civil(kMinYear, 1, 1) * kMsPerDay;
inline constexpr int64_t kMaxDateMs = days_from_civil(kMaxYear + 1, 1, 1) * kMsPerDay - 1;

static_assert(kMinDateMs == -8'334'601'228'800'000);
static_assert(kMaxDateMs == 8'210'266'876'799'999);

}  // namespace morrowtide::chart_calendar
