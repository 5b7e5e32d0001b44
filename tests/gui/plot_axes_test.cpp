/*
 * Checks the mapping between values and screen points, and the choice of the Y range. The
 * PlotTransform tests build a transform directly from an area and two ranges and need no window.
 * The PlotWidget tests draw whole plots through the fixture, then read the transform out of the
 * returned PlotFrame and the vertices out of the fixture's draw data. The inputs go to the ends of
 * what a double can hold, where a plain subtraction or a cast to float would overflow or lose the
 * value.
 */
#include "gui/plot_axes_ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::all_vertices_finite;
using testing::kLineColour;
using testing::PlotWidget;
using testing::vertices_with_colour;

struct TransformCase {
  ImRect area;
  AxisRange x;
  AxisRange y;
};

TEST(PlotTransform, MapsBothWaysLinearlyIn64BitFloats) {
  // The second X range starts at 1.7e12, where neighbouring doubles lie about 0.00024 apart. The
  // fractions used below land on whole values there, such as 1.7e12 + 100 for 0.1, which a double
  // holds exactly.
  const TransformCase cases[] = {
      {ImRect(56, 10, 796, 200), {0, 1000}, {-1, 1}},
      {ImRect(100.5f, 0, 1340.5f, 260), {1.7e12, 1.7e12 + 1000}, {1e-9, 3e-9}},
      {ImRect(0, 0, 1, 1), {-8.3e15, 8.2e15}, {-1e300, 1e300}},
  };
  for (const TransformCase& c : cases) {
    const PlotTransform t{c.area, c.x, c.y};
    // The edges must give the bounds exactly, not nearly, so that a value at the end of the range
    // is never lost to rounding.
    EXPECT_EQ(t.x_at(c.area.Min.x), c.x.min);
    EXPECT_EQ(t.x_at(c.area.Max.x), c.x.max);
    EXPECT_EQ(t.y_at(c.area.Max.y), c.y.min);  // Y grows upwards
    EXPECT_EQ(t.y_at(c.area.Min.y), c.y.max);
    // In the first case the area runs from 56 to 796, so the quarter lies at 241 and must give
    // 250. The expected value is a weighted sum of the bounds, which needs no difference between
    // them.
    const double quarter = c.area.Min.x + 0.25 * (c.area.Max.x - c.area.Min.x);
    EXPECT_EQ(t.x_at(quarter), 0.75 * c.x.min + 0.25 * c.x.max);
    for (const double f : {0.0, 0.1, 0.5, 0.9, 1.0}) {
      const double sx = c.area.Min.x + f * c.area.GetWidth();
      const double sy = c.area.Min.y + f * c.area.GetHeight();
      EXPECT_NEAR(t.screen_x(t.x_at(sx)), sx, 1e-6);
      EXPECT_NEAR(t.screen_y(t.y_at(sy)), sy, 1e-6);
      const double v = c.x.min + f * c.x.span();
      // For a span of 1000 the tolerance is 1e-9, far below the gap between doubles at 1.7e12, so
      // there the round trip must return the very same double.
      EXPECT_NEAR(t.x_at(t.screen_x(v)), v, std::fabs(c.x.span()) * 1e-12);
    }
  }
}

TEST(PlotTransform, StaysFiniteAndInsideTheRangeAtEveryMagnitude) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The first range is wider than the largest double, so max - min overflows to infinity. The one
  // at 1014 is the opposite extreme: it holds just three doubles, its two ends and the one between
  // them.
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
    // For the range from -3 to 5 times the smallest double, the gap is one of 8 steps, so the
    // tolerance is 2 * 740 / 8 = 185 points. Wide ranges fall back to 1 point.
    const double tolerance = std::max(1.0, 2 * area.GetWidth() * gap / range.span());
    // The width of 740 is 20 steps of 37, so the samples include both edges.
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
  // The X values stay within the fixture's initial range of 0 to 1000. Three cases repeat a single
  // value, so the data alone gives the axis no span; at the largest double there is room to widen
  // it downwards only.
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
    const PlotFrame f = settle_points(c.points, ++id);
    const AxisRange y = f.transform.y;
    EXPECT_TRUE(std::isfinite(y.min) && std::isfinite(y.max) && y.min < y.max);
    for (const auto& [x, v] : c.points) {
      EXPECT_GE(v, y.min) << v;
      EXPECT_LE(v, y.max) << v;
    }
    EXPECT_TRUE(all_vertices_finite(data_));
    const std::vector<ImVec2> line = vertices_with_colour(data_, kLineColour);
    // Without any line vertices the loop below would pass without checking anything.
    ASSERT_FALSE(line.empty());
    const ImRect area = f.transform.area;
    for (const ImVec2& v : line) {
      // The 2 points of slack leave room for the stroke, which is 1.2 wide and reaches past its
      // centre line.
      EXPECT_TRUE(v.x >= area.Min.x - 2 && v.x <= area.Max.x + 2 && v.y >= area.Min.y - 2 &&
                  v.y <= area.Max.y + 2)
          << v.x << ", " << v.y;
    }
  }
}

TEST_F(PlotWidget, YFollowsFixedBoundsOrFitsTheDataWithItsMargin) {
  const std::vector<PlotPoint> points = {{0, 10}, {500, 20}, {1000, 15}};
  // The line only views these points, so the vector must outlive every frame drawn from it. Both
  // specs refer to the same line.
  line_.points = points;
  PlotSpec fitted = spec(1);
  PlotSpec fixed = spec(2);
  fixed.y = PlotAxis{AxisBounds::Fixed, {-2, 3}, 0.08, AxisTicks::Values, {}};
  const PlotSpec plots[] = {fitted, fixed};
  const std::vector<PlotFrame> f = settle(plots);
  // The margin is 0.08 of the data's span: 20 - 10 = 10 gives 0.8 at each end. The fixed axis
  // carries the same margin but must keep its bounds as they are.
  EXPECT_DOUBLE_EQ(f[0].transform.y.min, 10 - 0.8);
  EXPECT_DOUBLE_EQ(f[0].transform.y.max, 20 + 0.8);
  EXPECT_EQ(f[1].transform.y, (AxisRange{-2, 3}));
}

}  // namespace
}  // namespace morrowtide
