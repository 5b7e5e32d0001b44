#pragma once

#include <cstdint>

namespace morrowtide {

// Proleptic Gregorian calendar arithmetic with astronomical year numbering (year 0 is the
// year before year 1), valid for every 32-bit year and beyond.

struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to the month's length
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

constexpr bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date (negative before it). The month and day must be valid.
// Computed in `Int`: a 128-bit type takes any 64-bit year.
template <class Int = int64_t>
constexpr Int days_from_civil(int64_t year, unsigned month, unsigned day) {
  const Int y = static_cast<Int>(year) - (month <= 2 ? 1 : 0);
  const Int era = (y >= 0 ? y : y - 399) / 400;
  const Int year_of_era = y - era * 400;
  const Int month_from_march = month > 2 ? month - 3 : month + 9;
  const Int day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const Int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The date `days` days after 1970-01-01 (before it when negative). Exact for every day
// count whose year fits in 64 bits.
constexpr CivilDate civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const unsigned day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const unsigned month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

// Floor division and its non-negative remainder, for splitting instants before 1970.
constexpr int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}
constexpr int64_t floor_mod(int64_t value, int64_t divisor) {
  return value - floor_div(value, divisor) * divisor;
}

}  // namespace morrowtide
