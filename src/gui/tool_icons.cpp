#include "gui/tool_icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morrowtide {
namespace {

using Kind = IconShape::Kind;

// Builds shapes from offsets around the centre, multiplied by a scale.
struct Painter {
  PointF centre;
  float scale;
  std::vector<IconShape> shapes;

  PointF at(float dx, float dy) const { return {centre.x + dx * scale, centre.y + dy * scale}; }
  void polyline(std::initializer_list<std::pair<float, float>> offsets) {
    IconShape shape{Kind::Polyline, {}, 0.0f};
    for (const auto& [dx, dy] : offsets) shape.points.push_back(at(dx, dy));
    shapes.push_back(std::move(shape));
  }
  void line(float x0, float y0, float x1, float y1) { polyline({{x0, y0}, {x1, y1}}); }
  void box(Kind kind, float x0, float y0, float x1, float y1) {
    shapes.push_back({kind, {at(x0, y0), at(x1, y1)}, 0.0f});
  }
};

// The circular arrow: three quarters of a circle, a curve back towards the start and the
// arrow head.
void full_extent(Painter& p) {
  constexpr float u = 0.62f;
  IconShape arc{Kind::Polyline, {}, 0.0f};
  for (int step = 0; step <= 24; ++step) {
    const double theta = (180.0 - 11.25 * step) * std::numbers::pi / 180.0;
    arc.points.push_back(p.at(static_cast<float>(9 * u * std::cos(theta)),
                              static_cast<float>(9 * u * std::sin(theta))));
  }
  const PointF c0{0, -9 * u}, c1{-2.5f * u, -9 * u}, c2{-5.4f * u, -8.1f * u},
      c3{-6.74f * u, -6.26f * u};
  for (int step = 1; step <= 8; ++step) {
    const float t = static_cast<float>(step) / 8.0f;
    const float a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t,
                c = 3 * (1 - t) * t * t, d = t * t * t;
    arc.points.push_back(
        p.at(a * c0.x + b * c1.x + c * c2.x + d * c3.x, a * c0.y + b * c1.y + c * c2.y + d * c3.y));
  }
  arc.points.push_back(p.at(-9 * u, -4 * u));
  p.shapes.push_back(std::move(arc));
  p.polyline({{-9 * u, -9 * u}, {-9 * u, -4 * u}, {-4 * u, -4 * u}});
}

void scaled_icon(Painter& p, ToolIcon icon) {
  switch (icon) {
    case ToolIcon::ZoomXY:
    case ToolIcon::ZoomX:
    case ToolIcon::ZoomY:
      p.shapes.push_back({Kind::Circle, {p.at(-1.5f, -1.5f)}, 4.8f * p.scale});
      p.line(1.9f, 1.9f, 4.7f, 4.7f);
      return;
    case ToolIcon::Pan:
      p.polyline({{-4.8f, 0},
                  {-4.8f, -1.5f},
                  {-3.8f, -2},
                  {-2.5f, -0.7f},
                  {-2.5f, -5},
                  {-1.2f, -5},
                  {-1.2f, -1.6f},
                  {-0.8f, -5.8f},
                  {0.6f, -5.8f},
                  {0.6f, -1.6f},
                  {1.1f, -5},
                  {2.4f, -4.8f},
                  {2.4f, -1.2f},
                  {3, -3.6f},
                  {4.3f, -3.2f},
                  {4.3f, 0.8f},
                  {2.4f, 5},
                  {-1.5f, 5},
                  {-4.8f, 0}});
      return;
    case ToolIcon::Previous:
      p.line(5, 0, -5, 0);
      p.line(-5, 0, -1.8f, -3.2f);
      p.line(-5, 0, -1.8f, 3.2f);
      return;
    case ToolIcon::Next:
      p.line(-5, 0, 5, 0);
      p.line(5, 0, 1.8f, -3.2f);
      p.line(5, 0, 1.8f, 3.2f);
      return;
    default:
      full_extent(p);
  }
}

void fixed_icon(Painter& p, ToolIcon icon) {
  switch (icon) {
    case ToolIcon::Grid:
      p.box(Kind::Rect, -5.75f, -5.75f, -0.75f, -0.75f);
      p.box(Kind::Rect, 0.75f, -5.75f, 5.75f, -0.75f);
      p.box(Kind::Rect, -5.75f, 0.75f, -0.75f, 5.75f);
      p.box(Kind::Rect, 0.75f, 0.75f, 5.75f, 5.75f);
      return;
    case ToolIcon::Vertical:
      p.box(Kind::FilledRect, -5.5f, -5, 5.5f, -3);
      p.box(Kind::FilledRect, -5.5f, -1, 5.5f, 1);
      p.box(Kind::FilledRect, -5.5f, 3, 5.5f, 5);
      return;
    case ToolIcon::Table:
      p.box(Kind::Rect, -6, -5, 6, 5);
      p.line(-6, -1.5f, 6, -1.5f);
      p.line(-1, -1.5f, -1, 5);
      return;
    default:
      p.polyline({{-6, 4.5f}, {-6, -4.5f}, {-1.5f, -4.5f}, {0.2f, -2.4f}, {6, -2.4f}, {6, 3.5f}});
      p.polyline({{-6, -0.5f}, {6, -0.5f}, {4.5f, 4.5f}, {-6, 4.5f}, {-6, -0.5f}});
  }
}

}  // namespace

std::vector<IconShape> tool_icon_shapes(ToolIcon icon, const RectF& box) {
  const PointF centre{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
  const bool scales = static_cast<uint8_t>(icon) <= static_cast<uint8_t>(ToolIcon::FullExtent);
  const float scale =
      scales ? std::clamp(std::min(box.width(), box.height()) / 14.0f, 1.0f, 1.5f) : 1.0f;
  Painter painter{centre, scale, {}};
  if (scales) {
    scaled_icon(painter, icon);
  } else {
    fixed_icon(painter, icon);
  }
  return std::move(painter.shapes);
}

}  // namespace morrowtide
