#include "gui/chart_ticks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/calendar.h"
#include "platform/utc_parts.h"

namespace morrowtide {
namespace {

// Steps tried, from the smallest that fits, before an axis goes without ticks. A step
// longer than the range leaves one tick or none, whose labels cannot repeat, and comes within
// a few steps of the smallest, so only labels that repeat whatever the step use them up.
constexpr int kStepAttempts = 24;

bool tickable(AxisRange range) {
  return std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max;
}

// The smallest distance between ticks in data units; a span that overflows is taken from its
// halves. Infinite only when no finite step would do.
double min_tick_step(AxisRange range, double axis_length, double min_spacing) {
  double intervals = 1.0;
  if (axis_length > 0 && min_spacing > 0) intervals = std::floor(axis_length / min_spacing);
  if (!(intervals >= 1.0)) intervals = 1.0;
  intervals = std::min(intervals, static_cast<double>(kMaxTicks - 1));
  const double span = range.max - range.min;
  if (std::isfinite(span)) return span / intervals;
  return (range.max * 0.5 - range.min * 0.5) / intervals * 2.0;
}

// The distance from |v| to its neighbour away from zero (towards zero at the largest double).
double double_gap(double v) {
  const double a = std::fabs(v);
  const double next = std::nextafter(a, INFINITY);
  return std::isfinite(next) ? next - a : a - std::nextafter(a, 0.0);
}

// The smallest 1, 2 or 5 times a power of ten at or above `wanted` (> 0); infinity when that is
// above the largest double.
double nice_step(double wanted) {
  if (!(wanted <= DBL_MAX)) return INFINITY;
  // 1e-323 is the smallest power of ten a double holds (two steps above zero).
  const double exponent = std::max(std::floor(std::log10(wanted)), -323.0);
  for (const double e : {exponent, exponent + 1}) {
    const double power = std::pow(10.0, e);
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m * power >= wanted) return m * power;
    }
  }
  return INFINITY;
}

// The axis of the ticks offset + i step, i from `first` to `last`.
TickAxis evenly_spaced(AxisRange visible, double step, double offset, double first, double last) {
  const double low = offset + first * step;
  const double high = offset + last * step;
  const double least = low > 0 ? low : high < 0 ? -high : step;
  return TickAxis{visible, step, least, std::max(std::fabs(low), std::fabs(high))};
}

// Multiples of `step` (plus `offset`) inside the range, with their labels; false when there
// are too many or two labels are the same. `step` is at least two gaps between doubles at the
// range's magnitude, so the multiples counted here are exact integers below 2^53.
bool fill_multiples(AxisRange range, double step, double offset, TickLabelWriter label,
                    AxisRange visible, TickList& out) {
  out.clear();
  const double first = std::ceil((range.min - offset) / step);
  const double last = std::floor((range.max - offset) / step);
  if (!(last - first < static_cast<double>(kMaxTicks))) return false;
  const TickAxis axis = evenly_spaced(visible, step, offset, first, last);
  const auto count = static_cast<int>(std::max(0.0, last - first + 1));
  for (int i = 0; i < count; ++i) {
    const double value = offset + (first + i) * step + 0.0;  // + 0.0: no tick at -0
    if (value < range.min || value > range.max) continue;
    if (!out.empty() && value <= out.ticks().back().value) continue;
    if (!out.add(value, label, axis)) return false;
  }
  return true;
}

// The smallest 1-2-5 step from `wanted` up that the range's doubles can show.
double first_step(AxisRange range, double wanted) {
  const double magnitude = std::max(std::fabs(range.min), std::fabs(range.max));
  return nice_step(std::max(wanted, 2 * double_gap(magnitude)));
}

// The 1-2-5 step above `step`.
double next_step(double step) {
  return nice_step(std::nextafter(step, INFINITY));
}

// Ticks on 1-2-5 steps from `wanted` up: the first step whose labels all differ. Returns that
// step, or infinity when there is none.
double step_ticks(AxisRange range, double wanted, TickLabelWriter label, AxisRange visible,
                  TickList& out) {
  double step = first_step(range, wanted);
  for (int attempt = 0; attempt < kStepAttempts && std::isfinite(step); ++attempt) {
    if (fill_multiples(range, step, 0.0, label, visible, out)) return step;
    step = next_step(step);
  }
  out.clear();
  return INFINITY;
}

