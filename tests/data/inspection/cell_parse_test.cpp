/*
 * Checks how the text of one CSV cell is classified and read as a value. One table pairs cell
 * texts with the kind that cell_kind should give, and two tests walk it: one for the
 * classification, one for the agreement of the typed parses with it. The other tests compare
 * values, using strtod as reference for random decimals and short tables for edge cases. A typed
 * parse returns an empty optional for a cell it cannot read, so comparing with a plain value also
 * fails when nothing was read.
 */
#include "data/inspection/cell_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morrowtide {
namespace {

using K = CellKind;

struct KindCase {
  std::string text;
  CellKind kind;
};

// Arabic-Indic, Devanagari and fullwidth digits are decimal digits too.
const std::vector<KindCase> kKindCases = {
    {"true", K::Boolean},
    {"TRUE", K::Boolean},
    {"fAlSe", K::Boolean},
    {"fal\u017Fe", K::Boolean},  // the long s folds into s
    {"truee", K::Text},
    {"yes", K::Text},
    {"1", K::Integer},
    {"-0", K::Integer},
    {"007", K::Integer},
    {"9223372036854775807", K::Integer},
    {"-9223372036854775808", K::Integer},
    {"0000000000000000000000001", K::Integer},
    {"9223372036854775808", K::Text},
    {"-9223372036854775809", K::Text},
    {"\u0661\u0662\u0663", K::Integer},
    {"\uFF14\uFF12", K::Integer},
    {"2.5", K::Float},
    {"1e5", K::Float},
    {".5", K::Float},
    {"5.", K::Float},
    {"-.5E-3", K::Float},
    {"1.e+7", K::Float},
    {"\u0663.\u0665", K::Float},
    {"NaN", K::Float},
    {"nan", K::Float},
    {"inf", K::Float},
    {"-inf", K::Float},
    {"NAN", K::Text},
    {"Inf", K::Text},
    {"-nan", K::Text},
    {"infinity", K::Text},
    {".", K::Text},
    {"-", K::Text},
    {"1e", K::Text},
    {"e5", K::Text},
    {"1.5e+", K::Text},
    {"+5", K::Text},
    {" 5", K::Text},
    {"5 ", K::Text},
    {"1,000", K::Text},
    {"0x1F", K::Text},
    {"\u00B2", K::Text},  // a superscript two is no decimal digit
    {"2024-01-15", K::Date},
    {"2024-13-45", K::Date},  // the pattern does not know the calendar
    {"\u0968\u0966\u0968\u096A-\u0966\u0967-\u0967\u096B", K::Date},
    {"2024-1-15", K::Text},
    {"2024-01-15 ", K::Text},
    {"2024-01-15 10:20:30", K::TimestampSeconds},
    {"2024-01-15T10:20:30Z", K::TimestampSeconds},
    {"2024-01-15 10:20:30 +01:00", K::TimestampSeconds},
    {"2024-01-15 10:20:30\nnext", K::TimestampSeconds},  // the suffix's first character
    {"2024-01-15 10:20:30Z\nnext", K::Text},             // a later line feed
    {"2024-01-15 10:20:305", K::Text},
    {"2024-01-15x10:20:30", K::Text},
    {"2024-01-15 10:20", K::Text},
    {"2024-01-15 10:20:30.123", K::TimestampMillis},
    {"2024-01-15T10:20:30.1Z", K::TimestampMillis},
    {"2024-01-15 10:20:30.1234", K::TimestampMicros},
    {"2024-01-15 10:20:30.123456+00", K::TimestampMicros},
    {"2024-01-15 10:20:30.123456789", K::TimestampNanos},
    {"2024-01-15 10:20:30.1234567890", K::Text},
    {"2024-01-15 10:20:30.", K::Text},
    {"2024-01-15 10:20:30.5Z\nx", K::Text},
    {"\"1\"", K::Text},
    {"\"", K::Text},
};

// A text can fit several kinds, and the table fixes which one wins: "1" is an Integer although
// parse_float64_cell reads it too. The fraction digits pick the timestamp unit: .1 and .123 give
// milliseconds, .1234 and .123456 microseconds, and ten digits fall back to Text.
TEST(CellParse, KindFollowsTheLowestMatchingPattern) {
  for (const KindCase& c : kKindCases) {
    EXPECT_EQ(cell_kind(c.text), c.kind) << c.text;
  }
}

// What the inference accepted for a type, the typed parse reads, and nothing else.
TEST(CellParse, TypedParsesAcceptExactlyTheKindsOfTheirType) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_boolean_cell(c.text).has_value(), c.kind == K::Boolean);
    EXPECT_EQ(parse_int64_cell(c.text).has_value(), c.kind == K::Integer);
    // Text cells are left out of this check: 9223372036854775808 is Text because it exceeds int64,
    // yet a number of that size can still be read as a double.
    if (c.kind == K::Integer || c.kind == K::Float) {
      EXPECT_TRUE(parse_float64_cell(c.text).has_value());
    } else if (c.kind != K::Text) {
      EXPECT_FALSE(parse_float64_cell(c.text).has_value());
    }
    // A Date cell is not checked because fitting the pattern does not make it a real day:
    // 2024-13-45 has kind Date, but no day number.
    if (c.kind != K::Date) {
      EXPECT_FALSE(parse_date32_cell(c.text).has_value());
    }
  }
}

