#include "gui/plot_state_ui.h"

#include <gtest/gtest.h>

#include "gui/plot_widget_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::PlotWidget;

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

}  // namespace
}  // namespace morrowtide
