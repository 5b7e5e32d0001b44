#include "ui/charts/chart_ticks.h"

#include <cmath>
#include <cstdint>

#include "ui/charts/chart_calendar.h"

namespace morrowtide {
namespace {

namespace cal = chart_calendar;

// No axis is long enough for more ticks; this bounds every loop below.
constexpr int kMaxTicks = 1000;

bool valid(AxisRange range) {
  return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max &&
         std::isfinite(range.span());
}

// The smallest distance between ticks in data units.
double min_step(AxisRange range, double axis_length, double min_spacing) {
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
std::vector<double> multiples(AxisRange range, double step, double offset = 0.0) {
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

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = cal::kMsPerDay;
constexpr int64_t kWeek = 7 * kDay;
// 1970-01-05, the first Monday after the epoch.
constexpr double kMondayMs = 4.0 * kDay;

constexpr int64_t kFixedSteps[] = {
    kSecond,     2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,
    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour,
    3 * kHour,   6 * kHour,   12 * kHour,   kDay,         2 * kDay,     kWeek,        2 * kWeek,
};
// Steps of months with the fewest days such a step can span.
struct MonthStep {
  int months;
  int shortest_days;
};
constexpr MonthStep kMonthSteps[] = {{1, 28}, {2, 59}, {3, 89}, {6, 181}};

int64_t month_index(double ms) {
  const auto days = cal::floor_div(static_cast<int64_t>(std::floor(ms)), kDay);
  const cal::Date date = cal::civil_from_days(days);
  return date.year * 12 + (date.month - 1);
}

double month_start_ms(int64_t index) {
  const int64_t year = cal::floor_div(index, 12);
  const auto month = static_cast<unsigned>(index - year * 12 + 1);
  return static_cast<double>(cal::days_from_civil(year, month, 1) * kDay);
}

// Firsts of every `step`-th month (counted from January of year 0) inside the range.
std::vector<double> month_ticks(AxisRange range, int64_t step) {
  std::vector<double> ticks;
  int64_t index = month_index(range.min);
  index += cal::floor_mod(-index, step);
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
  if (!valid(range)) return {};
  const double step = nice_step(min_step(range, axis_length_points, min_spacing_points));
  return multiples(range, step);
}

std::vector<double> time_ticks(AxisRange range_ms, double axis_length_points,
                               double min_spacing_points) {
  if (!valid(range_ms)) return {};
  if (range_ms.min < static_cast<double>(cal::kMinDateMs) ||
      range_ms.max > static_cast<double>(cal::kMaxDateMs)) {
    return value_ticks(range_ms, axis_length_points, min_spacing_points);
  }
  const double wanted = min_step(range_ms, axis_length_points, min_spacing_points);
  if (wanted <= 500.0) return multiples(range_ms, nice_step(std::max(wanted, 1.0)));
  for (const int64_t step : kFixedSteps) {
    if (static_cast<double>(step) >= wanted) {
      const double offset = step % kWeek == 0 ? kMondayMs : 0.0;
      return multiples(range_ms, static_cast<double>(step), offset);
    }
  }
  // Months and years are compared by their shortest length, so ticks never come closer.
  for (const MonthStep& step : kMonthSteps) {
    if (static_cast<double>(step.shortest_days * kDay) >= wanted) {
      return month_ticks(range_ms, step.months);
    }
  }
  const double years = nice_step(std::max(1.0, wanted / (365.0 * kDay)));
  return month_ticks(range_ms, static_cast<int64_t>(years) * 12);
}

}  // namespace morrowtide
