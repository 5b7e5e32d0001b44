#pragma once

#include <cstdint>
#include <vector>

#include "gui/geometry.h"

namespace morrowtide {

// The toolbar's icons, drawn from primitives.
enum class ToolIcon : uint8_t {
  ZoomXY = 0,
  ZoomX = 1,
  ZoomY = 2,
  Pan = 3,
  Previous = 4,
  Next = 5,
  FullExtent = 6,
  Grid = 7,
  Vertical = 8,
  Table = 9,
  OpenFolder = 10,
};

inline constexpr float kIconStrokeWidth = 1.3f;

// One primitive of an icon, in screen points.
struct IconShape {
  enum class Kind : uint8_t {
    Polyline,    // open: first and last points are joined only when repeated
    Circle,      // centre points[0], outlined
    Rect,        // points[0] to points[1], outlined inside the edge, corner radius 1
    FilledRect,  // points[0] to points[1], no outline
  };
  Kind kind = Kind::Polyline;
  std::vector<PointF> points;
  float radius = 0.0f;
};

// The primitives of an icon centred in `box`. Icons 0 to 6 scale with the box (a 14-point
// box is scale 1, limited to 1 to 1.5); icons 7 to 10 keep their size.
std::vector<IconShape> tool_icon_shapes(ToolIcon icon, const RectF& box);

}  // namespace morrowtide
