/*
 * Sorts CSV cell texts into kinds and turns the cells of typed columns into values. ASCII text is
 * examined in place as bytes; other text is first decoded to code points, so that one character is
 * one element and the fixed positions of a date still hold. The same templates serve both forms.
 * The matchers test shape, while values come from from_chars, once ascii_digits has rewritten
 * other digits, or from date_value. The general number parsers take what the inline ones in the
 * header do not settle.
 */
#include "data/inspection/cell_parse.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/calendar.h"

namespace morrowtide {
namespace {

// Classification runs over ASCII bytes directly and over decoded code points otherwise.
template <class C>
using Text = std::basic_string_view<C>;

// For char text the callers check is_ascii first, so a byte of a multi-byte sequence does not get
// here as if it were a code point.
template <class C>
bool is_digit(C c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) return u >= '0' && u <= '9';
  return u_charType(static_cast<UChar32>(u)) == U_DECIMAL_DIGIT_NUMBER;
}

// Expects a character that is_digit accepted; for another ASCII character the subtraction gives a
// meaningless number.
template <class C>
int digit_value(C c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) return static_cast<int>(u - '0');
  return u_charDigitValue(static_cast<UChar32>(u));
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int64_t>(text.size());
  int64_t i = 0;
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves `i` past the sequence and gives a negative value for ill-formed bytes. Those
    // become U+FFFD, which is no digit.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// The text with every digit written as 0 to 9; nothing when another character is not ASCII.
template <class C>
std::optional<std::string> ascii_digits(Text<C> s) {
  std::string out;
  out.reserve(s.size());
  for (const C c : s) {
    if (is_digit(c)) {
      // U+0663, the Arabic-Indic three, has the value 3 and is written as '3'.
      out.push_back(static_cast<char>('0' + digit_value(c)));
    } else if (static_cast<uint32_t>(c) < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The number of digits in a row from `i`; 0 when `i` is at the end, so callers need no bounds
// check of their own.
template <class C>
size_t digit_run(Text<C> s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_digit(s[j])) ++j;
  return j - i;
}

// `word` must be lower case, as only `s` is folded.
template <class C>
bool lower_equals(Text<C> s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<uint32_t>(s[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    // Case-insensitive matching folds the long s (U+017F) into s.
    if (c == 0x17F) c = 's';
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// A lone "-" has no digits and fails, and a leading plus is not accepted. The range is left to
// fits_int64.
template <class C>
bool matches_integer(Text<C> s) {
  const size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  const size_t digits = digit_run(s, i);
  return digits > 0 && i + digits == s.size();
}

// -?((\d*\.\d+|\d+\.\d*)([eE][-+]?\d+)?|\d+([eE][-+]?\d+))
template <class C>
bool matches_float(Text<C> s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  const size_t whole = digit_run(s, i);
  i += whole;
  // Digits alone need an exponent: "1e5" matches, but "15" does not and stays an integer.
  bool exponent_required = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t fraction = digit_run(s, i);
    i += fraction;
    // Rejects a point without digits on either side, such as "." or "-.e5"; "1." and ".5" pass.
    if (whole + fraction == 0) return false;
    exponent_required = false;
  } else if (whole == 0) {
    return false;
  }
  if (i == s.size()) return !exponent_required;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t exponent = digit_run(s, i);
  return exponent > 0 && i + exponent == s.size();
}

// \d{4}-\d\d-\d\d at the start.
template <class C>
bool starts_with_date(Text<C> s) {
  // Checks the shape only: "2024-13-45" passes here and is refused later by date_value.
  if (s.size() < 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool ok = i == 4 || i == 7 ? s[i] == '-' : is_digit(s[i]);
    if (!ok) return false;
  }
  return true;
}

// [T ]\d\d:\d\d:\d\d after a date.
template <class C>
bool has_time_after_date(Text<C> s) {
  if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ')) return false;
  for (size_t i = 11; i < 19; ++i) {
    const bool ok = i == 13 || i == 16 ? s[i] == ':' : is_digit(s[i]);
    if (!ok) return false;
  }
  return true;
}

template <class C>
bool has_line_feed(Text<C> s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\n') return true;
  }
  return false;
}

// The timestamp kind of a text that starts with a date and a time, or Text. The suffix
// after the seconds (or their fraction) begins with a character that is no digit (for whole
// seconds, no point either) and then holds no line feed.
template <class C>
CellKind timestamp_kind(Text<C> s) {
  // The index just after the seconds: 10 characters of date, a separator and 8 of time.
  constexpr size_t kRest = 19;
  if (s.size() == kRest) return CellKind::TimestampSeconds;
  if (s[kRest] != '.') {
    if (is_digit(s[kRest]) || has_line_feed(s, kRest + 1)) return CellKind::Text;
    return CellKind::TimestampSeconds;
  }
  // For "2024-01-02 03:04:05.123Z" the digits start at 20, so `digits` is 3, `after` is 23 and the
  // result is TimestampMillis. The search for a line feed starts at 24, past the first character
  // of the suffix.
  const size_t digits = digit_run(s, kRest + 1);
  const size_t after = kRest + 1 + digits;
  if (digits == 0 || (after < s.size() && has_line_feed(s, after + 1))) return CellKind::Text;
  if (digits <= 3) return CellKind::TimestampMillis;
  if (digits <= 6) return CellKind::TimestampMicros;
  if (digits <= 9) return CellKind::TimestampNanos;
  return CellKind::Text;
}

template <class C>
bool fits_int64(Text<C> s) {
  // from_chars reads only ASCII digits, hence the rewrite. It also reports overflow, so
  // 9223372036854775807 fits and 9223372036854775808 does not.
  const std::optional<std::string> ascii = ascii_digits(s);
  if (!ascii) return false;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(ascii->data(), ascii->data() + ascii->size(), value);
  return ec == std::errc() && end == ascii->data() + ascii->size();
}

template <class C>
CellKind classify(Text<C> s) {
  // The test for empty text must come first, as it protects the access to s[0].
  if (s.empty() || s[0] == '"') return CellKind::Text;
  if (lower_equals(s, "true") || lower_equals(s, "false")) return CellKind::Boolean;
  if (matches_integer(s)) {
    // Below 19 characters there are at most 18 digits, which cannot overflow, so the costlier
    // check is skipped. An integer that does not fit is Text, not Float.
    return s.size() < 19 || fits_int64(s) ? CellKind::Integer : CellKind::Text;
  }
  if (matches_float(s)) return CellKind::Float;
  if (starts_with_date(s)) {
    if (s.size() == 10) return CellKind::Date;
    if (has_time_after_date(s)) return timestamp_kind(s);
    return CellKind::Text;
  }
  // Compared with exact case, so "NAN" and "Inf" stay Text.
  for (std::string_view special : {"NaN", "nan", "inf", "-inf"}) {
    if (s.size() == special.size() && std::equal(s.begin(), s.end(), special.begin())) {
      return CellKind::Float;
    }
  }
  return CellKind::Text;
}

std::optional<double> parse_ascii_double(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "1.5x" gives nothing. On a range error from_chars still
  // moves past the number, which lets such texts reach strtod below.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Too large or too small for a double: strtod gives the infinity or the nearest value.
  const std::string copy(text);
  // strtod needs a terminating NUL, which a string_view does not promise. "1e400" becomes
  // infinity.
  return std::strtod(copy.c_str(), nullptr);
}

// from_chars by itself also takes spellings such as "infinity" or "INF"; this check limits the
// words to the four that classify accepts.
bool is_float_special(std::string_view text) {
  return text == "NaN" || text == "nan" || text == "inf" || text == "-inf";
}

// Reads fixed positions, so the text must have passed starts_with_date.
template <class C>
std::optional<int32_t> date_value(Text<C> s) {
  const auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + digit_value(s[i]);
    return value;
  };
  const int year = number(0, 4);
  const auto month = static_cast<unsigned>(number(5, 2));
  const auto day = static_cast<unsigned>(number(8, 2));
  // The month is checked first, so days_in_month is asked only about months 1 to 12. "2023-02-29"
  // gives nothing.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return static_cast<int32_t>(days_from_civil(year, month, day));
}

}  // namespace

CellKind cell_kind(std::string_view text) {
  if (is_ascii(text)) return classify(text);
  const std::u32string points = code_points(text);
  return classify(std::u32string_view(points));
}

std::optional<bool> parse_boolean_cell(std::string_view text) {
  // Neither word is longer than 5 ASCII characters. With the long s, "false" takes 6 bytes and
  // goes through cell_kind instead.
  if (text.size() <= 5 && is_ascii(text)) {
    if (lower_equals(text, "true")) return true;
    if (lower_equals(text, "false")) return false;
    return std::nullopt;
  }
  if (cell_kind(text) != CellKind::Boolean) return std::nullopt;
  // The kind is already Boolean, so the first letter alone tells the two words apart.
  return text[0] == 't' || text[0] == 'T';
}

namespace cell_parse_internal {

std::optional<int64_t> parse_int64_general(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end) return value;
  // For ASCII text the failure above is final; only other decimal digits justify a second try.
  if (is_ascii(text) || cell_kind(text) != CellKind::Integer) return std::nullopt;
  const std::u32string points = code_points(text);
  // The Integer kind guarantees digits, an optional sign and a value in range, so the optional is
  // filled and the nested call succeeds in its first from_chars.
  return parse_int64_general(*ascii_digits(std::u32string_view(points)));
}

std::optional<double> parse_float64_general(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const size_t lead = text[0] == '-' ? 1 : 0;
  if (lead < text.size()) {
    const char c = text[lead];
    // Requiring a digit or a point keeps words such as "infinity" away from from_chars. A failed
    // parse falls through, because digits outside ASCII may follow an ASCII one.
    if ((c >= '0' && c <= '9') || c == '.') {
      if (std::optional<double> value = parse_ascii_double(text)) return value;
    }
  }
  if (is_float_special(text)) return parse_ascii_double(text);
  if (is_ascii(text)) return std::nullopt;
  const std::u32string points = code_points(text);
  const std::u32string_view s(points);
  // Tests the shapes instead of calling cell_kind, which would class an integer beyond 64 bits as
  // Text although it is a valid double.
  if (!matches_integer(s) && !matches_float(s)) return std::nullopt;
  return parse_ascii_double(*ascii_digits(s));
}

}  // namespace cell_parse_internal

std::optional<int32_t> parse_date32_cell(std::string_view text) {
  if (is_ascii(text)) {
    if (text.size() != 10 || !starts_with_date(text)) return std::nullopt;
    return date_value(text);
  }
  // The length test above counts bytes, so a date with other digits is matched by code points
  // here.
  if (cell_kind(text) != CellKind::Date) return std::nullopt;
  const std::u32string points = code_points(text);
  return date_value(std::u32string_view(points));
}

}  // namespace morrowtide
