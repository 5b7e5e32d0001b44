#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/axis_range.h"

namespace morrowtide {

// Texts of the chart labels. All are pure, locale-independent and never fail.

// Writes an instant of Unix milliseconds (UTC) with a pattern of the items %Y %m %d %H %M %S
// and %.3f; every other character is copied. The value is rounded to whole milliseconds,
// halves away from zero, with saturation (NaN gives 0). Instants outside the years -262143 to
// 262142 are written as their plain millisecond count instead.
std::string format_timestamp_ms(double value_ms, std::string_view pattern);

// The label beside the pointer over a chart: the name on its own line when present and not
// empty, then "Time: <instant> UTC" and "Value: <y with 6 decimals>".
std::string chart_hover_text(std::optional<std::string_view> name, double x, double y);

// A value-axis tick label: scientific with 2 decimals above 9999 and below 0.001 (zero
// excepted), whole numbers from 1000, else 2 or 4 decimals with trailing zeros removed.
std::string format_axis_number(double value);

// Removes the zeros after the decimal point (the first "."), and the point when nothing
// follows it. A text without "." is returned unchanged.
std::string trim_decimal_zeros(std::string text);

// A time-axis tick label, with the pattern chosen by the visible span: date and minutes on two
// lines from one day, month-day and seconds on two lines from one minute, else seconds with
// milliseconds.
std::string axis_time_formatter(double value_ms, AxisRange visible);

}  // namespace morrowtide
