#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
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

// Integer arithmetic on 64-bit values is done in 128 bits, where their sums and differences
// are exact, and brought back here.

// A 128-bit integer clamped into the range of `Int`.
template <std::integral Int>
constexpr Int saturating_narrow(__int128 value) {
  constexpr __int128 lowest = std::numeric_limits<Int>::min();
  constexpr __int128 highest = std::numeric_limits<Int>::max();
  return static_cast<Int>(value < lowest ? lowest : value > highest ? highest : value);
}

// a - b, clamped into the 64-bit range.
constexpr int64_t saturating_sub(int64_t a, int64_t b) {
  return saturating_narrow<int64_t>(static_cast<__int128>(a) - b);
}

// |a - b|, exact: it always fits in 64 unsigned bits.
constexpr uint64_t absolute_difference(int64_t a, int64_t b) {
  const __int128 difference = static_cast<__int128>(a) - b;
  return static_cast<uint64_t>(difference < 0 ? -difference : difference);
}

// to - from as a 64-bit float, rounded once from the exact difference.
constexpr double difference_as_double(int64_t from, int64_t to) {
  return static_cast<double>(static_cast<__int128>(to) - from);
}

}  // namespace morrowtide
