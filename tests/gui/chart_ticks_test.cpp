/*
 * Checks where axis ticks are placed and how they are labelled. value_ticks and time_ticks take a
 * range, the axis length on screen, a minimum spacing and a label formatter, and fill a TickList
 * that the caller owns; small helpers copy positions or labels out of it. Fixed tables pin down
 * the chosen steps, and sweeps check spacing and count. The second half draws thousands of ranges
 * from seeded generators, among them empty, huge and non-finite ones, and checks rules that must
 * hold whatever the input.
 */
#include "gui/chart_ticks.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "gui/chart_format.h"
#include "platform/calendar.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::kNaN;
using Ticks = std::vector<double>;
constexpr double kDay = 86'400'000.0;

Ticks values_of(const TickList& list) {
  Ticks out;
  for (const Tick& tick : list.ticks()) out.push_back(tick.value);
  return out;
}

Ticks value_positions(AxisRange range, double length, double spacing) {
  TickList list;
  value_ticks(range, length, spacing, axis_number_formatter, list);
  return values_of(list);
}

Ticks time_positions(AxisRange range, double length, double spacing) {
  TickList list;
  time_ticks(range, length, spacing, axis_time_formatter, list);
  return values_of(list);
}

// Ticks lie inside the range, increase, and are at least the minimum spacing apart on screen.
void expect_well_spaced(const Ticks& ticks, AxisRange range, double length, double spacing) {
  const double points_per_unit = length / range.span();
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i], range.min);
    EXPECT_LE(ticks[i], range.max);
    if (i > 0) {
      // The allowance of one part in 10^9 absorbs rounding: at a spacing of 50, a gap of
      // 49.99999995 still passes.
      EXPECT_GE((ticks[i] - ticks[i - 1]) * points_per_unit, spacing * (1 - 1e-9));
    }
  }
}

struct ValueCase {
  AxisRange range;
  double length;
  Ticks expected;
};

// At a spacing of 50, 400 points have room for 8 gaps. A range of 10.4 then needs a step of at
// least 1.3, the next 1-2-5 step is 2, and the ticks are its multiples from -2 to 6. A length of 0
// or NaN still yields ticks; an empty, reversed or non-finite range yields none.
TEST(ValueTicks, OneTwoFiveStepsThatFitTheAxis) {
  const ValueCase cases[] = {
      {{0, 10}, 500, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{0, 1}, 300, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
      {{-3.3, 7.1}, 100, {0}},
      {{-3.3, 7.1}, 400, {-2, 0, 2, 4, 6}},
      {{0.5, 0.7}, 40, {0.6000000000000001}},
      {{0.31, 0.39}, 40, {}},
      {{1e9, 1.05e9}, 250, {1e9, 1.01e9, 1.02e9, 1.03e9, 1.04e9, 1.05e9}},
      {{0, 1}, 0, {0, 1}},
      {{0, 1}, kNaN, {0, 1}},
      {{1, 1}, 100, {}},
      {{2, 1}, 100, {}},
      {{kNaN, 1}, 100, {}},
      {{0, std::numeric_limits<double>::infinity()}, 100, {}},
      {{-1.7e308, 1.7e308}, 60, {}},  // no step below the largest double fits
      // Too few ticks at the spacing: closer ones, down to half the spacing, show three.
      {{-1.7e308, 1.7e308}, 100, {-1e308, 0, 1e308}},
      {{1013.8, 1015.2}, 220, {1014, 1014.5, 1015}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expected));
    // Compared without tolerance, hence 0.6000000000000001 in the table, which is what 3 * 0.2
    // gives in a double.
    EXPECT_EQ(value_positions(c.range, c.length, 50), c.expected);
  }
}

TEST(ValueTicks, AboutAsManyAsFitWhateverTheScale) {
  for (const double scale : {1e-12, 3e-5, 1.0, 7.0, 1e6, 2e15, 1e300}) {
    for (const double length : {60.0, 220.0, 1240.0}) {
      const AxisRange range{-0.37 * scale, 1.93 * scale};
      SCOPED_TRACE(scale * length);
      const Ticks ticks = value_positions(range, length, 40);
      expect_well_spaced(ticks, range, length, 40);
      // A 1-2-5 step is below 2.5 times the smallest that fits.
      EXPECT_GE(static_cast<double>(ticks.size()), std::floor(length / 40) / 2.5 - 1);
      // On 220 points 5 gaps of 40 fit, so at most 6 ticks are allowed and at least 5 / 2.5 - 1 =
      // 1 is asked for.
      EXPECT_LE(static_cast<double>(ticks.size()), std::floor(length / 40) + 1);
    }
  }
}

