#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/axis_range.h"
#include "gui/chart_format.h"

namespace morrowtide {

// No axis is long enough for more ticks; this bounds every loop below and the tick storage.
inline constexpr size_t kMaxTicks = 128;
// Bytes of one tick label; a longer label is cut.
inline constexpr size_t kTickLabelCapacity = 48;

// Writes the label of a tick at `value` on `axis`.
using TickLabelWriter = void (*)(TextSink& out, double value, const TickAxis& axis);

struct Tick {
  double value = 0.0;
  std::array<char, kTickLabelCapacity> text{};
  uint8_t length = 0;

  std::string_view label() const { return {text.data(), length}; }
};

// The ticks of one axis with their labels, in storage of fixed size.
class TickList {
 public:
  std::span<const Tick> ticks() const { return {ticks_.data(), count_}; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { count_ = 0; }
  // Adds a tick above the last one with its label; false when the list is full or the label
  // equals the last one's, which then stays the last.
  bool add(double value, TickLabelWriter label, const TickAxis& axis);

 private:
  std::array<Tick, kMaxTicks> ticks_;
  size_t count_ = 0;
};

// Tick positions of a chart axis, in increasing order and inside the range (ends included),
// with labels written by `label` that all differ. The step is the smallest candidate that
// keeps neighbouring ticks at least `min_spacing_points` apart on an axis
// `axis_length_points` long, so about axis_length / min_spacing ticks show, and whose labels
// tell the ticks apart: a writer whose labels repeat at one step gets a wider one.
// A range that is not finite or not increasing has no ticks. Every input ends after a bounded
// number of steps.

// Multiples of 1, 2 or 5 times a power of ten. When the spacing leaves fewer than three ticks,
// the largest step that shows three is taken instead, as long as its ticks keep half the
// spacing.
void value_ticks(AxisRange range, double axis_length_points, double min_spacing_points,
                 TickLabelWriter label, TickList& out);

// Unix milliseconds on calendar boundaries: steps of 1-2-5 milliseconds, 1, 2, 5, 10, 15 or 30
// seconds or minutes, 1, 2, 3, 6 or 12 hours, 1 or 2 days, 1 or 2 weeks (from Mondays), 1, 2,
// 3 or 6 months (from the first of a month) and 1-2-5 years (from January 1st). Ranges outside
// the written calendar years take 1-2-5 steps of whole milliseconds within the 64-bit range,
// as their labels are plain numbers.
void time_ticks(AxisRange range_ms, double axis_length_points, double min_spacing_points,
                TickLabelWriter label, TickList& out);

}  // namespace morrowtide
