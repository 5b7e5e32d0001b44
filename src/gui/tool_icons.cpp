/*
 * Holds the line art of the toolbar icons and works out where it lands in a button.
 * tool_icon_shapes maps an icon to primitives given as offsets from the box centre, and
 * tool_icon_placement gives the centre and scale that turn those offsets into positions, so a
 * painter needs both for the same icon. The spans point into static storage, which the caller does
 * not own. The tables are compile-time constants, except the circular arrow's arc, which is
 * calculated at run time.
 */
#include "gui/tool_icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace morrowtide {
namespace {

using Kind = IconShape::Kind;

// The unit of the circular arrow.
constexpr float u = 0.62f;

constexpr PointF kMagnifierCentre[] = {{-1.5f, -1.5f}};
// The handle starts on the circle's edge: along the diagonal that is -1.5 + 4.8 * 0.707, about
// 1.9. A new centre or radius moves this point too.
constexpr PointF kMagnifierHandle[] = {{1.9f, 1.9f}, {4.7f, 4.7f}};
constexpr IconShape kMagnifier[] = {{Kind::Circle, kMagnifierCentre, 4.8f},
                                    {Kind::Polyline, kMagnifierHandle}};

// The repeated first point draws the last edge, from (-1.5, 5) back to (-4.8, 0).
constexpr PointF kHandOutline[] = {{-4.8f, 0},    {-4.8f, -1.5f}, {-3.8f, -2},    {-2.5f, -0.7f},
                                   {-2.5f, -5},   {-1.2f, -5},    {-1.2f, -1.6f}, {-0.8f, -5.8f},
                                   {0.6f, -5.8f}, {0.6f, -1.6f},  {1.1f, -5},     {2.4f, -4.8f},
                                   {2.4f, -1.2f}, {3, -3.6f},     {4.3f, -3.2f},  {4.3f, 0.8f},
                                   {2.4f, 5},     {-1.5f, 5},     {-4.8f, 0}};
constexpr IconShape kHand[] = {{Kind::Polyline, kHandOutline}};

constexpr PointF kLeftShaft[] = {{5, 0}, {-5, 0}};
// Both head strokes start at the tip where the shaft ends, so moving the tip changes all three
// tables.
constexpr PointF kLeftHeadUp[] = {{-5, 0}, {-1.8f, -3.2f}};
constexpr PointF kLeftHeadDown[] = {{-5, 0}, {-1.8f, 3.2f}};
constexpr IconShape kLeftArrow[] = {
    {Kind::Polyline, kLeftShaft}, {Kind::Polyline, kLeftHeadUp}, {Kind::Polyline, kLeftHeadDown}};

constexpr PointF kRightShaft[] = {{-5, 0}, {5, 0}};
constexpr PointF kRightHeadUp[] = {{5, 0}, {1.8f, -3.2f}};
constexpr PointF kRightHeadDown[] = {{5, 0}, {1.8f, 3.2f}};
constexpr IconShape kRightArrow[] = {{Kind::Polyline, kRightShaft},
                                     {Kind::Polyline, kRightHeadUp},
                                     {Kind::Polyline, kRightHeadDown}};

// The middle point is also where full_extent_arc ends, so the arc runs into the head's corner.
constexpr PointF kArrowHead[] = {{-9 * u, -9 * u}, {-9 * u, -4 * u}, {-4 * u, -4 * u}};

// The squares are 5 points wide and 1.5 apart, from -0.75 to 0.75.
constexpr PointF kSquares[][2] = {{{-5.75f, -5.75f}, {-0.75f, -0.75f}},
                                  {{0.75f, -5.75f}, {5.75f, -0.75f}},
                                  {{-5.75f, 0.75f}, {-0.75f, 5.75f}},
                                  {{0.75f, 0.75f}, {5.75f, 5.75f}}};
constexpr IconShape kFourSquares[] = {{Kind::Rect, kSquares[0]},
                                      {Kind::Rect, kSquares[1]},
                                      {Kind::Rect, kSquares[2]},
                                      {Kind::Rect, kSquares[3]}};

constexpr PointF kBars[][2] = {
    {{-5.5f, -5}, {5.5f, -3}}, {{-5.5f, -1}, {5.5f, 1}}, {{-5.5f, 3}, {5.5f, 5}}};
constexpr IconShape kThreeBars[] = {
    {Kind::FilledRect, kBars[0]}, {Kind::FilledRect, kBars[1]}, {Kind::FilledRect, kBars[2]}};

constexpr PointF kTableFrame[] = {{-6, -5}, {6, 5}};
constexpr PointF kTableHeaderRule[] = {{-6, -1.5f}, {6, -1.5f}};
constexpr PointF kTableColumnRule[] = {{-1, -1.5f}, {-1, 5}};
constexpr IconShape kTable[] = {{Kind::Rect, kTableFrame},
                                {Kind::Polyline, kTableHeaderRule},
                                {Kind::Polyline, kTableColumnRule}};

constexpr PointF kFolderBack[] = {{-6, 4.5f},    {-6, -4.5f}, {-1.5f, -4.5f},
                                  {0.2f, -2.4f}, {6, -2.4f},  {6, 3.5f}};
constexpr PointF kFolderFront[] = {{-6, -0.5f}, {6, -0.5f}, {4.5f, 4.5f}, {-6, 4.5f}, {-6, -0.5f}};
constexpr IconShape kFolder[] = {{Kind::Polyline, kFolderBack}, {Kind::Polyline, kFolderFront}};

// The circular arrow's arc: three quarters of a circle of radius 9u from its left point
// through the bottom and the right to the top, then a cubic curve back towards the start.
std::array<PointF, kMaxIconShapePoints> full_extent_arc() {
  // The 25 circle points, 8 curve points and 1 end point fill all 34 places. Nothing checks n, so
  // more steps need a larger kMaxIconShapePoints.
  std::array<PointF, kMaxIconShapePoints> arc;
  size_t n = 0;
  for (int step = 0; step <= 24; ++step) {
    // With y pointing down, step 0 (180 degrees) is the left point, step 8 (90) the bottom, step
    // 16 (0) the right and step 24 (-90) the top.
    const double theta = (180.0 - 11.25 * step) * std::numbers::pi / 180.0;
    arc[n++] = {static_cast<float>(9 * u * std::cos(theta)),
                static_cast<float>(9 * u * std::sin(theta))};
  }
  const PointF c0{0, -9 * u}, c1{-2.5f * u, -9 * u}, c2{-5.4f * u, -8.1f * u},
      c3{-6.74f * u, -6.26f * u};
  // Starts at 1 because t = 0 would repeat c0, the top point already written.
  for (int step = 1; step <= 8; ++step) {
    const float t = static_cast<float>(step) / 8.0f;
    const float a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t,
                c = 3 * (1 - t) * t * t, d = t * t * t;
    arc[n++] = {a * c0.x + b * c1.x + c * c2.x + d * c3.x,
                a * c0.y + b * c1.y + c * c2.y + d * c3.y};
  }
  arc[n] = {-9 * u, -4 * u};
  return arc;
}

// Computed once, on first use.
std::span<const IconShape> circular_arrow() {
  // Static because shapes keeps a span into arc and the caller gets a span of shapes.
  static const std::array<PointF, kMaxIconShapePoints> arc = full_extent_arc();
  static const IconShape shapes[] = {{Kind::Polyline, arc}, {Kind::Polyline, kArrowHead}};
  return shapes;
}

}  // namespace

