#include "gui/plot_widget_ui.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "gui/chart_format.h"
#include "test_support.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::kNaN;
using testing::vertices_with_colour;

constexpr ImU32 kLineColour = IM_COL32(37, 99, 168, 255);
constexpr ImU32 kCursorColour = IM_COL32(16, 185, 129, 255);
constexpr ImU32 kMarkerColour = IM_COL32(244, 63, 94, 255);
constexpr ImGuiID kXLink = 0x1000;
constexpr ImGuiID kCursorLink = 0x2000;

std::vector<PlotPoint> wave(int count, double x_step) {
  std::vector<PlotPoint> points;
  for (int i = 0; i < count; ++i) points.emplace_back(i * x_step, std::sin(i * 0.05));
  return points;
}

bool all_vertices_finite(const ImDrawData* data) {
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
      if (!std::isfinite(vertex.pos.x) || !std::isfinite(vertex.pos.y)) return false;
    }
  }
  return true;
}

ImVec2 centre(const ImRect& rect) {
  return rect.GetCenter();
}

// Plots drawn one below the other in a borderless window that fills the display.
class PlotWidget : public ::testing::Test {
 protected:
  PlotWidget() {
    line_.name = "pressure";
    line_.points = points_;
    line_.colour = kLineColour;
    line_.width = 1.2f;
  }

  PlotSpec spec(ImGuiID id) const {
    PlotSpec s;
    s.id = id;
    s.size = ImVec2(800, 220);
    s.x_link = kXLink;
    s.cursor_link = kCursorLink;
    s.x = PlotAxis{AxisBounds::Initial, {0.0, 1000.0}, 0.0, AxisTicks::Values, {}};
    s.y = PlotAxis{AxisBounds::Fit, {}, 0.08, AxisTicks::Values, {}};
    s.min_y_axis_width = 56;
    s.colours.cursor = kCursorColour;
    s.lines = std::span(&line_, 1);
    return s;
  }

  std::vector<PlotSpec> specs(int count) const {
    std::vector<PlotSpec> out;
    for (int i = 0; i < count; ++i) out.push_back(spec(static_cast<ImGuiID>(100 + i)));
    return out;
  }

  std::vector<PlotFrame> frame(std::span<const PlotSpec> plots) {
    std::vector<PlotFrame> frames;
    gui_.new_frame();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 10));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("plots", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    for (const PlotSpec& plot : plots) frames.push_back(draw_line_plot(plot));
    ImGui::End();
    ImGui::PopStyleVar(2);
    data_ = gui_.render();
    return frames;
  }

  // Two frames, as a new window shows from its second frame.
  std::vector<PlotFrame> settle(std::span<const PlotSpec> plots) {
    frame(plots);
    return frame(plots);
  }

  testing::ImGuiHeadless gui_{ImVec2(1000, 900)};
  ImDrawData* data_ = nullptr;
  std::vector<PlotPoint> points_ = wave(101, 10.0);
  PlotLine line_;
};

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
    ++link;  // a fresh group, starting from the initial bounds
    for (PlotSpec& plot : plots) {
      plot.pan_x = c.pan_x;
      plot.x_link = link;
    }
    const std::vector<PlotFrame> before = settle(plots);
    // The drag is held by the middle plot; the first one draws before it in every frame.
    const ImVec2 start = centre(before[1].transform.area);
    const double units_per_point = 1000.0 / before[1].transform.area.GetWidth();
    gui_.mouse_move(start);
    frame(plots);
    gui_.mouse_button(c.button, true);
    frame(plots);
    const float moves[][2] = {{-60, 30}, {-100, 45}};
    for (const auto& [dx, dy] : moves) {
      gui_.mouse_move(ImVec2(start.x + dx, start.y + dy));
      gui_.mouse_wheel(3.0f);
      const std::vector<PlotFrame> during = frame(plots);
      gui_.mouse_wheel(0.0f);
      const double shift = c.pans ? -dx * units_per_point : 0.0;
      for (size_t i = 0; i < during.size(); ++i) {
        EXPECT_NEAR(during[i].transform.x.min, 0.0 + shift, 1e-9) << i;
        EXPECT_NEAR(during[i].transform.x.max, 1000.0 + shift, 1e-9) << i;
        EXPECT_EQ(during[i].transform.y, before[i].transform.y) << i;
      }
    }
    gui_.mouse_move(ImVec2(start.x - 120, start.y));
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

