#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace morrowtide {

// The visible range of one chart axis in data units, min below max once the chart has
// drawn it.
struct AxisRange {
  double min = 0.0;
  double max = 1.0;
  double span() const { return max - min; }
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

// The fewest neighbouring doubles a zoom leaves between the ends of an axis; narrower still,
// the line and the labels would have no values left to tell apart.
inline constexpr double kMinAxisSpanUlps = 64;

// The range (finite, min <= max), widened about its middle to kMinAxisSpanUlps gaps between
// doubles at its magnitude when it is narrower, and moved back within the finite doubles.
inline AxisRange with_min_span(AxisRange range) {
  const double magnitude = std::max(std::fabs(range.min), std::fabs(range.max));
  double gap = std::nextafter(magnitude, INFINITY) - magnitude;
  if (!std::isfinite(gap)) gap = magnitude - std::nextafter(magnitude, 0.0);
  const double min_span = kMinAxisSpanUlps * gap;
  if (range.max - range.min >= min_span) return range;
  const double middle = range.min + (range.max - range.min) * 0.5;
  const double low = middle - min_span * 0.5;
  const double high = middle + min_span * 0.5;
  if (high > DBL_MAX) return {DBL_MAX - min_span, DBL_MAX};
  if (low < -DBL_MAX) return {-DBL_MAX, -DBL_MAX + min_span};
  return {low, high};
}

}  // namespace morrowtide
