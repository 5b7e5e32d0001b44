/*
 * Draws the text box that follows the pointer over a plot. The nearest finite line point within a
 * fixed radius is looked up first; the plot's hover function then writes the text for that point,
 * or for the bare pointer position when none is near. The text goes into the buffer shared by the
 * context's plots, and its wrapped size decides on which side of the pointer the box fits.
 */
#include "gui/plot_hover_ui.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace morrowtide {
namespace {

// A line point within this distance (points) of the pointer names its line in the hover label.
constexpr double kHoverRadius = 8.0;
constexpr float kHoverOffset = 14.0f;  // hover label from the pointer
constexpr float kHoverPadding = 5.0f;

struct NearPoint {
  std::string_view name;
  PlotPoint point;
};

// The line point closest to the pointer within kHoverRadius; the first line wins a tie.
std::optional<NearPoint> nearest_point(std::span<const PlotLine> lines, const PlotTransform& t,
                                       ImVec2 pointer) {
  // The binary search below relies on each line's points being sorted by X.
  const double low = t.x_at(pointer.x - kHoverRadius);
  const double high = t.x_at(pointer.x + kHoverRadius);
  std::optional<NearPoint> best;
  double best_distance = kHoverRadius * kHoverRadius;
  for (const PlotLine& line : lines) {
    auto it = std::lower_bound(line.points.begin(), line.points.end(), low,
                               [](const PlotPoint& p, double x) { return p.first < x; });
    for (; it != line.points.end() && it->first <= high; ++it) {
      if (!std::isfinite(it->first) || !std::isfinite(it->second)) continue;
      const double dx = t.screen_x(it->first) - pointer.x;
      const double dy = t.screen_y(it->second) - pointer.y;
      const double distance = dx * dx + dy * dy;
      // A first candidate exactly at the radius passes, as 64 <= 64; after that only a strictly
      // smaller distance wins, so a tie keeps the earlier point.
      if (distance <= best_distance && (!best || distance < best_distance)) {
        best = NearPoint{line.name, *it};
        best_distance = distance;
      }
    }
  }
  return best;
}

}  // namespace

void draw_hover_label(ImDrawList* list, WidgetContext& ctx, const PlotSpec& spec,
                      const LabelFont& font, const PlotTransform& t, const ImRect& frame,
                      ImVec2 pointer) {
  const std::optional<NearPoint> near = nearest_point(spec.lines, t, pointer);
  TextSink sink(ctx.hover_text);
  if (near) {
    spec.hover(sink, near->name, near->point.first, near->point.second);
  } else {
    spec.hover(sink, std::nullopt, t.x_at(pointer.x), t.y_at(pointer.y));
  }
  const std::string_view text = sink.text();
  const float wrap_width = std::max(1.0f, frame.GetWidth() - 2 * kHoverPadding);
  const ImVec2 size = add_points(font.measure(text, wrap_width), 2 * kHoverPadding);
  ImVec2 pos = add_points(pointer, kHoverOffset);
  // With the frame ending at 300, the pointer at 250 and a label 100 wide, 264 + 100 runs over, so
  // the label moves to 250 - 14 - 100 = 136.
  if (pos.x + size.x > frame.Max.x) pos.x = pointer.x - kHoverOffset - size.x;
  if (pos.y + size.y > frame.Max.y) pos.y = pointer.y - kHoverOffset - size.y;
  // Clamping comes after the flips, which can push a large label past the left or top edge.
  pos = ImFloor(ImMax(pos, frame.Min));
  list->AddRectFilled(pos, add_points(pos, size), spec.colours.hover_fill, 3.0f);
  list->AddRect(pos, add_points(pos, size), spec.colours.border, 3.0f);
  list->AddText(font.font, font.size, add_points(pos, kHoverPadding), spec.colours.hover_text,
                text.data(), text.data() + text.size(), wrap_width);
}

}  // namespace morrowtide
