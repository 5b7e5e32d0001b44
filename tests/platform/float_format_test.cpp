/*
 * Pins the text that shortest_float_text gives to doubles and floats: the fewest digits that still
 * read back as the same value, with ".0" kept on whole numbers. Each value in the main table goes
 * through three styles, which differ only in how and when they use an exponent.
 */
#include "platform/float_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morrowtide {
namespace {

struct FloatCase {
  double value;
  const char* manifest;
  const char* json;
  const char* log;
};

TEST(FloatFormat, ShortestDigitsInEachStyle) {
  // The log style changes to an exponent sooner: 0.0001 stays plain in every column, but 0.00001
  // becomes 1e-5 there. The manifest style alone puts a plus sign before a positive exponent.
  // 9999999999999998.0 is the last double below 1e16, so it marks the upper edge of plain
  // notation.
  const FloatCase cases[] = {
      {12.0, "12.0", "12.0", "12.0"},
      {100.0, "100.0", "100.0", "100.0"},
      {0.5, "0.5", "0.5", "0.5"},
      {1234.5678, "1234.5678", "1234.5678", "1234.5678"},
      {0.00001, "0.00001", "0.00001", "1e-5"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {0.000015, "0.000015", "0.000015", "1.5e-5"},
      {1.5e-7, "1.5e-7", "1.5e-7", "1.5e-7"},
      {1e16, "1e+16", "1e16", "1e16"},
      {2.5e20, "2.5e+20", "2.5e20", "2.5e20"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0", "9999999999999998.0"},
      {-3.25, "-3.25", "-3.25", "-3.25"},
      {0.0, "0.0", "0.0", "0.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {50.0, "50.0", "50.0", "50.0"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(shortest_float_text(c.value, kManifestFloatStyle), c.manifest);
    EXPECT_EQ(shortest_float_text(c.value, kJsonFloatStyle), c.json);
    EXPECT_EQ(shortest_float_text(c.value, kLogFloatStyle), c.log);
  }
}

TEST(FloatFormat, SinglePrecisionUsesItsOwnShortestDigits) {
  EXPECT_EQ(shortest_float_text(1400.0f, kJsonFloatStyle), "1400.0");
  // Widened to a double first, this value would print as 1400.699951171875.
  EXPECT_EQ(shortest_float_text(1400.7f, kJsonFloatStyle), "1400.7");
  EXPECT_EQ(shortest_float_text(0.35f, kJsonFloatStyle), "0.35");
  // This is the float right after 0.35f, so it needs eight digits to stay distinct from it.
  EXPECT_EQ(shortest_float_text(0.350000024f, kJsonFloatStyle), "0.35000002");
  EXPECT_EQ(shortest_float_text(1e16f, kJsonFloatStyle), "1e16");
}

TEST(FloatFormat, NonFiniteValuesHaveNames) {
  EXPECT_EQ(shortest_float_text(std::nan(""), kLogFloatStyle), "NaN");
  EXPECT_EQ(shortest_float_text(std::numeric_limits<double>::infinity(), kLogFloatStyle), "inf");
  EXPECT_EQ(shortest_float_text(-std::numeric_limits<double>::infinity(), kLogFloatStyle), "-inf");
}

}  // namespace
}  // namespace morrowtide
