/*
 * Checks the toolbar icons as plain geometry, with no ImGui context. Shapes are counted and
 * measured in their own units, then mapped into a square box by the placement, whose scale and
 * position decide the final size. Point indices used here depend on the order in which the shapes
 * list their points.
 */
#include "gui/tool_icons.h"

#include <gtest/gtest.h>

namespace morrowtide {
namespace {

RectF box_at(float size) {
  return RectF{{100, 100}, {100 + size, 100 + size}};
}

TEST(ToolIcons, EveryIconHasItsPrimitives) {
  struct Case {
    ToolIcon icon;
    size_t shapes;
  };
  const Case cases[] = {
      {ToolIcon::ZoomXY, 2},     {ToolIcon::ZoomY, 2},    {ToolIcon::Pan, 1},
      {ToolIcon::Previous, 3},   {ToolIcon::Next, 3},     {ToolIcon::FullExtent, 2},
      {ToolIcon::Grid, 4},       {ToolIcon::Vertical, 3}, {ToolIcon::Table, 3},
      {ToolIcon::OpenFolder, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_icon_shapes(c.icon).size(), c.shapes) << static_cast<int>(c.icon);
  }
  EXPECT_EQ(tool_icon_shapes(ToolIcon::FullExtent)[0].points.size(), 34u);
  EXPECT_EQ(tool_icon_shapes(ToolIcon::Pan)[0].points.size(), 19u);
}

TEST(ToolIcons, ToolIconsGrowInIconButtonsAndTheOthersKeepTheirSize) {
  // The magnifier's circle: radius 4.8 in a 14-point box, 20/14 of it in a 20-point box.
  const IconShape circle = tool_icon_shapes(ToolIcon::ZoomX)[0];
  // The scale is 1 at 14 points and 20/14, about 1.43, at 20. At 40 it would be 2.86 but stops at
  // 1.5, so the radius ends at 7.2.
  auto radius = [&](float size) {
    return circle.radius * tool_icon_placement(ToolIcon::ZoomX, box_at(size)).scale;
  };
  EXPECT_FLOAT_EQ(radius(14), 4.8f);
  EXPECT_FLOAT_EQ(radius(20), 4.8f * 20.0f / 14.0f);
  EXPECT_FLOAT_EQ(radius(40), 4.8f * 1.5f);
  // The arc starts at the left point of its circle, 9 x 0.62 left of the centre.
  const std::span<const PointF> arc = tool_icon_shapes(ToolIcon::FullExtent)[0].points;
  const IconPlacement large = tool_icon_placement(ToolIcon::FullExtent, box_at(20));
  // The box runs from 100 to 120, so its centre is 110; 5.58 times 20/14 is 7.97, which puts the
  // point near 102.03.
  EXPECT_NEAR(large.at(arc[0]).x, 110.0f - 9 * 0.62f * 20.0f / 14.0f, 1e-4f);
  EXPECT_NEAR(large.at(arc[24]).y, 110.0f - 9 * 0.62f * 20.0f / 14.0f, 1e-4f);  // the top
  const std::span<const PointF> square = tool_icon_shapes(ToolIcon::Grid)[0].points;
  // The grid's scale stays 1 in both boxes, so its 5-point side does not grow.
  for (float size : {14.0f, 20.0f}) {
    const IconPlacement placement = tool_icon_placement(ToolIcon::Grid, box_at(size));
    EXPECT_FLOAT_EQ(placement.at(square[1]).x - placement.at(square[0]).x, 5.0f) << size;
  }
}

}  // namespace
}  // namespace morrowtide
