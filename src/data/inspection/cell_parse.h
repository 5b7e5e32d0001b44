#pragma once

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
std::optional<int64_t> parse_int64_cell(std::string_view text);
std::optional<double> parse_float64_cell(std::string_view text);
std::optional<int32_t> parse_date32_cell(std::string_view text);

}  // namespace morrowtide
