#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace morrowtide {

// Converts a 64-bit float to an integer type, truncating toward zero and saturating:
// NaN gives 0, values below the type's range its minimum, values above it its maximum.
// A plain cast of such values is undefined behaviour.
template <std::integral Int>
constexpr Int saturating_cast(double value) {
  using Limits = std::numeric_limits<Int>;
  if (value != value) return 0;
  // The bounds convert exactly or, for 64-bit types, round up to the next power of two,
  // so every value strictly between them truncates into range.
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<Int>(value);
}

// Rounds to the nearest integer, halves away from zero, then converts with saturation (NaN
// gives 0).
template <std::integral Int>
Int saturating_round(double value) {
  return saturating_cast<Int>(std::round(value));
}

}  // namespace morrowtide
