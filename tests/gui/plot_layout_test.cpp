/*
 * Checks how much room a plot leaves around its area for the axis labels. Label callbacks with
 * known text are put into the specs, and the distance between the returned frame and the plot area
 * shows what was reserved.
 */
#include "gui/plot_layout_ui.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/chart_format.h"
#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::PlotWidget;

TEST_F(PlotWidget, YAxisKeepsItsMinimumWidthAndWidensForLongLabels) {
  PlotSpec narrow = spec(1);
  PlotSpec wide = spec(2);
  // Ignores the value, so that each label has the same known width.
  wide.y.format = [](TextSink& out, double, const TickAxis&) {
    out.append("a rather long tick label");
  };
  const PlotSpec plots[] = {narrow, wide};
  const std::vector<PlotFrame> f = settle(plots);
  // The fixture asks for at least 56 points; short labels may not push the axis to 60.
  EXPECT_GE(f[0].transform.area.Min.x - f[0].frame.Min.x, 56.0f);
  EXPECT_LT(f[0].transform.area.Min.x - f[0].frame.Min.x, 60.0f);
  // Measured with the font in use and no wrapping, so the result is the width of the label on one
  // line.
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
  // The list collects calls from both settling frames, so the very first labels must already have
  // been given the final range.
  for (const AxisRange& visible : seen) EXPECT_EQ(visible, f.transform.x);
  // The label has two lines, so at least two font heights must remain below the area.
  EXPECT_LE(f.transform.area.Max.y, f.frame.Max.y - 2 * ImGui::GetFontSize());
}

}  // namespace
}  // namespace morrowtide
