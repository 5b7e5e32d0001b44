/*
 * Checks the arithmetic behind chart drags with plain numbers and no drawing. The corners of a
 * drag are clamped to the plot, the box is measured against a minimum size, and its ends become
 * ordered axis ranges with flags for the axes to change. The tests take these steps one by one, so
 * no state passes between them.
 */
#include "ui/charts/chart_rules.h"
#include "gui/axis_range.h"
#include "gui/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morrowtide {
namespace {

const RectF kPlot{{100, 50}, {500, 250}};

TEST(ChartRules, BoxSelectionsAreClampedToThePlotPerTool) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    PointF start;
    PointF end;
    ChartTool mode;
    std::optional<RectF> box;
  };
  // With the plot spanning 100 to 500 by 50 to 250, a release at (900, 600) ends at (500, 250). A
  // NaN end takes the start's value in that dimension, so the box has no width but is still
  // returned.
  const Case cases[] = {
      {"both axes", {200, 100}, {150, 80}, ChartTool::ZoomXY, RectF{{150, 80}, {200, 100}}},
      {"x only spans the height",
       {200, 100},
       {300, 120},
       ChartTool::ZoomX,
       RectF{{200, 50}, {300, 250}}},
      {"y only spans the width",
       {200, 100},
       {300, 120},
       ChartTool::ZoomY,
       RectF{{100, 100}, {500, 120}}},
      {"released outside",
       {450, 200},
       {900, 600},
       ChartTool::ZoomXY,
       RectF{{450, 200}, {500, 250}}},
      {"a NaN gives way", {200, 100}, {nan, 120}, ChartTool::ZoomXY, RectF{{200, 100}, {200, 120}}},
      {"pan has no box", {200, 100}, {300, 120}, ChartTool::Pan, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_box_selection(kPlot, c.start, c.end, c.mode), c.box) << c.name;
}

TEST(ChartRules, ABoxMustBeFourPointsInTheDimensionsItsToolNarrows) {
  // The limit is inclusive: 4 passes and 3 does not. A side the tool leaves alone is not measured,
  // so a width of 1 does not matter to ZoomY.
  EXPECT_FALSE(box_large_enough(RectF{{0, 0}, {3, 100}}, ChartTool::ZoomX));
  EXPECT_TRUE(box_large_enough(RectF{{0, 0}, {4, 100}}, ChartTool::ZoomX));
  EXPECT_TRUE(box_large_enough(RectF{{0, 0}, {1, 4}}, ChartTool::ZoomY));
  EXPECT_FALSE(box_large_enough(RectF{{0, 0}, {100, 3}}, ChartTool::ZoomXY));
  EXPECT_TRUE(box_large_enough(RectF{{0, 0}, {4, 4}}, ChartTool::ZoomXY));
}

TEST(ChartRules, BoxResultsApplyTheAxesOfTheirTool) {
  const BoxZoomResult x = box_zoom_result("s0001", ChartTool::ZoomX, {1.7e12 + 5, 2}, {1.7e12, 9});
  EXPECT_TRUE(x.apply_x);
  EXPECT_FALSE(x.apply_y);
  EXPECT_EQ(x.x_range, (std::pair<double, double>{1.7e12, 1.7e12 + 5}));  // exact in doubles
  const BoxZoomResult y = box_zoom_result("s0001", ChartTool::ZoomY, {1, 9}, {2, 2});
  EXPECT_FALSE(y.apply_x);
  EXPECT_EQ(y.y_range, (std::pair<double, double>{2, 9}));
  EXPECT_TRUE(box_zoom_result("s", ChartTool::ZoomXY, {}, {}).apply_y);
}

// Neighbouring doubles between the ends of a range.
double ulps_between(double low, double high) {
  double steps = 0;
  // Equal ends give 0, and the cap makes a wide range return 1e6 instead of looping for very long.
  for (double v = low; v < high && steps < 1e6; v = std::nextafter(v, high)) ++steps;
  return steps;
}

TEST(ChartRules, AYBoxZoomStopsNarrowingWhereDoublesRunOut) {
  // At the ends of the double range the axis can only widen inwards; stepping outwards would give
  // infinity, which the finite check below catches.
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double near = std::nextafter(20.49, 30.0);
  struct Case {
    const char* name;
    double a;
    double b;
  };
  const Case cases[] = {
      {"two neighbouring doubles", 20.49, near},
      {"one value", 1014.0, 1014.0},
      {"the largest double", big, big},
      {"the lowest double", -big, std::nextafter(-big, 0.0)},
      {"subnormal", tiny, 2 * tiny},
      {"zero", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxZoomResult zoom = box_zoom_result("s", ChartTool::ZoomY, {0, c.a}, {1, c.b});
    const auto [low, high] = zoom.y_range;
    ASSERT_TRUE(std::isfinite(low) && std::isfinite(high));
    EXPECT_LE(low, c.a);
    EXPECT_GE(high, c.b);
    EXPECT_GE(ulps_between(low, high), kMinAxisSpanUlps);
    EXPECT_LE(ulps_between(low, high), 2 * kMinAxisSpanUlps + 2);
  }
  // Wider boxes are kept as they are.
  EXPECT_EQ(box_zoom_result("s", ChartTool::ZoomY, {0, 20.5}, {1, 20.49}).y_range,
            (std::pair<double, double>{20.49, 20.5}));
}

TEST(ChartRules, DataViewRangesAndHeaderNumbers) {
  EXPECT_EQ(data_view_drag_range(500, 200), (std::pair<int64_t, int64_t>{200, 500}));
  EXPECT_FALSE(data_view_drag_range(7, 7));
  EXPECT_EQ(chart_number_text(3).view(), "#3 ");
  // The largest value has 20 digits, the longest text the function must hold: 22 characters with
  // the number sign and the space.
  EXPECT_EQ(chart_number_text(UINT64_MAX).view(), "#18446744073709551615 ");
  EXPECT_EQ(palette::kSeriesPalette[0], 0xFFA86325u);
}

}  // namespace
}  // namespace morrowtide
