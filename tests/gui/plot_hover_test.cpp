/*
 * Checks the label shown beside the pointer: how its text is laid out and what its callback is
 * given. Each test settles the plot first to learn its transform, places the pointer from that,
 * and draws one more frame with the pointer in place. The first test then reads the glyphs from
 * the draw data, the second the recorded arguments.
 */
#include "gui/plot_hover_ui.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::PlotWidget;
using testing::vertices_with_colour;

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
  // ImGui draws a visible glyph as a quad of 4 vertices and nothing for spaces and line breaks, so
  // a dropped or clipped glyph changes the count.
  EXPECT_EQ(drawn.size(), 4 * glyphs);
  for (const ImVec2& v : drawn) {
    EXPECT_GE(v.x, f.frame.Min.x);
    EXPECT_LE(v.x, f.frame.Max.x);
  }
}

TEST_F(PlotWidget, HoverLabelNamesTheLineOnlyNearOneOfItsPoints) {
  struct Call {
    std::optional<std::string> name;
    double x;
    double y;
  };
  // Static, so that the lambda can reach it without a capture; it outlives the test body and is
  // therefore cleared first.
  static std::vector<Call> calls;
  calls.clear();
  PlotSpec plot = spec(1);
  plot.hover = [](TextSink& out, std::optional<std::string_view> name, double x, double y) {
    calls.push_back({name ? std::optional<std::string>(*name) : std::nullopt, x, y});
    out.append("label");
  };
  const PlotTransform t = settle(std::span(&plot, 1))[0].transform;
  const PlotPoint& point = points_[40];
  // One point off in both directions, yet the callback must get the data point's exact
  // coordinates: the label snaps to it.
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

}  // namespace
}  // namespace morrowtide
