/*
 * Checks how plots react to the pointer: panning a linked X range, and the hover, drag and click
 * reports in PlotFrame::interaction. The tests replay input one step at a time, setting the mouse
 * state and then drawing a frame that takes it in. The order matters, because presses and releases
 * are seen as changes from one frame to the next. Several plots share the window, so the tests
 * also show which plot owns a drag and that the others stay quiet.
 */
#include "gui/plot_pointer_ui.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::centre;
using testing::kXLink;
using testing::PlotWidget;

// The mouse button and the setting to try, and whether a drag should move the range.
struct PanCase {
  const char* name;
  bool pan_x;
  ImGuiMouseButton button;
  bool pans;
};

TEST_F(PlotWidget, DragPansTheXRangeOfEveryLinkedPlotOnlyWithPanOnAndThePrimaryButton) {
  const PanCase cases[] = {
      {"pan on, primary", true, ImGuiMouseButton_Left, true},
      {"pan off", false, ImGuiMouseButton_Left, false},
      {"pan on, secondary", true, ImGuiMouseButton_Right, false},
  };
  ImGuiID link = kXLink;
  for (const PanCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlotSpec> plots = specs(3);
    // The visible X range belongs to the link, so under a reused one the pan of the previous case
    // would still be in place.
    ++link;  // a fresh group, starting from the initial bounds
    for (PlotSpec& plot : plots) {
      plot.pan_x = c.pan_x;
      plot.x_link = link;
    }
    const std::vector<PlotFrame> before = settle(plots);
    // The drag is held by the middle plot; the first one draws before it in every frame.
    const ImVec2 start = centre(before[1].transform.area);
    // In an area 740 wide, one point stands for about 1.35 units, so a drag of 60 points shifts
    // the range by about 81.
    const double units_per_point = 1000.0 / before[1].transform.area.GetWidth();
    gui_.mouse_move(start);
    frame(plots);
    gui_.mouse_button(c.button, true);
    frame(plots);
    // Offsets from the start of the drag, not from the previous move: the second gives a total
    // shift of 100 points, not 160.
    const float moves[][2] = {{-60, 30}, {-100, 45}};
    for (const auto& [dx, dy] : moves) {
      gui_.mouse_move(ImVec2(start.x + dx, start.y + dy));
      // The wheel turns during the drag to show that it does not change the range; it is set back
      // to zero after the frame.
      gui_.mouse_wheel(3.0f);
      const std::vector<PlotFrame> during = frame(plots);
      gui_.mouse_wheel(0.0f);
      // Dragging to the left pulls later values into view, so a negative dx raises both bounds.
      const double shift = c.pans ? -dx * units_per_point : 0.0;
      for (size_t i = 0; i < during.size(); ++i) {
        EXPECT_NEAR(during[i].transform.x.min, 0.0 + shift, 1e-9) << i;
        EXPECT_NEAR(during[i].transform.x.max, 1000.0 + shift, 1e-9) << i;
        // The pointer also moves vertically, but Y must stay as it was.
        EXPECT_EQ(during[i].transform.y, before[i].transform.y) << i;
      }
    }
    gui_.mouse_move(ImVec2(start.x - 120, start.y));
    // The last move and the release arrive in the same frame, and the range must still follow the
    // pointer to its final 120 points. The frame after that must leave it there.
    gui_.mouse_button(c.button, false);
    const std::vector<PlotFrame> released = frame(plots);
    const std::vector<PlotFrame> after = frame(plots);
    const double shift = c.pans ? 120 * units_per_point : 0.0;
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(released[i].transform.x.min, shift, 1e-9) << i;
      EXPECT_EQ(after[i].transform.x, released[i].transform.x) << i;
    }
  }
}

TEST_F(PlotWidget, ReportsClicksAndDragsOfEachButton) {
  const std::vector<PlotSpec> plots = specs(2);
  const std::vector<PlotFrame> settled = settle(plots);
  const ImRect first = settled[0].transform.area;
  const ImVec2 inside = centre(first);

  gui_.mouse_move(inside);
  std::vector<PlotFrame> f = frame(plots);
  EXPECT_TRUE(f[0].interaction.hovered);
  EXPECT_FALSE(f[0].interaction.drag_started || f[0].interaction.dragging);

  // A secondary press and release in place: a drag of no length that is also a click.
  gui_.mouse_button(ImGuiMouseButton_Right, true);
  f = frame(plots);
  EXPECT_TRUE(f[0].interaction.drag_started);
  EXPECT_TRUE(f[0].interaction.dragging);
  EXPECT_EQ(f[0].interaction.drag_button, ImGuiMouseButton_Right);
  gui_.mouse_button(ImGuiMouseButton_Right, false);
  f = frame(plots);
  // The frame of the release reports the end of the drag and the click together, with dragging
  // already false.
  EXPECT_TRUE(f[0].interaction.drag_ended);
  EXPECT_FALSE(f[0].interaction.dragging);
  EXPECT_EQ(f[0].interaction.clicked, ImGuiMouseButton_Right);
  EXPECT_FALSE(f[1].interaction.clicked.has_value());

  // A primary drag from the first plot released over the second: only the first reports it,
  // and it is no click.
  gui_.mouse_button(ImGuiMouseButton_Left, true);
  f = frame(plots);
  EXPECT_TRUE(f[0].interaction.drag_started);
  const ImVec2 over_second = centre(settled[1].transform.area);
  gui_.mouse_move(over_second);
  f = frame(plots);
  EXPECT_TRUE(f[0].interaction.dragging);
  EXPECT_FALSE(f[0].interaction.drag_started);
  EXPECT_EQ(f[0].interaction.drag_origin.x, inside.x);
  EXPECT_EQ(f[0].interaction.drag_origin.y, inside.y);
  // The pointer is over the second plot by now, but hover stays with the plot where the press
  // began.
  EXPECT_FALSE(f[1].interaction.hovered);  // the first plot holds the pointer
  gui_.mouse_button(ImGuiMouseButton_Left, false);
  f = frame(plots);
  EXPECT_TRUE(f[0].interaction.drag_ended);
  EXPECT_EQ(f[0].interaction.drag_button, ImGuiMouseButton_Left);
  EXPECT_FALSE(f[0].interaction.clicked.has_value());
  EXPECT_FALSE(f[1].interaction.drag_ended || f[1].interaction.drag_started);
  EXPECT_FALSE(f[1].interaction.clicked.has_value());

  // A press on the Y axis labels, outside the plot area, starts nothing.
  gui_.mouse_move(ImVec2(first.Min.x - 20, inside.y));
  frame(plots);
  gui_.mouse_button(ImGuiMouseButton_Left, true);
  f = frame(plots);
  EXPECT_FALSE(f[0].interaction.drag_started);
  gui_.mouse_button(ImGuiMouseButton_Left, false);
  f = frame(plots);
  EXPECT_FALSE(f[0].interaction.drag_ended || f[0].interaction.clicked);
}

}  // namespace
}  // namespace morrowtide
