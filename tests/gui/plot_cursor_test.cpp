/*
 * Checks that pointing at one plot draws a cursor line at the same X value in each plot of its
 * cursor group, and that the line goes away when the pointer leaves. The cursor is found by its
 * colour in the draw data of the whole window.
 */
#include "gui/plot_cursor_ui.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::kCursorColour;
using testing::kCursorLink;
using testing::PlotWidget;
using testing::vertices_with_colour;

TEST_F(PlotWidget, CursorXIsSharedByTheGroupInTheSameFrame) {
  std::vector<PlotSpec> plots = specs(3);
  plots[2].cursor_link = kCursorLink + 1;  // not in the group
  const std::vector<PlotFrame> settled = settle(plots);
  // The pointer over the second plot, which draws after the first.
  const ImRect hovered = settled[1].transform.area;
  const ImVec2 pointer(hovered.Min.x + hovered.GetWidth() * 0.25f, hovered.GetCenter().y);
  gui_.mouse_move(pointer);
  // A single frame, not settle(): a second one would hide a cursor that reaches the first plot a
  // frame late.
  const std::vector<PlotFrame> frames = frame(plots);

  const double cursor_value = frames[1].transform.x_at(pointer.x);
  const std::vector<ImVec2> cursor = vertices_with_colour(data_, kCursorColour);
  for (size_t i = 0; i < frames.size(); ++i) {
    const PlotTransform& t = frames[i].transform;
    const double x = t.screen_x(cursor_value);
    bool top = false;
    bool bottom = false;
    for (const ImVec2& v : cursor) {
      // Each plot maps the shared value through its own transform. Only vertices near that X
      // count, and they must reach both the top and the bottom edge of the area.
      if (std::fabs(v.x - x) > 2.5) continue;
      top = top || std::fabs(v.y - t.area.Min.y) < 2.0;
      bottom = bottom || std::fabs(v.y - t.area.Max.y) < 2.0;
    }
    const bool in_group = i < 2;
    EXPECT_EQ(top && bottom, in_group) << i;
  }
  EXPECT_TRUE(frames[1].interaction.hovered);
  EXPECT_FALSE(frames[0].interaction.hovered);

  gui_.mouse_move(ImVec2(500, 890));  // below the plots
  frame(plots);
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, kCursorColour));
}

}  // namespace
}  // namespace morrowtide