std::vector<std::string> value_labels(AxisRange range, double length) {
  TickList list;
  value_ticks(range, length, 29.5, axis_number_formatter, list);
  std::vector<std::string> out;
  for (const Tick& tick : list.ticks()) out.emplace_back(tick.label());
  return out;
}

struct ValueLabelCase {
  AxisRange range;
  double length;
  std::vector<std::string> expected;
};

// The formatter alone would write 12'300, 12'320 and 12'340 all as 1.23e4, so the labels of a list
// get as many digits as their step needs, here one more. Trailing zeros stay in scientific labels
// and go from plain ones; zero reads 0 in both.
TEST(ValueTicks, LabelsShowTheDigitsOfTheirStepInOneNotation) {
  const ValueLabelCase cases[] = {
      // Labels that tell their ticks apart in one notation stay as they are.
      {{0, 1}, 200, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {{0, 5000}, 200, {"0", "1000", "2000", "3000", "4000", "5000"}},
      {{2e4, 3e4}, 120, {"2.00e4", "2.50e4", "3.00e4"}},
      {{-3e-4, 3e-4}, 120, {"-2.00e-4", "0", "2.00e-4"}},
      // Air pressure over a day: no more a lone "1013".
      {{1012.536, 1013.464}, 218, {"1012.6", "1012.8", "1013", "1013.2", "1013.4"}},
      {{12'292, 12'408}, 218, {"1.230e4", "1.232e4", "1.234e4", "1.236e4", "1.238e4", "1.240e4"}},
      // Plain labels would mix "8000" and "1.00e4": the greatest tick's notation for all.
      {{1886.8, 13'823.2}, 218, {"2.00e3", "4.00e3", "6.00e3", "8.00e3", "1.00e4", "1.20e4"}},
      {{-0.0005, 0.0021}, 218, {"-0.0005", "0", "0.0005", "0.001", "0.0015", "0.002"}},
      // A zoom about 20.84 keeps showing where it is.
      {{20.836, 20.844}, 218, {"20.836", "20.838", "20.84", "20.842", "20.844"}},
      {{20.83995, 20.84005}, 120, {"20.83995", "20.84", "20.84005"}},
      {{20.83995, 20.84005}, 218, {"20.83996", "20.83998", "20.84", "20.84002", "20.84004"}},
      {{999.3, 1000.1}, 120, {"999.4", "999.6", "999.8", "1000"}},
  };
  for (const ValueLabelCase& c : cases) {
    SCOPED_TRACE(c.expected.front());
    EXPECT_EQ(value_labels(c.range, c.length), c.expected);
  }
}

// The pattern has to be as fine as the step, since whatever it leaves out is not compared.
std::vector<std::string> labels(const Ticks& ticks, const char* pattern) {
  std::vector<std::string> out;
  for (const double t : ticks) out.push_back(format_timestamp_ms(t, pattern));
  return out;
}

// Midnight UTC in milliseconds since 1970-01-01. Even the furthest years used here stay below
// 2^53, about 9.0e15, so the result is exact in a double.
double at(int64_t year, unsigned month, unsigned day) {
  return static_cast<double>(days_from_civil(year, month, day)) * kDay;
}

struct TimeCase {
  AxisRange range;
  double length;
  const char* pattern;
  std::vector<std::string> expected;
};

// Ticks fall on round calendar places, not at offsets from the lower bound: from 3 ms to 1003 ms
// past midnight, with room for 5 gaps, they stand at 200, 400 and so on up to 1000. Two-month
// steps count from January, which gives March, May and July. The step stays at 1 ms in the first
// row although 10 gaps would fit into its 2 ms.
TEST(TimeTicks, CalendarSteps) {
  const double t0 = at(2023, 11, 14);
  const TimeCase cases[] = {
      {{t0, t0 + 2}, 1000, "%S%.3f", {"00.000", "00.001", "00.002"}},
      {{t0 + 3, t0 + 1003}, 500, "%S%.3f", {"00.200", "00.400", "00.600", "00.800", "01.000"}},
      {{t0, t0 + 10'000},
       1000,
       "%M:%S",
       {"00:00", "00:01", "00:02", "00:03", "00:04", "00:05", "00:06", "00:07", "00:08", "00:09",
        "00:10"}},
      {{t0 + 1, t0 + 3'600'000}, 500, "%H:%M", {"00:15", "00:30", "00:45", "01:00"}},
      {{t0 - 1, t0 + kDay},
       1000,
       "%d %H",
       {"14 00", "14 03", "14 06", "14 09", "14 12", "14 15", "14 18", "14 21", "15 00"}},
      // Weeks start on Mondays (2023-11-20 and 2023-11-27 are Mondays).
      {{t0, t0 + 21 * kDay}, 300, "%m-%d", {"11-20", "11-27", "12-04"}},
      {{at(2023, 1, 15), at(2023, 12, 20)},
       600,
       "%Y-%m-%d",
       {"2023-03-01", "2023-05-01", "2023-07-01", "2023-09-01", "2023-11-01"}},
      {{at(2022, 12, 31), at(2025, 1, 2)}, 300, "%Y-%m", {"2023-01", "2024-01", "2025-01"}},
      {{at(1899, 6, 1), at(2100, 1, 1)},
       1100,
       "%Y",
       {"1900", "1920", "1940", "1960", "1980", "2000", "2020", "2040", "2060", "2080", "2100"}},
      {{at(-1000, 1, 1), at(-500, 1, 1)},
       600,
       "%Y",
       {"-1000", "-0900", "-0800", "-0700", "-0600", "-0500"}},
      {{at(-262'143, 1, 1), at(262'142, 12, 31)}, 300, "%Y", {"-200000", "0000", "+200000"}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.expected.front());
    const Ticks ticks = time_positions(c.range, c.length, 100);
    EXPECT_EQ(labels(ticks, c.pattern), c.expected);
    expect_well_spaced(ticks, c.range, c.length, 100);
  }
}

TEST(TimeTicks, KeepTheMinimumSpacingAcrossUnits) {
  const double start = at(2019, 2, 1) + 123;
  for (double span = 2.0; span < 400 * 365 * kDay; span *= 1.7) {
    const AxisRange range{start, start + span};
    SCOPED_TRACE(span);
    const Ticks ticks = time_positions(range, 1240, 110);
    expect_well_spaced(ticks, range, 1240, 110);
    if (span >= 20) {
      EXPECT_GE(ticks.size(), 2u);
    }
    // 1240 / 110 is about 11.3, so 11 gaps and therefore 12 ticks are the most that fit.
    EXPECT_LE(ticks.size(), 12u);
  }
}

TEST(TimeTicks, OutsideTheCalendarYearsUseValueSteps) {
  // The lower bound can still be written as a date, but dates end at 8'210'266'876'799'999, below
  // the upper bound. One bound outside is enough to switch the whole axis to value steps.
  const AxisRange range{8.2e15, 8.3e15};
  EXPECT_EQ(time_positions(range, 200, 100), value_positions(range, 200, 100));
  EXPECT_EQ(time_positions({0, kNaN}, 200, 100), Ticks{});
}

}  // namespace
}  // namespace morrowtide

namespace morrowtide {
namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
// 2^63 is exact in a double and one more than the largest int64_t, so it marks where millisecond
// counts stop fitting.
constexpr double kTwo63 = 9223372036854775808.0;

std::string written_time_label(double value, AxisRange range) {
  std::array<char, 64> storage;
  TextSink sink(storage);
  axis_time_formatter(sink, value, TickAxis{range});
  return std::string(sink.text());
}

// Ranges of every kind an axis may be given: ordinary, a few units in the last place wide,
// near the label thresholds, huge, near the ends of 64-bit milliseconds, subnormal, the
// ends of the double range, random bit patterns, calendar instants and non-finite bounds.
AxisRange random_range(std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Draws the exponent uniformly, so each decade from 10^low to 10^high is equally likely; drawing
  // the value itself uniformly would leave small sizes almost untried.
  const auto power = [&](double low, double high) {
    return std::pow(10.0, low + (high - low) * unit(random));
  };
  const auto sign = [&] { return unit(random) < 0.5 ? -1.0 : 1.0; };
  const auto ulps_from = [&](double v, int count) {
    for (int i = 0; i < count; ++i) v = std::nextafter(v, kMaxDouble);
    return v;
  };
  double a = 0.0;
  double b = 1.0;
  switch (random() % 10) {
    case 0:  // ordinary
      a = sign() * power(-3, 4);
      b = a + power(-3, 5);
      break;
    case 1: {  // a few units in the last place at any magnitude
      a = sign() * power(-300, 300);
      b = ulps_from(a, 1 + static_cast<int>(random() % 40));
      break;
    }
    case 2: {  // near the thresholds of the label formats
      const double thresholds[] = {0.001, 1.0, 1000.0, 9999.0, 10000.0, 999.995, 0.0};
      const double centre = sign() * thresholds[random() % 7] * (1 + (unit(random) - 0.5) * 1e-6);
      // The half width runs from 1e-14 to 10. Near 10000 neighbouring doubles are about 1.8e-12
      // apart, so the smallest halves round away and leave an empty range, which has to be handled
      // too.
      const double half = power(-14, 1);
      a = centre - half;
      b = centre + half;
      break;
    }
    case 3:  // huge
      a = sign() * power(250, 308);
      // The sum can exceed the largest double and become infinite; the cap keeps this kind finite.
      b = std::min(a + power(250, 308), kMaxDouble);
      break;
    case 4: {  // 64-bit milliseconds near their ends
      const double end = sign() * kTwo63;
      // Around 2^63 doubles are 1024 or 2048 apart, so an offset of a few milliseconds rounds away
      // and the bound stays at the end itself.
      a = end - power(0, 7);
      b = end + power(0, 7) * (unit(random) < 0.5 ? 0.0 : 1.0);
      break;
    }
    case 5: {  // subnormal
      const double tiny = std::numeric_limits<double>::denorm_min();
      a = sign() * tiny * static_cast<double>(random() % 3000);
      b = a + tiny * static_cast<double>(1 + random() % 3000);
      break;
    }
    case 6: {  // the ends of the double range
      const double ends[][2] = {{-kMaxDouble, kMaxDouble},
                                {kMaxDouble * 0.999, kMaxDouble},
                                {-kMaxDouble, -kMaxDouble * 0.9999999},
                                {-kMaxDouble, 0.0},
                                {0.0, kMaxDouble}};
      const auto& pick = ends[random() % 5];
      a = pick[0];
      b = pick[1];
      break;
    }
    case 7: {  // any two doubles
      a = std::bit_cast<double>(random());
      b = std::bit_cast<double>(random());
      break;
    }
    case 8:  // instants in the written calendar years, up to all of them
      a = (unit(random) - 0.5) * 1.6e16;
      b = std::min(a + power(0, 16.3), 8.2e15);
      break;
    default: {  // non-finite bounds
      const double odd[] = {kNaN, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 0.0, 1.0};
      a = odd[random() % 5];
      b = odd[random() % 5];
      break;
    }
  }
  // With a NaN the comparison is false and the pair stays as drawn.
  if (a > b) std::swap(a, b);
  return {a, b};
}

std::string axis_case(AxisRange range, double length, double spacing) {
  std::ostringstream out;
  // 17 significant digits identify a double exactly, so a failing case can be rebuilt from its
  // message.
  out << std::setprecision(17) << "[" << range.min << ", " << range.max << "] length " << length
      << " spacing " << spacing;
  return out.str();
}

TEST(AxisTicksProperty, EndBoundedFiniteInsideAndWithDistinctLabels) {
  // The fixed seed repeats the same cases on each run. How uniform_real_distribution maps the bits
  // is up to the standard library, so another one may draw other ranges.
  std::mt19937_64 random(20240611);
  const double lengths[] = {0, 1, 60, 220, 1240, 5000, kNaN};
  const double spacings[] = {0, 1, 20, 50, 110, kNaN};
  // One list serves all the calls, so each call has to replace what the one before left in it.
  TickList list;
  for (int i = 0; i < 10000; ++i) {
    const AxisRange range = random_range(random);
    const double length = lengths[random() % 7];
    const double spacing = spacings[random() % 6];
    SCOPED_TRACE(axis_case(range, length, spacing));
    for (const bool time : {false, true}) {
      SCOPED_TRACE(time ? "time axis" : "value axis");
      if (time) {
        time_ticks(range, length, spacing, axis_time_formatter, list);
      } else {
        value_ticks(range, length, spacing, axis_number_formatter, list);
      }
      EXPECT_LE(list.size(), kMaxTicks);
      std::set<std::string_view> labels;
      for (const Tick& tick : list.ticks()) {
        ASSERT_TRUE(std::isfinite(tick.value));
        EXPECT_GE(tick.value, range.min);
        EXPECT_LE(tick.value, range.max);
        if (time) {
          // Time labels get no extra digits for their step, so distinct labels have to come from
          // where the ticks are placed.
          EXPECT_EQ(tick.label(), written_time_label(tick.value, range));
        }
        EXPECT_TRUE(labels.insert(tick.label()).second) << "repeated label " << tick.label();
      }
    }
  }
}

// Whether the range spans more than a handful of doubles at its magnitude, as every zoom
// leaves it.
bool wide_enough(AxisRange range) {
  if (!std::isfinite(range.min) || !std::isfinite(range.max) || !(range.min < range.max)) {
    return false;
  }
  const double magnitude = std::max(std::fabs(range.min), std::fabs(range.max));
  const double gap = magnitude - std::nextafter(magnitude, 0.0);
  // Halving each bound before subtracting keeps the width finite even from -kMaxDouble to
  // kMaxDouble, where max - min would be infinite. The right side is halved to match.
  return range.max * 0.5 - range.min * 0.5 >= kMinAxisSpanUlps * 0.5 * gap;
}

double read_label(std::string_view label) {
  // from_chars leaves this NaN in place when it cannot read a number, and the comparison in the
  // test then fails.
  double value = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(label.data(), label.data() + label.size(), value);
  return value;
}

TEST(AxisTicksProperty, ValueLabelsShowTheirTicksInOneNotation) {
  std::mt19937_64 random(20261218);
  const double lengths[] = {0, 1, 60, 120, 220, 1240, 5000, kNaN};
  const double spacings[] = {0, 1, 20, 29.5, 50, 110, kNaN};
  TickList list;
  for (int i = 0; i < 20000; ++i) {
    const AxisRange range = random_range(random);
    const double length = lengths[random() % 8];
    const double spacing = spacings[random() % 7];
    SCOPED_TRACE(axis_case(range, length, spacing));
    value_ticks(range, length, spacing, axis_number_formatter, list);
    const std::span<const Tick> ticks = list.ticks();
    // Room for 4 gaps at the spacing means 8 at half of it. As a 1-2-5 step is below 2.5 times the
    // smallest that fits, the range covers more than 8 / 2.5 = 3.2 steps and so holds three ticks.
    // A NaN length or spacing makes the condition false.
    if (length >= 120 && spacing > 0 && length >= 4 * spacing && wide_enough(range)) {
      EXPECT_GE(ticks.size(), 3u);
    }
    std::set<bool> notations;
    for (size_t t = 0; t < ticks.size(); ++t) {
      const std::string_view label = ticks[t].label();
      // True stands for scientific notation. A "0" is left out because it looks the same in both.
      if (label != "0") notations.insert(label.find('e') != std::string_view::npos);
      if (ticks.size() < 2) continue;
      const double step = ticks[1].value * 0.5 - ticks[0].value * 0.5;  // half of it
      // For ticks at 1012.6 and 1012.8 half a step is 0.1, so a first label of "1013", 0.4 away,
      // would fail.
      EXPECT_LE(std::fabs(read_label(label) - ticks[t].value), step) << label;
    }
    EXPECT_LE(notations.size(), 1u);
  }
}

}  // namespace
}  // namespace morrowtide