std::span<const IconShape> tool_icon_shapes(ToolIcon icon) {
  switch (icon) {
    case ToolIcon::ZoomXY:
    case ToolIcon::ZoomX:
    case ToolIcon::ZoomY:
      return kMagnifier;
    case ToolIcon::Pan:
      return kHand;
    case ToolIcon::Previous:
      return kLeftArrow;
    case ToolIcon::Next:
      return kRightArrow;
    case ToolIcon::FullExtent:
      return circular_arrow();
    case ToolIcon::Grid:
      return kFourSquares;
    case ToolIcon::Vertical:
      return kThreeBars;
    case ToolIcon::Table:
      return kTable;
    // Falls to the return below, which also answers for a value outside the enum.
    case ToolIcon::OpenFolder:
      break;
  }
  return kFolder;
}

IconPlacement tool_icon_placement(ToolIcon icon, const RectF& box) {
  const PointF centre{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
  // Depends on the enum's numeric order: an icon numbered below FullExtent scales too.
  const bool scales = static_cast<uint8_t>(icon) <= static_cast<uint8_t>(ToolIcon::FullExtent);
  // The shorter side decides: 20 points give about 1.43, 30 points give 2.14 and are held at 1.5.
  const float scale =
      scales ? std::clamp(std::min(box.width(), box.height()) / 14.0f, 1.0f, 1.5f) : 1.0f;
  return {centre, scale};
}

}  // namespace morrowtide