// The ticks of the largest step from `wanted` up to below `limit` that shows at least three,
// in `out`; false, with `out` unchanged, when none does.
bool three_ticks(AxisRange range, double wanted, double limit, TickLabelWriter label,
                 TickList& out) {
  TickList tried;
  bool found = false;
  double step = first_step(range, wanted);
  for (int attempt = 0; attempt < kStepAttempts && step < limit; ++attempt) {
    if (fill_multiples(range, step, 0.0, label, range, tried) && tried.size() >= 3) {
      out = tried;
      found = true;
    }
    step = next_step(step);
  }
  return found;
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
// The instants of signed 64-bit milliseconds, as 64-bit floats.
constexpr double kFirstInstantMs = -9223372036854775808.0;
constexpr double kLastInstantMs = 9223372036854775808.0;
// 1970-01-05, the first Monday after the epoch.
constexpr double kMondayMs = 4.0 * kTickDay;

// A step of the time axis in calendar units: a fixed number of milliseconds, or of months,
// with the fewest milliseconds such a step can span.
struct CalendarStep {
  int64_t ms;
  int64_t months;
  int64_t shortest_ms;
};

constexpr CalendarStep fixed_step(int64_t ms) {
  return {ms, 0, ms};
}
constexpr CalendarStep month_step(int64_t months, int64_t shortest_days) {
  return {0, months, shortest_days * kTickDay};
}
constexpr CalendarStep year_step(int64_t years) {
  return {0, 12 * years, 365 * years * kTickDay};
}

// Every step, shortest first; the years reach past the whole written calendar.
constexpr CalendarStep kCalendarSteps[] = {
    fixed_step(1),
    fixed_step(2),
    fixed_step(5),
    fixed_step(10),
    fixed_step(20),
    fixed_step(50),
    fixed_step(100),
    fixed_step(200),
    fixed_step(500),
    fixed_step(kTickSecond),
    fixed_step(2 * kTickSecond),
    fixed_step(5 * kTickSecond),
    fixed_step(10 * kTickSecond),
    fixed_step(15 * kTickSecond),
    fixed_step(30 * kTickSecond),
    fixed_step(kTickMinute),
    fixed_step(2 * kTickMinute),
    fixed_step(5 * kTickMinute),
    fixed_step(10 * kTickMinute),
    fixed_step(15 * kTickMinute),
    fixed_step(30 * kTickMinute),
    fixed_step(kTickHour),
    fixed_step(2 * kTickHour),
    fixed_step(3 * kTickHour),
    fixed_step(6 * kTickHour),
    fixed_step(12 * kTickHour),
    fixed_step(kTickDay),
    fixed_step(2 * kTickDay),
    fixed_step(kTickWeek),
    fixed_step(2 * kTickWeek),
    month_step(1, 28),
    month_step(2, 59),
    month_step(3, 89),
    month_step(6, 181),
    year_step(1),
    year_step(2),
    year_step(5),
    year_step(10),
    year_step(20),
    year_step(50),
    year_step(100),
    year_step(200),
    year_step(500),
    year_step(1'000),
    year_step(2'000),
    year_step(5'000),
    year_step(10'000),
    year_step(20'000),
    year_step(50'000),
    year_step(100'000),
    year_step(200'000),
    year_step(500'000),
    year_step(1'000'000),
};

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

// Firsts of every `step`-th month (counted from January of year 0) inside the range; false
// when there are too many or two labels are the same.
bool fill_months(AxisRange range, int64_t step, TickLabelWriter label, TickList& out) {
  out.clear();
  int64_t index = month_index(range.min);
  index += floor_mod(-index, step);
  for (size_t i = 0; i <= kMaxTicks; ++i, index += step) {
    const double ms = month_start_ms(index);
    if (ms > range.max) return true;
    if (ms >= range.min && !out.add(ms, label, TickAxis{range})) return false;
  }
  return false;
}

bool fill_calendar(AxisRange range, const CalendarStep& step, TickLabelWriter label,
                   TickList& out) {
  if (step.months > 0) return fill_months(range, step.months, label, out);
  const double offset = step.ms % kTickWeek == 0 ? kMondayMs : 0.0;
  return fill_multiples(range, static_cast<double>(step.ms), offset, label, range, out);
}

}  // namespace

bool TickList::add(double value, TickLabelWriter label, const TickAxis& axis) {
  if (count_ == ticks_.size()) return false;
  Tick& tick = ticks_[count_];
  TextSink sink(tick.text);
  label(sink, value, axis);
  tick.value = value;
  tick.length = static_cast<uint8_t>(sink.text().size());
  if (count_ > 0 && ticks_[count_ - 1].label() == tick.label()) return false;
  ++count_;
  return true;
}

void value_ticks(AxisRange range, double axis_length_points, double min_spacing_points,
                 TickLabelWriter label, TickList& out) {
  out.clear();
  if (!tickable(range)) return;
  const double step = step_ticks(
      range, min_tick_step(range, axis_length_points, min_spacing_points), label, range, out);
  if (out.size() >= 3) return;
  three_ticks(range, min_tick_step(range, axis_length_points, min_spacing_points * 0.5), step,
              label, out);
}

void time_ticks(AxisRange range_ms, double axis_length_points, double min_spacing_points,
                TickLabelWriter label, TickList& out) {
  out.clear();
  if (!tickable(range_ms)) return;
  const double wanted = min_tick_step(range_ms, axis_length_points, min_spacing_points);
  if (range_ms.min < kFirstDateMs || range_ms.max > kLastDateMs) {
    const AxisRange instants{std::max(range_ms.min, kFirstInstantMs),
                             std::min(range_ms.max, kLastInstantMs)};
    if (instants.min <= instants.max) {
      step_ticks(instants, std::max(wanted, 1.0), label, range_ms, out);
    }
    return;
  }
  int attempts = 0;
  for (const CalendarStep& step : kCalendarSteps) {
    if (static_cast<double>(step.shortest_ms) < wanted) continue;
    if (fill_calendar(range_ms, step, label, out)) return;
    if (++attempts == kStepAttempts) break;
  }
  out.clear();
}

}  // namespace morrowtide
