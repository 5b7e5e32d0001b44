#include "gui/chart_ticks.h"

#include <cmath>
#include <cstdint>

#include "app/desktop/utc_parts.h"
#include "platform/calendar.h"

namespace morrowtide {
namespace {

// No axis is long enough for more ticks; this bounds every loop below.
constexpr int kMaxTicks = 1000;

bool tickable(AxisRange range) {
  return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max &&
         std::isfinite(range.span());
}

// The smallest distance between ticks in data units.
double min_tick_step(AxisRange range, double axis_length, double min_spacing) {
  double intervals = 1.0;
  if (axis_length > 0 && min_spacing > 0) intervals = std::floor(axis_length / min_spacing);
  if (!(intervals >= 1.0)) intervals = 1.0;
  return range.span() / std::min(intervals, static_cast<double>(kMaxTicks - 1));
}

// The smallest 1, 2 or 5 times a power of ten at or above `wanted` (> 0).
double nice_step(double wanted) {
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= wanted) return m * power;
  }
  return 10.0 * power;
}

// Multiples of `step` (plus `offset`) inside the range.
std::vector<double> tick_multiples(AxisRange range, double step, double offset = 0.0) {
  std::vector<double> ticks;
  const double first = std::ceil((range.min - offset) / step);
  const double last = std::floor((range.max - offset) / step);
  if (!(last - first < kMaxTicks)) return ticks;
  for (double k = first; k <= last; ++k) {
    const double value = offset + k * step;
    if (value >= range.min && value <= range.max && (ticks.empty() || value > ticks.back())) {
      ticks.push_back(value);
    }
  }
  return ticks;
}

constexpr int64_t kTickSecond = 1000;
constexpr int64_t kTickMinute = 60 * kTickSecond;
constexpr int64_t kTickHour = 60 * kTickMinute;
constexpr int64_t kTickDay = 86'400'000;
constexpr int64_t kTickWeek = 7 * kTickDay;
// The instants written as dates, from the first day of the first written year to the last
// millisecond of the last.
constexpr double kFirstDateMs = static_cast<double>(days_from_civil(kMinUtcYear, 1, 1) * kTickDay);
constexpr double kLastDateMs =
    static_cast<double>(days_from_civil(kMaxUtcYear + 1, 1, 1) * kTickDay - 1);
// 1970-01-05, the first Monday after the epoch.
constexpr double kMondayMs = 4.0 * kTickDay;

constexpr int64_t kFixedSteps[] = {
    kTickSecond,      2 * kTickSecond,  5 * kTickSecond, 10 * kTickSecond, 15 * kTickSecond,
    30 * kTickSecond, kTickMinute,      2 * kTickMinute, 5 * kTickMinute,  10 * kTickMinute,
    15 * kTickMinute, 30 * kTickMinute, kTickHour,       2 * kTickHour,    3 * kTickHour,
    6 * kTickHour,    12 * kTickHour,   kTickDay,        2 * kTickDay,     kTickWeek,
    2 * kTickWeek,
};
// Steps of months with the fewest days such a step can span.
struct MonthStep {
  int months;
  int shortest_days;
};
constexpr MonthStep kMonthSteps[] = {{1, 28}, {2, 59}, {3, 89}, {6, 181}};

int64_t month_index(double ms) {
  const auto days = floor_div(static_cast<int64_t>(std::floor(ms)), kTickDay);
  const CivilDate date = civil_from_days(days);
  return date.year * 12 + (date.month - 1);
}

double month_start_ms(int64_t index) {
  const int64_t year = floor_div(index, 12);
  const auto month = static_cast<unsigned>(index - year * 12 + 1);
  return static_cast<double>(days_from_civil(year, month, 1) * kTickDay);
}

// Firsts of every `step`-th month (counted from January of year 0) inside the range.
std::vector<double> month_ticks(AxisRange range, int64_t step) {
  std::vector<double> ticks;
  int64_t index = month_index(range.min);
  index += floor_mod(-index, step);
  for (; ticks.size() < kMaxTicks; index += step) {
    const double ms = month_start_ms(index);
    if (ms > range.max) break;
    if (ms >= range.min) ticks.push_back(ms);
  }
  return ticks;
}

}  // namespace

std::vector<double> value_ticks(AxisRange range, double axis_length_points,
                                double min_spacing_points) {
  if (!tickable(range)) return {};
  const double step = nice_step(min_tick_step(range, axis_length_points, min_spacing_points));
  return tick_multiples(range, step);
}

std::vector<double> time_ticks(AxisRange range_ms, double axis_length_points,
                               double min_spacing_points) {
  if (!tickable(range_ms)) return {};
  if (range_ms.min < kFirstDateMs || range_ms.max > kLastDateMs) {
    return value_ticks(range_ms, axis_length_points, min_spacing_points);
  }
  const double wanted = min_tick_step(range_ms, axis_length_points, min_spacing_points);
  if (wanted <= 500.0) return tick_multiples(range_ms, nice_step(std::max(wanted, 1.0)));
  for (const int64_t step : kFixedSteps) {
    if (static_cast<double>(step) >= wanted) {
      const double offset = step % kTickWeek == 0 ? kMondayMs : 0.0;
      return tick_multiples(range_ms, static_cast<double>(step), offset);
    }
  }
  // Months and years are compared by their shortest length, so ticks never come closer.
  for (const MonthStep& step : kMonthSteps) {
    if (static_cast<double>(step.shortest_days * kTickDay) >= wanted) {
      return month_ticks(range_ms, step.months);
    }
  }
  const double years = nice_step(std::max(1.0, wanted / (365.0 * kTickDay)));
  return month_ticks(range_ms, static_cast<int64_t>(years) * 12);
}

}  // namespace morrowtide
