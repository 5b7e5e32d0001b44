#include "gui/chart_format.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/saturating.h"
#include "platform/utc_parts.h"

namespace morrowtide {
namespace {

void append_digits(TextSink& out, int64_t value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const auto length = static_cast<int>(result.ptr - buffer);
  for (int i = length; i < width; ++i) out.append('0');
  out.append(std::string_view(buffer, result.ptr));
}

// Four digits for the years 0 to 9999, otherwise a sign and at least four digits.
void append_year(TextSink& out, int64_t year) {
  if (year < 0 || year > 9999) out.append(year < 0 ? '-' : '+');
  append_digits(out, year < 0 ? -year : year, 4);
}

void write_pattern(TextSink& out, const UtcDateTimeParts& t, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("%.3f")) {
      out.append('.');
      append_digits(out, t.millisecond, 3);
      i += 3;
      continue;
    }
    if (rest.size() >= 2 && rest[0] == '%') {
      bool known = true;
      switch (rest[1]) {
        case 'Y':
          append_year(out, t.year);
          break;
        case 'm':
          append_digits(out, t.month, 2);
          break;
        case 'd':
          append_digits(out, t.day, 2);
          break;
        case 'H':
          append_digits(out, t.hour, 2);
          break;
        case 'M':
          append_digits(out, t.minute, 2);
          break;
        case 'S':
          append_digits(out, t.second, 2);
          break;
        default:
          known = false;
      }
      if (known) {
        ++i;
        continue;
      }
    }
    out.append(pattern[i]);
  }
}

// NaN is "NaN" whatever its sign bit; infinities are "inf" and "-inf".
std::optional<std::string_view> non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::nullopt;
}

// The largest double has 309 integer digits.
using FixedBuffer = std::array<char, 400>;

std::string_view fixed_text(FixedBuffer& buffer, double value, int decimals) {
  if (const auto text = non_finite_text(value)) return *text;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  return std::string_view(buffer.data(), result.ptr);
}

// One digit, the point, `decimals` decimals, "e" and the exponent without "+" or leading zeros.
void write_scientific(TextSink& out, double value, int decimals) {
  if (const auto text = non_finite_text(value)) {
    out.append(*text);
    return;
  }
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals);
  const std::string_view written(buffer, result.ptr);
  const size_t e = written.find('e');
  out.append(written.substr(0, e + 1));
  std::string_view exponent = written.substr(e + 1);
  if (exponent.front() == '-') out.append('-');
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

// The power of ten of the leading digit of a (finite, > 0) as its shortest text writes it.
int decimal_exponent(double a) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific);
  std::string_view exponent(std::find(buffer, result.ptr, 'e') + 1, result.ptr);
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  int value = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
  return value;
}

// The plain texts of axis numbers: scientific outside 0.001 to 9999, zero excepted.
bool plain_scientific(double a) {
  return a > 9999 || (a != 0 && a < 0.001);
}

// Decimals of the plain fixed-point text of a, before the zeros are trimmed.
int plain_decimals(double a) {
  if (a >= 1000) return 0;
  return a >= 1 ? 2 : 4;
}

// The power of ten of the last digit the plain text of a shows.
int plain_last_digit(double a) {
  return plain_scientific(a) ? decimal_exponent(a) - 2 : -plain_decimals(a);
}

// 17 significant digits tell every two doubles apart.
constexpr int kMostScientificDecimals = 16;
constexpr int kMostFixedDecimals = 24;

// The power of ten of the last digit the labels of the axis need: none when the plain texts
// keep one notation and round no tick by more than half the step, else the step's leading
// digit.
std::optional<int> needed_last_digit(const TickAxis& axis) {
  const double greatest = axis.greatest;
  if (!(axis.step > 0 && axis.step <= DBL_MAX && greatest > 0 && greatest <= DBL_MAX)) {
    return std::nullopt;
  }
  const double least = axis.least > 0 ? axis.least : greatest;
  const bool mixed =
      plain_scientific(least) != plain_scientific(greatest) || (least < 0.001 && greatest > 9999);
  const int step_digit = decimal_exponent(axis.step);
  if (!mixed && plain_last_digit(greatest) <= step_digit) return std::nullopt;
  return step_digit;
}

