#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morrowtide {

// What a non-empty CSV cell looks like to the type inference. A digit is any decimal digit
// in the Unicode sense (general category Nd), not only 0 to 9.
enum class CellKind : uint8_t {
  Boolean,           // true or false in any letter case
  Integer,           // -?\d+ that fits a signed 64-bit integer
  Float,             // a decimal with a point or an exponent, or NaN, nan, inf, -inf
  Date,              // \d{4}-\d\d-\d\d
  TimestampSeconds,  // a date, T or space, \d\d:\d\d:\d\d, then nothing or a suffix
  TimestampMillis,   // as above with a fraction of 1 to 3 digits
  TimestampMicros,   // 4 to 6 digits
  TimestampNanos,    // 7 to 9 digits
  Text,              // anything else, and every text that starts with a double quote
};

// The kind of a cell's text (valid UTF-8). The empty text carries no kind: callers skip it.
CellKind cell_kind(std::string_view text);

// The value of a non-empty cell of a typed column. Each accepts exactly the texts whose kind
// lets the inference choose the type, so every cell that the inference saw parses the same
// way later; any other text gives nothing.
// - Boolean: the Boolean kind.
// - Int64: the Integer kind (a sign, digits, within the signed 64-bit range).
// - Float64: the Integer and Float kinds, and integers beyond 64 bits; numbers beyond the
//   range of a double become infinities, as with strtod.
// - Date32: the Date kind naming a day of the proleptic Gregorian calendar, as days since
//   1970-01-01.
// Texts of ASCII characters take a fast path without allocation.
std::optional<bool> parse_boolean_cell(std::string_view text);
inline std::optional<int64_t> parse_int64_cell(std::string_view text);
inline std::optional<double> parse_float64_cell(std::string_view text);
std::optional<int32_t> parse_date32_cell(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The common numbers are parsed inline, in the caller's loop; everything else goes to the
// general parse.

namespace cell_parse_internal {

std::optional<int64_t> parse_int64_general(std::string_view text);
std::optional<double> parse_float64_general(std::string_view text);

inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace cell_parse_internal

inline std::optional<int64_t> parse_int64_cell(std::string_view text) {
  // Up to 18 digits cannot overflow. The loop runs to the end of the text without an early
  // exit, which a varying length would mispredict.
  const size_t n = text.size();
  if (n != 0 && n <= 18) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const bool negative = p[0] == '-';
    uint64_t magnitude = 0;
    bool all_digits = n > (negative ? 1u : 0u);
    for (size_t i = negative ? 1 : 0; i < n; ++i) {
      const unsigned digit = p[i] - unsigned{'0'};
      all_digits &= digit < 10;
      magnitude = magnitude * 10 + digit;
    }
    if (all_digits) {
      const auto value = static_cast<int64_t>(magnitude);
      return negative ? -value : value;
    }
  }
  return cell_parse_internal::parse_int64_general(text);
}

inline std::optional<double> parse_float64_cell(std::string_view text) {
  // The decimal -?\d*(\.\d*)? of at most 19 digits: when the digits as an integer m fit in
  // 53 bits, m and the power of ten are exact doubles and one division rounds correctly.
  // The loop decides per byte without branches, as the place of the point varies.
  const size_t n = text.size();
  if (n != 0 && n <= 21) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const bool negative = p[0] == '-';
    uint64_t mantissa = 0;
    size_t points = 0;
    size_t point_at = n;
    bool other = false;
    for (size_t i = negative ? 1 : 0; i < n; ++i) {
      const unsigned digit = p[i] - unsigned{'0'};
      const bool is_digit = digit < 10;
      mantissa = is_digit ? mantissa * 10 + digit : mantissa;
      point_at = is_digit ? point_at : i;
      points += is_digit ? 0 : 1;
      other |= !is_digit && p[i] != '.';
    }
    const size_t digits = n - (negative ? 1 : 0) - points;
    if (!other && points <= 1 && digits != 0 && digits <= 19 && mantissa <= (uint64_t{1} << 53)) {
      const size_t fraction = points == 0 ? 0 : n - 1 - point_at;
      const double value =
          static_cast<double>(mantissa) / cell_parse_internal::kPowersOfTen[fraction];
      return negative ? -value : value;
    }
  }
  return cell_parse_internal::parse_float64_general(text);
}

}  // namespace morrowtide
