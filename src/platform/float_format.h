#pragma once

#include <string>

namespace morrowtide {

// How a float is written as its shortest round-trip decimal text: plain decimal (with at
// least one digit after the point) when 10^min_plain_exponent <= |v| < 10^16, otherwise
// one digit, an optional point and further digits, "e" and the exponent.
struct FloatTextStyle {
  int min_plain_exponent;
  bool exponent_plus_sign;  // "1e+16" rather than "1e16"
};

inline constexpr FloatTextStyle kJsonFloatStyle{-5, false};     // 1e16, 1.5e-7
inline constexpr FloatTextStyle kManifestFloatStyle{-5, true};  // 1e+16, 1.5e-7
inline constexpr FloatTextStyle kLogFloatStyle{-4, false};      // 1e16, 1e-5

// Zero is "0.0" (or "-0.0"); NaN and infinities are "NaN", "inf" and "-inf": callers that
// write JSON put null in their place.
std::string shortest_float_text(double value, FloatTextStyle style);
std::string shortest_float_text(float value, FloatTextStyle style);

}  // namespace morrowtide