// Random decimals of every common shape, against the C library's correctly rounded parse.
TEST(CellParse, DecimalsRoundLikeStrtod) {
  // The fixed seed produces the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    const int whole_digits = static_cast<int>(random() % 12);
    const int fraction_digits = static_cast<int>(random() % 12);
    std::string text = random() % 2 == 0 ? "-" : "";
    for (int d = 0; d < whole_digits; ++d) text += static_cast<char>('0' + random() % 10);
    if (fraction_digits > 0 || whole_digits == 0) text += '.';
    for (int d = 0; d < fraction_digits; ++d) text += static_cast<char>('0' + random() % 10);
    // Without digits the text is just "." or "-.", which is no number.
    if (whole_digits + fraction_digits == 0) continue;
    SCOPED_TRACE(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    // The comparison is exact, with no tolerance, but it does not tell -0.0 from 0.0.
    EXPECT_EQ(parse_float64_cell(text), expected);
  }
}

TEST(CellParse, ReadsValues) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(parse_boolean_cell("TRUE"), true);
  EXPECT_EQ(parse_boolean_cell("False"), false);
  EXPECT_EQ(parse_boolean_cell("fal\u017Fe"), false);

  EXPECT_EQ(parse_int64_cell("-0"), 0);
  // The magnitude 9223372036854775808 does not fit a positive int64, so reading the digits first
  // and negating afterwards would overflow here.
  EXPECT_EQ(parse_int64_cell("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_int64_cell("\u0661\u0662\u0663"), 123);
  EXPECT_EQ(parse_int64_cell("-\uFF14\uFF12"), -42);
  EXPECT_EQ(parse_int64_cell(""), std::nullopt);

  // An exponent out of range still gives a value: 1e400 becomes infinity and 1e-400 zero. The last
  // text spells 3.5e1, hence 35.
  const std::vector<std::pair<std::string, double>> floats = {
      {"1e5", 1e5},        {".5", 0.5},     {"5.", 5.0},
      {"-.5e-3", -0.0005}, {"7", 7.0},      {"12345678901234567890123", 1.2345678901234568e22},
      {"inf", kInf},       {"-inf", -kInf}, {"1e400", kInf},
      {"-1e400", -kInf},   {"1e-400", 0.0}, {"\u0663.\u0665e\u0661", 35.0},
  };
  for (const auto& [text, value] : floats) EXPECT_EQ(parse_float64_cell(text), value) << text;
  // NaN is unequal to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(parse_float64_cell("NaN").value()));
  EXPECT_TRUE(std::isnan(parse_float64_cell("nan").value()));
  EXPECT_EQ(parse_float64_cell("1,5"), std::nullopt);
  EXPECT_EQ(parse_float64_cell(""), std::nullopt);

  // Days count from 1970-01-01, so earlier dates are negative. 2024-01-15 is 54 * 365 = 19710
  // days, plus 13 leap days, plus 14 days of January: 19737. A century year is a leap year only if
  // 400 divides it, so 2000 has a February 29 and 1900 has none.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> dates = {
      {"1970-01-01", 0},
      {"2024-01-15", 19737},
      {"2000-02-29", 11016},
      {"0001-01-01", -719162},
      {"1969-12-31", -1},
      {"\u0968\u0966\u0968\u096A-\u0966\u0967-\u0967\u096B", 19737},
      {"1900-02-29", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-01-00", std::nullopt},
  };
  for (const auto& [text, days] : dates) EXPECT_EQ(parse_date32_cell(text), days) << text;
}

}  // namespace
}  // namespace morrowtide
