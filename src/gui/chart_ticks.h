#pragma once

#include <vector>

#include "gui/axis_range.h"

namespace morrowtide {

// Tick positions of a chart axis, in increasing order and inside the range (ends included).
// The step is the smallest candidate that keeps neighbouring ticks at least
// `min_spacing_points` apart on an axis `axis_length_points` long, so about
// axis_length / min_spacing ticks show. A range that is not finite or not increasing has no
// ticks.

// Multiples of 1, 2 or 5 times a power of ten.
std::vector<double> value_ticks(AxisRange range, double axis_length_points,
                                double min_spacing_points);

// Unix milliseconds on calendar boundaries: steps of 1-2-5 milliseconds, 1, 2, 5, 10, 15 or 30
// seconds or minutes, 1, 2, 3, 6 or 12 hours, 1 or 2 days, 1 or 2 weeks (from Mondays), 1, 2,
// 3 or 6 months (from the first of a month) and 1-2-5 years (from January 1st). Ranges outside
// the written calendar years take value ticks, as their labels are plain numbers.
std::vector<double> time_ticks(AxisRange range_ms, double axis_length_points,
                               double min_spacing_points);

}  // namespace morrowtide
