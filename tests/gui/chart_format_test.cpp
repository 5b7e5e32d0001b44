/*
 * Checks how chart instants and numbers become text, using tables of inputs with the exact strings
 * expected; a trace names the row that failed. Most functions return their text, while the later
 * tests write through a TextSink, which fills a buffer owned by the caller and drops what does not
 * fit. Instants are milliseconds since 1970-01-01 UTC held in a double, so fractions, NaN and
 * infinities are inputs too.
 */
#include "gui/chart_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kHover = "%Y-%m-%d %H:%M:%S%.3f UTC";

struct TimestampCase {
  double value_ms;
  const char* pattern;
  const char* expected;
};

// Fractions round to the nearest millisecond, halves away from zero: -0.5 becomes -1 and lands on
// 23:59:59.999 of the day before, while -0.4999 becomes 0. NaN counts as 0. An instant outside the
// years -262143 to 262142 is written as its bare millisecond count, clamped to the 64-bit range
// for 1e300 and the infinities. Sequences the function does not know, even %%, stay as they are.
TEST(FormatTimestampMs, WritesInstantsAcrossTheCalendarRange) {
  const TimestampCase cases[] = {
      {0.0, kHover, "1970-01-01 00:00:00.000 UTC"},
      {kNaN, kHover, "1970-01-01 00:00:00.000 UTC"},
      {1'700'000'000'123.0, kHover, "2023-11-14 22:13:20.123 UTC"},
      {1'700'000'000'123.5, kHover, "2023-11-14 22:13:20.124 UTC"},
      {1'700'000'000'123.49, kHover, "2023-11-14 22:13:20.123 UTC"},
      {-1.0, kHover, "1969-12-31 23:59:59.999 UTC"},
      {-0.5, kHover, "1969-12-31 23:59:59.999 UTC"},
      {-0.4999, kHover, "1970-01-01 00:00:00.000 UTC"},
      {-2.5, kHover, "1969-12-31 23:59:59.997 UTC"},
      {951'782'400'000.0, kHover, "2000-02-29 00:00:00.000 UTC"},
      {-62'135'596'800'000.0, kHover, "0001-01-01 00:00:00.000 UTC"},
      {-62'167'219'200'000.0, kHover, "0000-01-01 00:00:00.000 UTC"},
      {-62'164'627'200'000.0, kHover, "0000-01-31 00:00:00.000 UTC"},
      // Year 0 is a leap year, year -1 is not: -0001-01-01 lies 365 days before year 0.
      {-62'198'755'200'000.0, kHover, "-0001-01-01 00:00:00.000 UTC"},
      {-62'198'841'600'000.0, kHover, "-0002-12-31 00:00:00.000 UTC"},
      {-61'157'376'000'000.0, kHover, "0032-01-01 00:00:00.000 UTC"},
      {-63'555'753'600'000.0, kHover, "-0044-01-01 00:00:00.000 UTC"},
      {253'402'300'799'999.0, kHover, "9999-12-31 23:59:59.999 UTC"},
      {253'402'300'800'000.0, kHover, "+10000-01-01 00:00:00.000 UTC"},
      {8'210'266'876'799'999.0, kHover, "+262142-12-31 23:59:59.999 UTC"},
      {8'210'266'876'800'000.0, kHover, "8210266876800000"},
      {-8'334'601'228'800'000.0, kHover, "-262143-01-01 00:00:00.000 UTC"},
      // The last day before year -262143 is outside the written years.
      {-8'334'601'228'800'001.0, kHover, "-8334601228800001"},
      {-8'334'601'315'200'000.0, kHover, "-8334601315200000"},
      {1e17, kHover, "100000000000000000"},
      {kInf, kHover, "9223372036854775807"},
      {-kInf, kHover, "-9223372036854775808"},
      {1e300, kHover, "9223372036854775807"},
      {86'399'000.0, "%m-%d\n%H:%M:%S", "01-01\n23:59:59"},
      {1'700'000'000'123.0, "%Y-%m-%d\n%H:%M", "2023-11-14\n22:13"},
      {1'700'000'000'123.0, "%H:%M:%S%.3f", "22:13:20.123"},
      {0.0, "%% %x %.2f %", "%% %x %.2f %"},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_timestamp_ms(c.value_ms, c.pattern), c.expected);
  }
}

struct HoverCase {
  std::optional<std::string_view> name;
  double x;
  double y;
  const char* expected;
};

// An empty name gives the same two lines as a missing one. A name is copied as plain text, so %s
// or {} in it is no format directive. NaN loses its sign, while -0.0 and -inf keep theirs.
TEST(ChartHoverText, NameLineTimeAndSixDecimals) {
  const HoverCase cases[] = {
      {std::nullopt, 0.0, 2.5, "Time: 1970-01-01 00:00:00.000 UTC\nValue: 2.500000"},
      {"", 0.0, 2.5, "Time: 1970-01-01 00:00:00.000 UTC\nValue: 2.500000"},
      {"pressure", 0.0, 2.5, "pressure\nTime: 1970-01-01 00:00:00.000 UTC\nValue: 2.500000"},
      {"%s %n{}", 0.0, 1.0, "%s %n{}\nTime: 1970-01-01 00:00:00.000 UTC\nValue: 1.000000"},
      {std::nullopt, 1e17, 0.0, "Time: 100000000000000000\nValue: 0.000000"},
      {std::nullopt, 0.0, -0.0, "Time: 1970-01-01 00:00:00.000 UTC\nValue: -0.000000"},
      {std::nullopt, 0.0, kNaN, "Time: 1970-01-01 00:00:00.000 UTC\nValue: NaN"},
      {std::nullopt, 0.0, -kNaN, "Time: 1970-01-01 00:00:00.000 UTC\nValue: NaN"},
      {std::nullopt, 0.0, kInf, "Time: 1970-01-01 00:00:00.000 UTC\nValue: inf"},
      {std::nullopt, 0.0, -kInf, "Time: 1970-01-01 00:00:00.000 UTC\nValue: -inf"},
      {std::nullopt, 0.0, 0.0000015, "Time: 1970-01-01 00:00:00.000 UTC\nValue: 0.000002"},
      {std::nullopt, 0.0, 123456789.25,
       "Time: 1970-01-01 00:00:00.000 UTC\nValue: 123456789.250000"},
  };
  for (const HoverCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(chart_hover_text(c.name, c.x, c.y), c.expected);
  }
  // 1e300 has 301 digits before the point; the point and six decimals add 7. The text may not be
  // cut at a fixed width.
  EXPECT_EQ(chart_hover_text(std::nullopt, 0.0, 1e300).size(),
            std::string_view("Time: 1970-01-01 00:00:00.000 UTC\nValue: ").size() + 301 + 7);
}

struct AxisNumberCase {
  double value;
  const char* expected;
};

TEST(FormatAxisNumber, ChoosesNotationByMagnitude) {
  const AxisNumberCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {0.001, "0.001"},
      {0.00099, "9.90e-4"},
      {0.000123, "1.23e-4"},
      {-0.000123, "-1.23e-4"},
      {0.00099999, "1.00e-3"},
      {1e-300, "1.00e-300"},
      {0.12345, "0.1235"},
      {0.99999, "1"},
      {1.0, "1"},
      {1.5, "1.5"},
      {2.0, "2"},
      {999.5, "999.5"},
      {999.996, "1000"},
      {1000.0, "1000"},
      {1234.6, "1235"},
      {9999.0, "9999"},
      {9999.2, "1.00e4"},
      {12'345.0, "1.23e4"},
      {-54'321.0, "-5.43e4"},
      {99'999.0, "1.00e5"},
      {1e300, "1.00e300"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {-1000.4, "-1000"},
      {-0.00001, "-1.00e-5"},
  };
  for (const AxisNumberCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_axis_number(c.value), c.expected);
  }
}

// A point left bare goes with its zeros, so "10." becomes "10" and ".000" becomes empty, while
// "100" has no point and keeps its zeros.
TEST(TrimDecimalZeros, RemovesZerosAfterThePointOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"12.50", "12.5"}, {"100.00", "100"}, {"0.0000", "0"}, {"-0.0000", "-0"}, {"100", "100"},
      {"NaN", "NaN"},    {"1.05", "1.05"},  {"", ""},        {"10.", "10"},     {".000", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(trim_decimal_zeros(input), expected);
  }
}

std::string axis_time_label(double value_ms, AxisRange visible) {
  std::array<char, 64> storage;
  TextSink sink(storage);
  axis_time_formatter(sink, value_ms, TickAxis{visible});
  return std::string(sink.text());
}

struct AxisTimeCase {
  double span;
  const char* expected;
};

// The limits are inclusive: a span of one day, 86'400'000 ms, drops the seconds and one of a
// minute drops the milliseconds. A NaN span gets the finest pattern, an infinite one the coarsest.
TEST(AxisTimeFormatter, PatternFollowsTheVisibleSpan) {
  const double t = 1'700'000'000'123.0;
  const AxisTimeCase cases[] = {
      {86'400'000.0, "2023-11-14\n22:13"},
      {86'399'999.0, "11-14\n22:13:20"},
      {60'000.0, "11-14\n22:13:20"},
      {59'999.0, "22:13:20.123"},
      {kNaN, "22:13:20.123"},
      {kInf, "2023-11-14\n22:13"},
  };
  for (const AxisTimeCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(axis_time_label(t, AxisRange{t, t + c.span}), c.expected);
    // Swapped bounds must give the same pattern, so the sign of the span may not matter.
    EXPECT_EQ(axis_time_label(t, AxisRange{t + c.span, t}), c.expected);
  }
}

TEST(TextSink, DropsWhatDoesNotFitAndNeverPartOfACharacter) {
  std::array<char, 8> storage;
  TextSink sink(storage);
  sink.append("abc");
  // Four bytes are used after the d and six after the e acute. The euro sign needs three where two
  // are left, so all of it is dropped, and the two bytes stay open for later text.
  sink.append("d\xC3\xA9\xE2\x82\xAC");  // d, e acute (2 bytes), euro sign (3 bytes)
  EXPECT_EQ(sink.text(), "abcd\xC3\xA9");
  sink.append('x');
  sink.append("yz");
  EXPECT_EQ(sink.text(), "abcd\xC3\xA9xy");
  EXPECT_EQ(sink.room(), 0u);
}

TEST(ChartHoverText, ALongNameIsCutSoThatTimeAndValueStillFit) {
  const std::string name(3000, 'n');
  std::array<char, 1024> storage;
  TextSink sink(storage);
  write_chart_hover_text(sink, name, 0.0, -1.7976931348623157e308);
  const std::string full = chart_hover_text(name, 0.0, -1.7976931348623157e308);
  // The value takes 317 characters: a sign, 309 digits, the point and six decimals. Before it come
  // a newline, the time line of 33 and the 8 of "\nValue: ".
  EXPECT_EQ(full.size(), 3000 + 1 + 33 + 8 + 317);
  // The tail is 359 bytes long, which leaves the name at most 665 of the 1024.
  const std::string_view tail = std::string_view(full).substr(3000);
  EXPECT_TRUE(sink.text().ends_with(tail)) << sink.text();
  EXPECT_TRUE(sink.text().starts_with("nnnn"));
}

}  // namespace
}  // namespace morrowtide
