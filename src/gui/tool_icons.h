#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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
// The most points of any one primitive (the circular arrow's arc).
inline constexpr size_t kMaxIconShapePoints = 34;

// One primitive of an icon, as offsets in points from the centre of its box, x to the right
// and y downwards, before scaling.
struct IconShape {
  enum class Kind : uint8_t {
    Polyline,    // open: first and last points are joined only when repeated
    Circle,      // centre points[0], outlined
    Rect,        // points[0] to points[1], outlined inside the edge, corner radius 1
    FilledRect,  // points[0] to points[1], no outline
  };
  Kind kind = Kind::Polyline;
  std::span<const PointF> points;
  float radius = 0.0f;
};

// Where an icon's offsets land: the centre of its box and the factor they are multiplied by.
struct IconPlacement {
  PointF centre;
  float scale = 1.0f;

  PointF at(PointF offset) const {
    return {centre.x + offset.x * scale, centre.y + offset.y * scale};
  }
};

// The primitives of an icon, from constant tables: painting an icon allocates nothing.
std::span<const IconShape> tool_icon_shapes(ToolIcon icon);

// The placement of an icon centred in `box` (points). Icons 0 to 6 scale with the box (a
// 14-point box is scale 1, limited to 1 to 1.5); icons 7 to 10 keep their size.
IconPlacement tool_icon_placement(ToolIcon icon, const RectF& box);

}  // namespace morrowtide
