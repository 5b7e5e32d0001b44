/*
 * Checks the geometry of drawn lines, dots and markers. Each test points the fixture's line or a
 * marker at its own data, settles the plot, and then examines the vertices and triangles left in
 * the draw data, telling lines from markers by colour. Expected positions come from the transform
 * of the same settled frame, so they follow the actual layout. Between them the tests cover index
 * limits, culling to the visible range, sharp turns, isolated points, extreme values and dashes.
 */
#include "gui/plot_lines_ui.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::all_vertices_finite;
using testing::centre;
using testing::covered_by_solid_triangle;
using testing::kLineColour;
using testing::kMarkerColour;
using testing::kNaN;
using testing::PlotWidget;
using testing::vertices_with_colour;
using testing::wave;

TEST_F(PlotWidget, DrawsLongLinesInChunksThatNeverWrapTheirIndices) {
  const std::vector<PlotPoint> points = wave(20'000, 1.0);
  line_.points = points;
  PlotSpec plot = spec(1);
  // The bounds take in all 20'000 points, so none is left out as invisible.
  plot.x.bounds = {0, 19'999};
  settle(std::span(&plot, 1));

  int commands_with_line = 0;
  for (int l = 0; l < data_->CmdListsCount; ++l) {
    const ImDrawList* list = data_->CmdLists[l];
    // One flag for each vertex of this list, set when an index of some command reaches it.
    std::vector<bool> referenced(list->VtxBuffer.Size, false);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      ASSERT_LE(command.IdxOffset + command.ElemCount, static_cast<unsigned>(list->IdxBuffer.Size));
      bool has_line = false;
      for (unsigned i = command.IdxOffset; i < command.IdxOffset + command.ElemCount; ++i) {
        // Indices are relative to the command's vertex offset. With ImGui's default 16-bit indices
        // one offset reaches 65,536 vertices, so a longer line has to go on under a new offset.
        const unsigned vertex = command.VtxOffset + list->IdxBuffer[i];
        ASSERT_LT(vertex, static_cast<unsigned>(list->VtxBuffer.Size));
        referenced[vertex] = true;
        has_line = has_line || list->VtxBuffer[vertex].col == kLineColour;
      }
      commands_with_line += has_line ? 1 : 0;
    }
    // An index that wrapped would leave the vertices past it unreachable.
    for (int v = 0; v < list->VtxBuffer.Size; ++v) {
      if (list->VtxBuffer[v].col == kLineColour) {
        ASSERT_TRUE(referenced[v]) << v;
      }
    }
  }
  // Two commands with line vertices show that the line was split; the count below shows that the
  // split did not drop points, at two vertices or more for each.
  EXPECT_GE(commands_with_line, 2);
  EXPECT_GE(vertices_with_colour(data_, kLineColour).size(), 2u * 20'000);
}

TEST_F(PlotWidget, DrawsOnlyTheVisiblePointsAndOneOnEachSide) {
  const std::vector<PlotPoint> points = wave(2'000, 10.0);
  line_.points = points;
  PlotSpec plot = spec(1);
  // Points lie 10 apart, so the range shows those from 5'010 to 6'000, which is 100 points. The
  // neighbours at 5'000 and 6'010 are drawn too, so that the line runs on to both edges of the
  // area.
  plot.x.bounds = {5'005, 6'005};
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;

  float low = FLT_MAX;
  float high = -FLT_MAX;
  const std::vector<ImVec2> line = vertices_with_colour(data_, kLineColour);
  for (const ImVec2& v : line) {
    low = std::min(low, v.x);
    high = std::max(high, v.x);
  }
  // Half a step of 5 units is nearly 4 points on screen, so a tolerance of 2 still tells the
  // neighbour at 5'000 from the edge at 5'005.
  EXPECT_NEAR(low, t.screen_x(5'000), 2.0);
  EXPECT_NEAR(high, t.screen_x(6'010), 2.0);
  // With 102 points expected, the limit of 412 vertices allows four for each and one point to
  // spare.
  EXPECT_LE(line.size(), 4u * 103);
}

struct ZigzagCase {
  const char* name;
  std::vector<PlotPoint> points;
};

// Reduced series turn back on themselves at nearly every point; no part of such a line may
// thin out or vanish at its turns. A line 2.5 pixels wide has a solid core of 1.5 pixels.
TEST_F(PlotWidget, SharpTurnsKeepEverySegmentSolid) {
  std::vector<PlotPoint> sawtooth;
  std::vector<PlotPoint> columns;  // first, low, high, last in each of a few X columns
  std::vector<PlotPoint> repeats;
  for (int i = 0; i < 60; ++i) sawtooth.emplace_back(100 + i * 13, i % 2 == 0 ? 0.1 : 0.9);
  for (int c = 0; c < 20; ++c) {
    const double x = 100 + c * 40;
    // The steep moves within a column share one X, so those segments are exactly vertical and
    // reverse direction at each point.
    for (double y : {0.5, 0.1, 0.9, 0.4}) columns.emplace_back(x, y);
  }
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 2; ++k) repeats.emplace_back(100 + i * 40, i % 2 == 0 ? 0.2 : 0.8);
  }
  const ZigzagCase cases[] = {
      {"sawtooth", sawtooth}, {"M4 columns", columns}, {"repeats", repeats}};
  ImGuiID id = 1;
  for (const ZigzagCase& c : cases) {
    SCOPED_TRACE(c.name);
    line_.points = c.points;
    line_.width = 2.5f;
    PlotSpec plot = spec(++id);
    // A fixed range of 0 to 1 without a margin keeps all the Y values, 0.1 to 0.9, well inside the
    // area.
    plot.y = PlotAxis{AxisBounds::Fixed, {0, 1}, 0.0, AxisTicks::Values, {}};
    const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
    for (size_t i = 1; i < c.points.size(); ++i) {
      const auto [x0, y0] = c.points[i - 1];
      const auto [x1, y1] = c.points[i];
      // A repeated point makes a segment of length zero, which has no direction and would divide
      // by zero below.
      if (x0 == x1 && y0 == y1) continue;
      const ImVec2 a(static_cast<float>(t.screen_x(x0)), static_cast<float>(t.screen_y(y0)));
      const ImVec2 b(static_cast<float>(t.screen_x(x1)), static_cast<float>(t.screen_y(y1)));
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      // A vector of length 0.5 at right angles to the segment. The solid core reaches 0.75 to each
      // side, so both test points lie 0.25 inside its edge.
      const ImVec2 across((a.y - b.y) / length * 0.5f, (b.x - a.x) / length * 0.5f);
      for (float f : {0.25f, 0.5f, 0.75f}) {
        const ImVec2 centre(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y));
        for (float side : {-1.0f, 1.0f}) {
          const ImVec2 p(centre.x + side * across.x, centre.y + side * across.y);
          EXPECT_TRUE(covered_by_solid_triangle(data_, kLineColour, p))
              << "segment " << i << " at " << f << " side " << side;
        }
      }
    }
  }
}

// Points to draw, and the one among them at which a dot is expected.
struct LoneCase {
  const char* name;
  std::vector<PlotPoint> points;
  PlotPoint lone;
};

// A point with no neighbour in view shows as a dot in the line's colour, with a solid core at
// least 2 points across, inside the plot area.
TEST_F(PlotWidget, LonePointsShowAsDots) {
  // NaN values break the line, so 500 has no neighbour to connect to in the second case. In the
  // third, the neighbours coincide and give no segment with a length.
  const LoneCase cases[] = {
      {"the only point", {{500, 0.5}}, {500, 0.5}},
      {"between gaps", {{100, 0.2}, {200, kNaN}, {500, 0.7}, {600, kNaN}, {900, 0.3}}, {500, 0.7}},
      {"repeated", {{500, 0.4}, {500, 0.4}, {500, 0.4}}, {500, 0.4}},
  };
  ImGuiID id = 1;
  for (const LoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    line_.points = c.points;
    PlotSpec plot = spec(++id);
    plot.y = PlotAxis{AxisBounds::Fixed, {0, 1}, 0.0, AxisTicks::Values, {}};
    const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
    const ImVec2 centre(static_cast<float>(t.screen_x(c.lone.first)),
                        static_cast<float>(t.screen_y(c.lone.second)));
    // Sixteen directions, 0.3927 radians or a sixteenth of a turn apart, at a distance of 1 from
    // the centre: if all are covered, the core is at least 2 points across.
    for (int k = 0; k < 16; ++k) {
      const float angle = 0.1f + static_cast<float>(k) * 0.3927f;  // off the fan's diagonals
      const ImVec2 offset(std::cos(angle), std::sin(angle));
      EXPECT_TRUE(covered_by_solid_triangle(data_, kLineColour,
                                            ImVec2(centre.x + offset.x, centre.y + offset.y)))
          << offset.x << ", " << offset.y;
    }
    const ImRect dots = testing::vertices_bounds(data_, kLineColour);
    EXPECT_TRUE(t.area.Contains(dots)) << dots.Min.x << ", " << dots.Min.y;
  }
}

TEST_F(PlotWidget, ClipsPointsFarOutsideTheViewWithoutBendingTheVisibleLine) {
  // A segment from the middle of the view to a value 1e300 above it: the visible part must run
  // straight up from the first point.
  const std::vector<PlotPoint> points = {{500, 0.5}, {501, 1e300}};
  line_.points = points;
  PlotSpec plot = spec(1);
  plot.y = PlotAxis{AxisBounds::Fixed, {0, 1}, 0.0, AxisTicks::Values, {}};
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
  // A value of 1e300 is beyond the range of a float, so it must be brought near the view before it
  // is cast, or its vertex would be infinite.
  EXPECT_TRUE(all_vertices_finite(data_));
  for (const ImVec2& v : vertices_with_colour(data_, kLineColour)) {
    if (v.y < t.area.Min.y || v.y > t.area.Max.y) continue;
    // A step from 500 to 501 is less than a point wide on screen, so any visible part further off
    // shows that the clipping changed the slope.
    EXPECT_NEAR(v.x, t.screen_x(500), 1.5);
  }
}

TEST_F(PlotWidget, DashedMarkerShowsOnlyInsideTheVisibleRange) {
  // The first marker lies inside the fixture's X range of 0 to 1000, the second beyond its end.
  for (const double x : {250.0, 1500.0}) {
    SCOPED_TRACE(x);
    const PlotMarker marker{x, kMarkerColour, 1.6f, 8.0f, 5.0f};
    PlotSpec plot = spec(1);
    plot.markers = std::span(&marker, 1);
    const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
    const std::vector<ImVec2> dashes = vertices_with_colour(data_, kMarkerColour);
    if (x > 1000) {
      EXPECT_TRUE(dashes.empty());
      continue;
    }
    for (const ImVec2& v : dashes) EXPECT_NEAR(v.x, t.screen_x(x), 1.5);
    // One dash per 13 points of height, each a separate quad.
    const size_t dash_count = static_cast<size_t>(std::ceil(t.area.GetHeight() / 13.0f));
    EXPECT_GE(dashes.size(), 4 * dash_count);
  }
}

}  // namespace
}  // namespace morrowtide