void write_plain_axis_number(TextSink& out, double value) {
  const double a = std::fabs(value);
  if (plain_scientific(a)) {
    write_scientific(out, value, 2);
    return;
  }
  FixedBuffer buffer;
  out.append(trim_decimal_zeros(fixed_text(buffer, value, plain_decimals(a))));
}

// Text written into a std::string of at most `capacity` bytes.
template <class Write>
std::string written_text(size_t capacity, Write write) {
  std::string text(capacity, '\0');
  TextSink sink(text);
  write(sink);
  text.resize(sink.text().size());
  return text;
}

constexpr size_t kLabelCapacity = 64;

}  // namespace

void TextSink::append(std::string_view text) {
  size_t length = std::min(text.size(), room());
  if (length < text.size()) {
    // Back off to the start of the sequence that does not fit whole.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::copy_n(text.data(), length, storage_.data() + size_);
  size_ += length;
}

void write_timestamp_ms(TextSink& out, double value_ms, std::string_view pattern) {
  const auto ms = saturating_round<int64_t>(value_ms);
  if (const std::optional<UtcDateTimeParts> parts = ms_to_utc_parts(ms)) {
    write_pattern(out, *parts, pattern);
  } else {
    append_digits(out, ms, 0);
  }
}

std::string format_timestamp_ms(double value_ms, std::string_view pattern) {
  return written_text(kLabelCapacity + pattern.size(),
                      [&](TextSink& out) { write_timestamp_ms(out, value_ms, pattern); });
}

void write_chart_hover_text(TextSink& out, std::optional<std::string_view> name, double x,
                            double y) {
  if (name && !name->empty()) {
    const size_t room = out.room() > kHoverTextRoom ? out.room() - kHoverTextRoom : 0;
    out.append(name->substr(0, room));
    out.append('\n');
  }
  out.append("Time: ");
  write_timestamp_ms(out, x, "%Y-%m-%d %H:%M:%S%.3f UTC");
  out.append("\nValue: ");
  FixedBuffer buffer;
  out.append(fixed_text(buffer, y, 6));
}

std::string chart_hover_text(std::optional<std::string_view> name, double x, double y) {
  return written_text((name ? name->size() : 0) + kHoverTextRoom,
                      [&](TextSink& out) { write_chart_hover_text(out, name, x, y); });
}

void axis_number_formatter(TextSink& out, double value, const TickAxis& axis) {
  const std::optional<int> last_digit =
      value != 0 && std::isfinite(value) ? needed_last_digit(axis) : std::nullopt;
  if (!last_digit) {
    write_plain_axis_number(out, value);
    return;
  }
  const double a = std::fabs(value);
  if (plain_scientific(axis.greatest)) {
    const int decimals = decimal_exponent(a) - *last_digit;
    write_scientific(out, value, std::clamp(decimals, 2, kMostScientificDecimals));
    return;
  }
  const int decimals = std::max(plain_decimals(a), std::min(-*last_digit, kMostFixedDecimals));
  FixedBuffer buffer;
  out.append(trim_decimal_zeros(fixed_text(buffer, value, decimals)));
}

std::string format_axis_number(double value) {
  return written_text(kLabelCapacity, [&](TextSink& out) { write_plain_axis_number(out, value); });
}

std::string_view trim_decimal_zeros(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) return text;
  while (text.size() > point + 1 && text.back() == '0') text.remove_suffix(1);
  if (text.size() == point + 1) text.remove_suffix(1);
  return text;
}

void axis_time_formatter(TextSink& out, double value_ms, const TickAxis& axis) {
  const double span = std::fabs(axis.visible.max - axis.visible.min);
  if (span >= 86'400'000.0) {
    write_timestamp_ms(out, value_ms, "%Y-%m-%d\n%H:%M");
  } else if (span >= 60'000.0) {
    write_timestamp_ms(out, value_ms, "%m-%d\n%H:%M:%S");
  } else {
    write_timestamp_ms(out, value_ms, "%H:%M:%S%.3f");
  }
}

}  // namespace morrowtide
