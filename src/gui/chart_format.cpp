#include "gui/chart_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "app/desktop/utc_parts.h"
#include "platform/saturating.h"

namespace morrowtide {
namespace {

void append_digits(std::string& out, int64_t value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const auto length = static_cast<int>(result.ptr - buffer);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(buffer, result.ptr);
}

// Four digits for the years 0 to 9999, otherwise a sign and at least four digits.
void append_year(std::string& out, int64_t year) {
  if (year < 0 || year > 9999) out += year < 0 ? '-' : '+';
  append_digits(out, year < 0 ? -year : year, 4);
}

void write_pattern(std::string& out, const UtcDateTimeParts& t, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("%.3f")) {
      out += '.';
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
    out += pattern[i];
  }
}

// NaN is "NaN" whatever its sign bit; infinities are "inf" and "-inf".
std::optional<std::string> non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::nullopt;
}

std::string fixed_text(double value, int decimals) {
  if (auto text = non_finite_text(value)) return *text;
  char buffer[400];  // the largest double has 309 integer digits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// One digit, the point, two decimals, "e" and the exponent without "+" or leading zeros.
std::string scientific_text(double value) {
  if (auto text = non_finite_text(value)) return *text;
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 2);
  const std::string_view written(buffer, result.ptr);
  const size_t e = written.find('e');
  std::string text(written.substr(0, e + 1));
  std::string_view exponent = written.substr(e + 1);
  if (exponent.front() == '-') text += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  text += exponent;
  return text;
}

}  // namespace

std::string format_timestamp_ms(double value_ms, std::string_view pattern) {
  const auto ms = saturating_round<int64_t>(value_ms);
  std::string out;
  if (const std::optional<UtcDateTimeParts> parts = ms_to_utc_parts(ms)) {
    write_pattern(out, *parts, pattern);
  } else {
    append_digits(out, ms, 0);
  }
  return out;
}

std::string chart_hover_text(std::optional<std::string_view> name, double x, double y) {
  std::string out;
  if (name && !name->empty()) {
    out += *name;
    out += '\n';
  }
  out += "Time: ";
  out += format_timestamp_ms(x, "%Y-%m-%d %H:%M:%S%.3f UTC");
  out += "\nValue: ";
  out += fixed_text(y, 6);
  return out;
}

std::string format_axis_number(double value) {
  const double a = std::fabs(value);
  if (a > 9999) return scientific_text(value);
  if (value != 0 && a < 0.001) return scientific_text(value);
  if (a >= 1000) return fixed_text(value, 0);
  if (a >= 1) return trim_decimal_zeros(fixed_text(value, 2));
  return trim_decimal_zeros(fixed_text(value, 4));
}

std::string trim_decimal_zeros(std::string text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  while (text.size() > point + 1 && text.back() == '0') text.pop_back();
  if (text.size() == point + 1) text.pop_back();
  return text;
}

std::string axis_time_formatter(double value_ms, AxisRange visible) {
  const double span = std::fabs(visible.max - visible.min);
  if (span >= 86'400'000.0) return format_timestamp_ms(value_ms, "%Y-%m-%d\n%H:%M");
  if (span >= 60'000.0) return format_timestamp_ms(value_ms, "%m-%d\n%H:%M:%S");
  return format_timestamp_ms(value_ms, "%H:%M:%S%.3f");
}

}  // namespace morrowtide
