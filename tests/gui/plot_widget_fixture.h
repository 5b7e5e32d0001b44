#pragma once

// What the tests of the plot widget share: its colours, series and a fixture that draws plots
// one below the other in a window that fills the display.

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "gui/plot_widget_ui.h"
#include "ui/imgui_headless.h"

namespace morrowtide::testing {

inline constexpr ImU32 kLineColour = IM_COL32(37, 99, 168, 255);
inline constexpr ImU32 kCursorColour = IM_COL32(16, 185, 129, 255);
inline constexpr ImU32 kMarkerColour = IM_COL32(244, 63, 94, 255);
inline constexpr ImGuiID kXLink = 0x1000;
inline constexpr ImGuiID kCursorLink = 0x2000;

std::vector<PlotPoint> wave(int count, double x_step);
bool all_vertices_finite(const ImDrawData* data);
ImVec2 centre(const ImRect& rect);
// Whether `point` lies inside a triangle whose corners all carry `colour`, i.e. in the solid
// core of a line rather than in its fading edge.
bool covered_by_solid_triangle(const ImDrawData* data, ImU32 colour, ImVec2 point);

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
  // A plot of `id` through `points` with the fixture's axes, settled.
  PlotFrame settle_points(std::span<const PlotPoint> points, ImGuiID id) {
    line_.points = points;
    const PlotSpec plot = spec(id);
    return settle(std::span(&plot, 1))[0];
  }

  testing::ImGuiHeadless gui_{ImVec2(1000, 900)};
  ImDrawData* data_ = nullptr;
  std::vector<PlotPoint> points_ = wave(101, 10.0);
  PlotLine line_;
};

}  // namespace morrowtide::testing
