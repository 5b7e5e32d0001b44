#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/axis_range.h"

namespace morrowtide {

// Texts of the chart labels. All are pure, locale-independent and never fail. The writers
// put their text into a TextSink over storage the caller keeps, so labels drawn every frame
// allocate nothing; the functions returning std::string are built on them.

// Text appended to a fixed char array: what does not fit is dropped, and never only part of a
// UTF-8 sequence.
class TextSink {
 public:
  explicit TextSink(std::span<char> storage) : storage_(storage) {}

  void append(std::string_view text);
  void append(char c) { append(std::string_view(&c, 1)); }
  std::string_view text() const { return {storage_.data(), size_}; }
  size_t room() const { return storage_.size() - size_; }

 private:
  std::span<char> storage_;
  size_t size_ = 0;
};

// Writes an instant of Unix milliseconds (UTC) with a pattern of the items %Y %m %d %H %M %S
// and %.3f; every other character is copied. The value is rounded to whole milliseconds,
// halves away from zero, with saturation (NaN gives 0). Instants outside the years -262143 to
// 262142 are written as their plain millisecond count instead.
void write_timestamp_ms(TextSink& out, double value_ms, std::string_view pattern);
std::string format_timestamp_ms(double value_ms, std::string_view pattern);

// The label beside the pointer over a chart: the name on its own line when present and not
// empty, then "Time: <instant> UTC" and "Value: <y with 6 decimals>". A name too long for
// the sink is cut so that the time and the value always fit; kHoverTextRoom is their most.
inline constexpr size_t kHoverTextRoom = 384;
void write_chart_hover_text(TextSink& out, std::optional<std::string_view> name, double x,
                            double y);
std::string chart_hover_text(std::optional<std::string_view> name, double x, double y);

// The axis a tick label is written for: its visible range and, for ticks a fixed step apart,
// that step and the least non-zero and the greatest magnitude among the ticks (0 when the
// ticks are not evenly spaced).
struct TickAxis {
  AxisRange visible;
  double step = 0.0;
  double least = 0.0;
  double greatest = 0.0;
};

// A value-axis tick label: scientific with 2 decimals above 9999 and below 0.001 (zero
// excepted), whole numbers from 1000, else 2 or 4 decimals with trailing zeros removed.
// Where those texts would mix both notations on the axis or round a tick by more than half
// the step, every label of the axis takes the notation of its greatest tick, with the digits
// down to the step's leading one: "1012.6", "1.232e4". Zero is always "0".
std::string format_axis_number(double value);
void axis_number_formatter(TextSink& out, double value, const TickAxis& axis);

// The text without the zeros after the decimal point (the first "."), and without the point
// when nothing follows it. A text without "." is returned unchanged.
std::string_view trim_decimal_zeros(std::string_view text);

// A time-axis tick label, with the pattern chosen by the visible span: date and minutes on two
// lines from one day, month-day and seconds on two lines from one minute, else seconds with
// milliseconds.
void axis_time_formatter(TextSink& out, double value_ms, const TickAxis& axis);

}  // namespace morrowtide
