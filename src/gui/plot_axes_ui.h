#pragma once

// The axes of a plot (plot_widget_ui.h): the range each axis shows, the mapping of values onto
// the screen, free of overflow at every magnitude, and the grid lines with their labels.

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <span>

#include "gui/axis_range.h"
#include "gui/plot_layout_ui.h"
#include "gui/plot_state_ui.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// A drawable range: finite and increasing; infinite bounds become the largest doubles. NaN
// gives [0, 1]; a single value v gets 5% of |v| (at least 0.5) on each side, as far as the
// doubles reach.
AxisRange usable_range(AxisRange range);

// Brings the remembered range up to date with the axis rule; `fresh` when it has none yet.
void apply_rule(const PlotAxis& axis, std::span<const PlotLine> lines, bool on_x, bool fresh,
                AxisRange& remembered);

// Where `value` lies along `range` (finite, increasing), 0 at min and 1 at max, within
// +-kFarFraction. A span that overflows is taken from halves; a subnormal one divides
// exactly. NaN stays NaN.
double fraction_along(double value, AxisRange range);

// The value at fraction t along `range`: (1 - t) min + t max, or min + t span where a product
// of that overflows; within the range for t in [0, 1] and within the finite doubles otherwise.
double value_along(double t, AxisRange range);

// One axis mapped onto screen points for many values: start + (value - min) * scale, as long
// as that is finite and not far outside, else start + fraction_along * length.
class AxisToScreen {
 public:
  AxisToScreen(AxisRange range, double start, double length)
      : range_(range),
        start_(start),
        length_(length),
        scale_(length / range.span()),
        far_(PlotTransform::kFarFraction * std::fabs(length)) {
    if (!std::isfinite(range.span())) scale_ = NAN;
  }

  double operator()(double value) const {
    const double screen = start_ + (value - range_.min) * scale_;
    if (std::fabs(screen - start_) <= far_) return screen;  // false for NaN and infinities
    return start_ + fraction_along(value, range_) * length_;
  }

 private:
  AxisRange range_;
  double start_;
  double length_;
  double scale_;
  double far_;
};

// The centre of the pixel at screen coordinate v, kept where 32-bit floats still count pixels.
float pixel_centre(double v);

// The plot area's fill, and the grid lines of both axes with their tick labels, which stay
// inside the frame.
void draw_axes(ImDrawList* list, const PlotSpec& spec, const LabelFont& font,
               const PlotTransform& t, const AxisLabels& x_labels, const AxisLabels& y_labels,
               const ImRect& frame);

}  // namespace morrowtide
