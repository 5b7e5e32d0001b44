/*
 * Chooses the range an axis shows, converts between values and fractions of it, and paints the
 * grid. apply_rule takes the range from given bounds or from the data, and each path ends in
 * usable_range, so the result is finite and increasing. fraction_along and value_along need such a
 * range and are inverses of each other, up to clamping and rounding. draw_axes expects ticks and
 * label sizes already computed, matched by index.
 */
#include "gui/plot_axes_ui.h"

#include <algorithm>
#include <cfloat>
#include <optional>

#include "gui/chart_ticks.h"

namespace morrowtide {
namespace {

constexpr double kMaxDouble = DBL_MAX;

double finite_or_limit(double value) {
  return std::clamp(value, -kMaxDouble, kMaxDouble);
}

}  // namespace

AxisRange usable_range(AxisRange range) {
  if (std::isnan(range.min) || std::isnan(range.max)) return {0.0, 1.0};
  const double low = finite_or_limit(std::min(range.min, range.max));
  const double high = finite_or_limit(std::max(range.min, range.max));
  if (low < high) return {low, high};
  // The floor of 0.5 keeps a range around zero from staying empty: 0 gives [-0.5, 0.5], while 100
  // gives [95, 105].
  const double half = std::max(0.5, std::fabs(low) * 0.05);
  return {finite_or_limit(low - half), finite_or_limit(high + half)};
}

namespace {

// The extent of the points whose coordinates are both finite, on X or on Y.
std::optional<AxisRange> data_extent(std::span<const PlotLine> lines, bool on_x) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const PlotLine& line : lines) {
    for (const auto& [x, y] : line.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      const double v = on_x ? x : y;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // The starting infinities stay crossed when no point counted; a single point gives low == high
  // and passes.
  if (low > high) return std::nullopt;
  return AxisRange{low, high};
}

// The data's extent widened by `margin` of its span on each side, as far as the doubles
// reach; the margin of a span that overflows is taken from its halves.
AxisRange fitted_range(std::span<const PlotLine> lines, bool on_x, double margin) {
  const std::optional<AxisRange> extent = data_extent(lines, on_x);
  if (!extent) return {0.0, 1.0};
  if (!(std::isfinite(margin) && margin > 0)) return usable_range(*extent);
  const double span = extent->span();
  // For [-1.5e308, 1.5e308] and margin 0.05 the span overflows, but the halves give 1.5e308 * 0.1
  // = 1.5e307.
  const double pad = std::isfinite(span) ? span * margin
                                         : (extent->max * 0.5 - extent->min * 0.5) * (2.0 * margin);
  return usable_range({extent->min - pad, extent->max + pad});
}

}  // namespace

void apply_rule(const PlotAxis& axis, std::span<const PlotLine> lines, bool on_x, bool fresh,
                AxisRange& remembered) {
  switch (axis.rule) {
    case AxisBounds::Initial:
      // Later calls keep the remembered range, so changes made to it since then survive.
      if (fresh) remembered = usable_range(axis.bounds);
      break;
    case AxisBounds::Fixed:
      remembered = usable_range(axis.bounds);
      break;
    case AxisBounds::Fit:
      remembered = fitted_range(lines, on_x, axis.fit_margin);
      break;
  }
  // An Initial range that is not fresh has skipped usable_range above, so it is made drawable
  // here.
  remembered = usable_range(remembered);
}

double fraction_along(double value, AxisRange range) {
  const double span = range.span();
  const double t = std::isfinite(span)
                       ? (value - range.min) / span
                       : (value * 0.5 - range.min * 0.5) / (range.max * 0.5 - range.min * 0.5);
  return std::clamp(t, -PlotTransform::kFarFraction, PlotTransform::kFarFraction);
}

double value_along(double t, AxisRange range) {
  double value = (1.0 - t) * range.min + t * range.max;
  // With t = 2 on [1e308, 1.2e308], t * max overflows, while this form gives 1e308 + 4e307 =
  // 1.4e308.
  if (!std::isfinite(value)) value = range.min + t * (range.max * 0.5 - range.min * 0.5) * 2.0;
  if (t >= 0.0 && t <= 1.0) return std::clamp(value, range.min, range.max);
  return finite_or_limit(value);
}

float pixel_centre(double v) {
  constexpr double kFarPixel = 1e7;
  // Clamping comes before the narrowing to float, and floor rather than truncation keeps negative
  // pixels even: -0.3 becomes -0.5, 12.7 becomes 12.5.
  return std::floor(static_cast<float>(std::clamp(v, -kFarPixel, kFarPixel))) + 0.5f;
}

void draw_axes(ImDrawList* list, const PlotSpec& spec, const LabelFont& font,
               const PlotTransform& t, const AxisLabels& x_labels, const AxisLabels& y_labels,
               const ImRect& frame) {
  const ImRect& area = t.area;
  list->AddRectFilled(area.Min, area.Max, spec.colours.background);
  float last_label_right = -FLT_MAX;
  for (size_t i = 0; i < x_labels.ticks.size(); ++i) {
    const Tick& tick = x_labels.ticks.ticks()[i];
    const ImVec2 size = x_labels.sizes[i];
    const float x = pixel_centre(t.screen_x(tick.value));
    list->AddLine(ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), spec.colours.grid);
    // Clamping to the frame can shift an edge label off its grid line. The gap test below needs
    // ticks running left to right, and a skipped label still leaves its line drawn.
    float left = std::clamp(x - size.x * 0.5f, frame.Min.x, frame.Max.x - size.x);
    if (left < last_label_right + kLabelGap) continue;  // pushed onto its neighbour at an edge
    last_label_right = left + size.x;
    draw_label_lines(list, font, ImVec2(left, area.Max.y + kLabelGap), size.x, 0.5f,
                     spec.colours.tick_label, tick.label());
  }
  for (size_t i = 0; i < y_labels.ticks.size(); ++i) {
    const Tick& tick = y_labels.ticks.ticks()[i];
    const ImVec2 size = y_labels.sizes[i];
    const float y = pixel_centre(t.screen_y(tick.value));
    list->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), spec.colours.grid);
    draw_label_lines(list, font, ImVec2(area.Min.x - kLabelGap - size.x, y - size.y * 0.5f), size.x,
                     1.0f, spec.colours.tick_label, tick.label());
  }
}

}  // namespace morrowtide
