/*
 * Feeds series with no usable spread or no usable points to the plot widget, then checks the
 * settled y range, that the vertices are finite, and whether any carries the line colour.
 */
#include "gui/plot_widget_ui.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::all_vertices_finite;
using testing::kLineColour;
using testing::kNaN;
using testing::PlotWidget;

struct DegenerateCase {
  const char* name;
  std::vector<PlotPoint> points;
  AxisRange y;
  bool line_drawn;
};

TEST_F(PlotWidget, DegenerateSeriesStillDraw) {
  // The span from -big to big overflows a double to infinity, so scaling by a plain difference
  // would give non-finite vertices.
  const double big = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  // A single finite value is centred in its range: 5 gives 4.5 to 5.5, while 1e9 is widened by 5%
  // each way. With no finite value the range is 0 to 1.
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
    const PlotFrame f = settle_points(c.points, ++id);
    EXPECT_EQ(f.transform.y, c.y);
    EXPECT_TRUE(all_vertices_finite(data_));
    EXPECT_EQ(testing::any_vertex_with_colour(data_, kLineColour), c.line_drawn);
  }
}

}  // namespace
}  // namespace morrowtide
