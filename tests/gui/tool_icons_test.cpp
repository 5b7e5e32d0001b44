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
    EXPECT_EQ(tool_icon_shapes(c.icon, box_at(14)).size(), c.shapes) << static_cast<int>(c.icon);
  }
  const std::vector<IconShape> arrow = tool_icon_shapes(ToolIcon::FullExtent, box_at(14));
  EXPECT_EQ(arrow[0].points.size(), 34u);
  EXPECT_EQ(tool_icon_shapes(ToolIcon::Pan, box_at(14))[0].points.size(), 19u);
}

TEST(ToolIcons, ToolIconsGrowInIconButtonsAndTheOthersKeepTheirSize) {
  // The magnifier's circle: radius 4.8 in a 14-point box, 20/14 of it in a 20-point box.
  const IconShape small = tool_icon_shapes(ToolIcon::ZoomX, box_at(14))[0];
  const IconShape large = tool_icon_shapes(ToolIcon::ZoomX, box_at(20))[0];
  EXPECT_FLOAT_EQ(small.radius, 4.8f);
  EXPECT_FLOAT_EQ(large.radius, 4.8f * 20.0f / 14.0f);
  EXPECT_FLOAT_EQ(tool_icon_shapes(ToolIcon::ZoomX, box_at(40))[0].radius, 4.8f * 1.5f);
  // The arc starts at the left point of its circle, 9 x 0.62 left of the centre.
  const IconShape arc = tool_icon_shapes(ToolIcon::FullExtent, box_at(20))[0];
  EXPECT_NEAR(arc.points[0].x, 110.0f - 9 * 0.62f * 20.0f / 14.0f, 1e-4f);
  EXPECT_NEAR(arc.points[24].y, 110.0f - 9 * 0.62f * 20.0f / 14.0f, 1e-4f);  // the top
  const IconShape grid_small = tool_icon_shapes(ToolIcon::Grid, box_at(14))[0];
  const IconShape grid_large = tool_icon_shapes(ToolIcon::Grid, box_at(20))[0];
  EXPECT_FLOAT_EQ(grid_small.points[1].x - grid_small.points[0].x, 5.0f);
  EXPECT_FLOAT_EQ(grid_large.points[1].x - grid_large.points[0].x, 5.0f);
}

}  // namespace
}  // namespace morrowtide