TEST_F(PlotWidget, CursorXIsSharedByTheGroupInTheSameFrame) {
  std::vector<PlotSpec> plots = specs(3);
  plots[2].cursor_link = kCursorLink + 1;  // not in the group
  const std::vector<PlotFrame> settled = settle(plots);
  // The pointer over the second plot, which draws after the first.
  const ImRect hovered = settled[1].transform.area;
  const ImVec2 pointer(hovered.Min.x + hovered.GetWidth() * 0.25f, hovered.GetCenter().y);
  gui_.mouse_move(pointer);
  const std::vector<PlotFrame> frames = frame(plots);

  const double cursor_value = frames[1].transform.x_at(pointer.x);
  const std::vector<ImVec2> cursor = vertices_with_colour(data_, kCursorColour);
  for (size_t i = 0; i < frames.size(); ++i) {
    const PlotTransform& t = frames[i].transform;
    const double x = t.screen_x(cursor_value);
    bool top = false;
    bool bottom = false;
    for (const ImVec2& v : cursor) {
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

struct TransformCase {
  ImRect area;
  AxisRange x;
  AxisRange y;
};

TEST(PlotTransform, MapsBothWaysLinearlyIn64BitFloats) {
  const TransformCase cases[] = {
      {ImRect(56, 10, 796, 200), {0, 1000}, {-1, 1}},
      {ImRect(100.5f, 0, 1340.5f, 260), {1.7e12, 1.7e12 + 1000}, {1e-9, 3e-9}},
      {ImRect(0, 0, 1, 1), {-8.3e15, 8.2e15}, {-1e300, 1e300}},
  };
  for (const TransformCase& c : cases) {
    const PlotTransform t{c.area, c.x, c.y};
    EXPECT_EQ(t.x_at(c.area.Min.x), c.x.min);
    EXPECT_EQ(t.x_at(c.area.Max.x), c.x.max);
    EXPECT_EQ(t.y_at(c.area.Max.y), c.y.min);  // Y grows upwards
    EXPECT_EQ(t.y_at(c.area.Min.y), c.y.max);
    const double quarter = c.area.Min.x + 0.25 * (c.area.Max.x - c.area.Min.x);
    EXPECT_EQ(t.x_at(quarter), 0.75 * c.x.min + 0.25 * c.x.max);
    for (const double f : {0.0, 0.1, 0.5, 0.9, 1.0}) {
      const double sx = c.area.Min.x + f * c.area.GetWidth();
      const double sy = c.area.Min.y + f * c.area.GetHeight();
      EXPECT_NEAR(t.screen_x(t.x_at(sx)), sx, 1e-6);
      EXPECT_NEAR(t.screen_y(t.y_at(sy)), sy, 1e-6);
      const double v = c.x.min + f * c.x.span();
      EXPECT_NEAR(t.x_at(t.screen_x(v)), v, std::fabs(c.x.span()) * 1e-12);
    }
  }
}

TEST(PlotTransform, StaysFiniteAndInsideTheRangeAtEveryMagnitude) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const AxisRange ranges[] = {
      {-big, big},
      {big * 0.9, big},
      {-big, -big * 0.999},
      {tiny, 2000 * tiny},
      {-3 * tiny, 5 * tiny},
      {1014.0, std::nextafter(std::nextafter(1014.0, 2e3), 2e3)},
      {-9223372036854775808.0, 9223372036854775808.0},
  };
  const ImRect area(56, 10, 796, 200);
  for (const AxisRange& range : ranges) {
    SCOPED_TRACE(::testing::Message() << range.min << " " << range.max);
    const PlotTransform t{area, range, range};
    EXPECT_EQ(t.x_at(area.Min.x), range.min);
    EXPECT_EQ(t.x_at(area.Max.x), range.max);
    EXPECT_EQ(t.y_at(area.Max.y), range.min);
    // Screen points map back to within the rounding of the values, two gaps between doubles,
    // or a pixel.
    const double gap = range.max - std::nextafter(range.max, -INFINITY);
    const double tolerance = std::max(1.0, 2 * area.GetWidth() * gap / range.span());
    for (float sx = area.Min.x; sx <= area.Max.x; sx += 37.0f) {
      const double v = t.x_at(sx);
      EXPECT_GE(v, range.min);
      EXPECT_LE(v, range.max);
      EXPECT_NEAR(t.screen_x(v), sx, tolerance);
    }
    // Values anywhere, the ends of the doubles included, lie at finite points on the right side.
    for (const double v : {-big, -1e300, -1.0, -tiny, 0.0, tiny, 1.0, 1e300, big}) {
      const double x = t.screen_x(v);
      const double y = t.screen_y(v);
      ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << v;
      if (v < range.min) {
        EXPECT_LE(x, area.Min.x) << v;
      }
      if (v > range.max) {
        EXPECT_GE(x, area.Max.x) << v;
      }
      if (v >= range.min && v <= range.max) {
        EXPECT_TRUE(x >= area.Min.x && x <= area.Max.x) << v;
        EXPECT_TRUE(y >= area.Min.y && y <= area.Max.y) << v;
      }
    }
    // Screen points far outside the area give finite values.
    EXPECT_TRUE(std::isfinite(t.x_at(-1e30)) && std::isfinite(t.x_at(1e30)));
  }
}

TEST_F(PlotWidget, DrawsLongLinesInChunksThatNeverWrapTheirIndices) {
  const std::vector<PlotPoint> points = wave(20'000, 1.0);
  line_.points = points;
  PlotSpec plot = spec(1);
  plot.x.bounds = {0, 19'999};
  settle(std::span(&plot, 1));

  int commands_with_line = 0;
  for (int l = 0; l < data_->CmdListsCount; ++l) {
    const ImDrawList* list = data_->CmdLists[l];
    std::vector<bool> referenced(list->VtxBuffer.Size, false);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      ASSERT_LE(command.IdxOffset + command.ElemCount, static_cast<unsigned>(list->IdxBuffer.Size));
      bool has_line = false;
      for (unsigned i = command.IdxOffset; i < command.IdxOffset + command.ElemCount; ++i) {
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
  EXPECT_GE(commands_with_line, 2);
  EXPECT_GE(vertices_with_colour(data_, kLineColour).size(), 2u * 20'000);
}

TEST_F(PlotWidget, DrawsOnlyTheVisiblePointsAndOneOnEachSide) {
  const std::vector<PlotPoint> points = wave(2'000, 10.0);
  line_.points = points;
  PlotSpec plot = spec(1);
  plot.x.bounds = {5'005, 6'005};
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;

  float low = FLT_MAX;
  float high = -FLT_MAX;
  const std::vector<ImVec2> line = vertices_with_colour(data_, kLineColour);
  for (const ImVec2& v : line) {
    low = std::min(low, v.x);
    high = std::max(high, v.x);
  }
  EXPECT_NEAR(low, t.screen_x(5'000), 2.0);
  EXPECT_NEAR(high, t.screen_x(6'010), 2.0);
  EXPECT_LE(line.size(), 4u * 103);
}

// Whether `point` lies inside a triangle whose corners all carry `colour`, i.e. in the solid
// core of a line rather than in its fading edge.
bool covered_by_solid_triangle(const ImDrawData* data, ImU32 colour, ImVec2 point) {
  const auto side = [](ImVec2 a, ImVec2 b, ImVec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      for (unsigned i = command.IdxOffset; i + 2 < command.IdxOffset + command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool solid = true;
        for (int k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[i + k]];
          solid = solid && v[k]->col == colour;
        }
        const float area = side(v[0]->pos, v[1]->pos, v[2]->pos);
        if (!solid || std::abs(area) < 1e-3f) continue;
        const float s0 = side(v[0]->pos, v[1]->pos, point);
        const float s1 = side(v[1]->pos, v[2]->pos, point);
        const float s2 = side(v[2]->pos, v[0]->pos, point);
        if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) return true;
      }
    }
  }
  return false;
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
    plot.y = PlotAxis{AxisBounds::Fixed, {0, 1}, 0.0, AxisTicks::Values, {}};
    const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
    for (size_t i = 1; i < c.points.size(); ++i) {
      const auto [x0, y0] = c.points[i - 1];
      const auto [x1, y1] = c.points[i];
      if (x0 == x1 && y0 == y1) continue;
      const ImVec2 a(static_cast<float>(t.screen_x(x0)), static_cast<float>(t.screen_y(y0)));
      const ImVec2 b(static_cast<float>(t.screen_x(x1)), static_cast<float>(t.screen_y(y1)));
      const float length = std::hypot(b.x - a.x, b.y - a.y);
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

struct LoneCase {
  const char* name;
  std::vector<PlotPoint> points;
  PlotPoint lone;
};

// A point with no neighbour in view shows as a dot in the line's colour, with a solid core at
// least 2 points across, inside the plot area.
TEST_F(PlotWidget, LonePointsShowAsDots) {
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

struct DegenerateCase {
  const char* name;
  std::vector<PlotPoint> points;
  AxisRange y;
  bool line_drawn;
};

TEST_F(PlotWidget, DegenerateSeriesStillDraw) {
  const double big = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const DegenerateCase cases[] = {
      {"constant", {{100, 5}, {500, 5}, {900, 5}}, {4.5, 5.5}, true},
      {"large constant", {{100, 1e9}, {900, 1e9}}, {0.95e9, 1.05e9}, true},
      {"constant zero", {{100, 0}, {900, 0}}, {-0.5, 0.5}, true},
      {"one point", {{500, 2}}, {1.5, 2.5}, true},
      {"all NaN", {{100, kNaN}, {500, kNaN}, {900, kNaN}}, {0, 1}, false},
      {"no points", {}, {0, 1}, false},
      {"NaN and infinities", {{100, kNaN}, {200, inf}, {300, -inf}, {400, 7}}, {6.5, 7.5}, true},
      {"the whole float range", {{100, -big}, {500, big}, {900, 0}}, {-big, big}, true},
  };
  ImGuiID id = 1;
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    line_.points = c.points;
    const PlotSpec plot = spec(++id);
    const PlotFrame f = settle(std::span(&plot, 1))[0];
    EXPECT_EQ(f.transform.y, c.y);
    EXPECT_TRUE(all_vertices_finite(data_));
    EXPECT_EQ(testing::any_vertex_with_colour(data_, kLineColour), c.line_drawn);
  }
}

struct MagnitudeCase {
  const char* name;
  std::vector<PlotPoint> points;
};

// Finite values of any magnitude: the fitted axis holds every one of them and the line
// through them is drawn with finite vertices inside the plot area.
TEST_F(PlotWidget, FitsAndDrawsFiniteSeriesOfEveryMagnitude) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double two63 = 9223372036854775808.0;
  const MagnitudeCase cases[] = {
      {"all at the lowest double", {{100, -big}, {500, -big}, {900, -big}}},
      {"all at the largest double", {{100, big}, {500, big}, {900, big}}},
      {"plus and minus 1e308", {{100, -1e308}, {500, 1e308}, {900, -1e308}}},
      {"the whole double range", {{100, -big}, {500, big}, {900, 0}}},
      {"subnormal", {{100, 4.9e-324}, {500, 5e-322}, {900, 9.9e-321}}},
      {"negative subnormal", {{100, -9.9e-321}, {500, -tiny}, {900, -5e-322}}},
      {"one subnormal value", {{100, tiny}, {900, tiny}}},
      {"subnormal and huge", {{100, tiny}, {500, 1e300}, {900, -tiny}}},
      {"near 2^63", {{100, two63 - 2048}, {500, two63}, {900, two63 - 1024}}},
      {"a few units in the last place",
       {{100, 1014.0}, {500, std::nextafter(1014.0, 2000.0)}, {900, 1014.0}}},
  };
  ImGuiID id = 1;
  for (const MagnitudeCase& c : cases) {
    SCOPED_TRACE(c.name);
    line_.points = c.points;
    const PlotSpec plot = spec(++id);
    const PlotFrame f = settle(std::span(&plot, 1))[0];
    const AxisRange y = f.transform.y;
    EXPECT_TRUE(std::isfinite(y.min) && std::isfinite(y.max) && y.min < y.max);
    for (const auto& [x, v] : c.points) {
      EXPECT_GE(v, y.min) << v;
      EXPECT_LE(v, y.max) << v;
    }
    EXPECT_TRUE(all_vertices_finite(data_));
    const std::vector<ImVec2> line = vertices_with_colour(data_, kLineColour);
    ASSERT_FALSE(line.empty());
    const ImRect area = f.transform.area;
    for (const ImVec2& v : line) {
      EXPECT_TRUE(v.x >= area.Min.x - 2 && v.x <= area.Max.x + 2 && v.y >= area.Min.y - 2 &&
                  v.y <= area.Max.y + 2)
          << v.x << ", " << v.y;
    }
  }
}

// The hover label of a value with hundreds of digits keeps every glyph, wrapped within the
// plot's frame.
TEST_F(PlotWidget, LongHoverLabelsWrapInsideTheFrame) {
  constexpr ImU32 kHoverText = IM_COL32(15, 23, 42, 255);
  const std::vector<PlotPoint> points = {{100, -1.7976931348623157e308}, {900, -1e308}};
  line_.points = points;
  PlotSpec plot = spec(1);
  plot.hover = write_chart_hover_text;
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
  gui_.mouse_move(ImVec2(std::floor(static_cast<float>(t.screen_x(500))), t.area.GetCenter().y));
  const PlotFrame f = frame(std::span(&plot, 1))[0];
  const std::string text =
      chart_hover_text(std::nullopt, t.x_at(std::floor(static_cast<float>(t.screen_x(500)))),
                       t.y_at(t.area.GetCenter().y));
  const size_t glyphs = static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\n'; }));
  const std::vector<ImVec2> drawn = vertices_with_colour(data_, kHoverText);
  EXPECT_EQ(drawn.size(), 4 * glyphs);
  for (const ImVec2& v : drawn) {
    EXPECT_GE(v.x, f.frame.Min.x);
    EXPECT_LE(v.x, f.frame.Max.x);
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
  EXPECT_TRUE(all_vertices_finite(data_));
  for (const ImVec2& v : vertices_with_colour(data_, kLineColour)) {
    if (v.y < t.area.Min.y || v.y > t.area.Max.y) continue;
    EXPECT_NEAR(v.x, t.screen_x(500), 1.5);
  }
}

TEST_F(PlotWidget, YFollowsFixedBoundsOrFitsTheDataWithItsMargin) {
  const std::vector<PlotPoint> points = {{0, 10}, {500, 20}, {1000, 15}};
  line_.points = points;
  PlotSpec fitted = spec(1);
  PlotSpec fixed = spec(2);
  fixed.y = PlotAxis{AxisBounds::Fixed, {-2, 3}, 0.08, AxisTicks::Values, {}};
  const PlotSpec plots[] = {fitted, fixed};
  const std::vector<PlotFrame> f = settle(plots);
  EXPECT_DOUBLE_EQ(f[0].transform.y.min, 10 - 0.8);
  EXPECT_DOUBLE_EQ(f[0].transform.y.max, 20 + 0.8);
  EXPECT_EQ(f[1].transform.y, (AxisRange{-2, 3}));
}

TEST_F(PlotWidget, RemembersTheViewPerIdentityAndForgetsUnusedOnes) {
  PlotSpec plot = spec(1);
  plot.x_link = 0;
  settle(std::span(&plot, 1));
  plot.x.bounds = {200, 300};  // ignored: the view of id 1 is remembered
  EXPECT_EQ(frame(std::span(&plot, 1))[0].transform.x, (AxisRange{0, 1000}));
  plot.id = 2;  // a new identity starts from the bounds
  EXPECT_EQ(frame(std::span(&plot, 1))[0].transform.x, (AxisRange{200, 300}));

  // New identities every frame, as when every view change renames the plots and groups.
  for (ImGuiID i = 0; i < 600; ++i) {
    PlotSpec renamed = spec(1000 + i);
    renamed.x_link = 5000 + i;
    renamed.cursor_link = 9000 + i;
    frame(std::span(&renamed, 1));
  }
  EXPECT_LE(remembered_plot_states(), 3u * 130);
}

TEST_F(PlotWidget, YAxisKeepsItsMinimumWidthAndWidensForLongLabels) {
  PlotSpec narrow = spec(1);
  PlotSpec wide = spec(2);
  wide.y.format = [](TextSink& out, double, const TickAxis&) {
    out.append("a rather long tick label");
  };
  const PlotSpec plots[] = {narrow, wide};
  const std::vector<PlotFrame> f = settle(plots);
  EXPECT_GE(f[0].transform.area.Min.x - f[0].frame.Min.x, 56.0f);
  EXPECT_LT(f[0].transform.area.Min.x - f[0].frame.Min.x, 60.0f);
  const float label_width =
      ImGui::GetFont()
          ->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, "a rather long tick label")
          .x;
  EXPECT_GE(f[1].transform.area.Min.x - f[1].frame.Min.x, label_width);
}

TEST_F(PlotWidget, TimeAxisLabelsGetTheVisibleRangeAndRoomForTwoLines) {
  static std::vector<AxisRange> seen;
  seen.clear();
  PlotSpec plot = spec(1);
  plot.x = PlotAxis{AxisBounds::Initial,
                    {1.7e12, 1.7e12 + 3 * 86'400'000.0},
                    0.0,
                    AxisTicks::Time,
                    [](TextSink& out, double value, const TickAxis& axis) {
                      seen.push_back(axis.visible);
                      std::array<char, 24> digits{};
                      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                     static_cast<int64_t>(value))
                                           .ptr;
                      out.append("2023-11-14\n");
                      out.append(std::string_view(digits.data(), end));
                    }};
  const PlotFrame f = settle(std::span(&plot, 1))[0];
  ASSERT_FALSE(seen.empty());
  for (const AxisRange& visible : seen) EXPECT_EQ(visible, f.transform.x);
  EXPECT_LE(f.transform.area.Max.y, f.frame.Max.y - 2 * ImGui::GetFontSize());
}

TEST_F(PlotWidget, HoverLabelNamesTheLineOnlyNearOneOfItsPoints) {
  struct Call {
    std::optional<std::string> name;
    double x;
    double y;
  };
  static std::vector<Call> calls;
  calls.clear();
  PlotSpec plot = spec(1);
  plot.hover = [](TextSink& out, std::optional<std::string_view> name, double x, double y) {
    calls.push_back({name ? std::optional<std::string>(*name) : std::nullopt, x, y});
    out.append("label");
  };
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
  const PlotPoint& point = points_[40];
  gui_.mouse_move(ImVec2(static_cast<float>(t.screen_x(point.first)) + 1,
                         static_cast<float>(t.screen_y(point.second)) - 1));
  frame(std::span(&plot, 1));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "pressure");
  EXPECT_EQ(calls[0].x, point.first);
  EXPECT_EQ(calls[0].y, point.second);

  // The line is at its top there, so the bottom of the plot is far from it. (ImGui keeps
  // the pointer on whole points.)
  const ImVec2 away(std::floor(static_cast<float>(t.screen_x(305))), t.area.Max.y - 5);
  gui_.mouse_move(away);
  frame(std::span(&plot, 1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].name.has_value());
  EXPECT_DOUBLE_EQ(calls[1].x, t.x_at(away.x));
  EXPECT_DOUBLE_EQ(calls[1].y, t.y_at(away.y));
}

TEST_F(PlotWidget, DashedMarkerShowsOnlyInsideTheVisibleRange) {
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
