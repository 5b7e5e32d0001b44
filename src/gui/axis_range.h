#pragma once

namespace morrowtide {

// The visible range of one chart axis in data units, min below max once the chart has
// drawn it.
struct AxisRange {
  double min = 0.0;
  double max = 1.0;
  double span() const { return max - min; }
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

}  // namespace morrowtide
