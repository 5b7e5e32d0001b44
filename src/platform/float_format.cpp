/*
 * Turns a float or double into its shortest round-trip decimal text in two steps: std::to_chars
 * yields the fewest digits in scientific form, and layout rearranges them as plain decimal or
 * short exponent notation. NaN, infinities and zeros are answered before that, because layout
 * takes only finite, non-zero input.
 */
#include "platform/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace morrowtide {
namespace {

// Lays out the shortest digits of a finite, non-zero value whose scientific form
// (as std::to_chars writes it: "d.ddde+XX") is `scientific`.
std::string layout(std::string_view scientific, FloatTextStyle style) {
  std::string text;
  if (scientific.front() == '-') {
    text = "-";
    scientific.remove_prefix(1);
  }
  const size_t e_pos = scientific.find('e');
  std::string digits(scientific.substr(0, e_pos));
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point after the first digit
  const int exponent = std::atoi(std::string(scientific.substr(e_pos + 1)).c_str());
  const int count = static_cast<int>(digits.size());

  // The exponent is that of the first digit, so it alone places the point: digits 15 with exponent
  // -3 give 0.0015, with exponent 3 give 1500.0, and 1234 with exponent 1 gives 12.34.
  if (exponent >= style.min_plain_exponent && exponent < 16) {
    if (exponent < 0) {
      text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (count - 1 <= exponent) {
      text += digits + std::string(static_cast<size_t>(exponent - (count - 1)), '0') + ".0";
    } else {
      text += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    }
    return text;
  }
  text += digits.substr(0, 1);
  if (count > 1) text += "." + digits.substr(1);
  text += 'e';
  if (exponent < 0) {
    text += '-';
  } else if (style.exponent_plus_sign) {
    text += '+';
  }
  text += std::to_string(std::abs(exponent));
  return text;
}

template <class F>
std::string format(F value, FloatTextStyle style) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return layout(std::string_view(buffer, result.ptr), style);
}

}  // namespace

std::string shortest_float_text(double value, FloatTextStyle style) {
  return format(value, style);
}
// Formats at float precision: widened to double first, 0.1f would come out as 0.10000000149011612.
std::string shortest_float_text(float value, FloatTextStyle style) {
  return format(value, style);
}

}  // namespace morrowtide
