#pragma once

// The state the plot widget (plot_widget_ui.h) keeps per ImGui context: each plot's view and
// drag, the linked X ranges and cursors, and the buffers every plot reuses.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gui/axis_range.h"
#include "gui/chart_ticks.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// A drag with the primary button that pans an X range. The range moves by the pointer's
// travel since the last update, which happens when the first plot sharing the range is drawn
// in a frame: every plot of a linked group then shows the same range in the same frame,
// whichever of them holds the drag.
struct Pan {
  ImGuiID owner = 0;  // the plot holding the drag; 0 when no pan runs
  float last_x = 0.0f;
  float width = 1.0f;  // the owner's plot area width
};

// An X range with the pan that moves it: a plot's own, or shared by a linked group.
struct XView {
  AxisRange range;
  Pan pan;
};

struct PlotState {
  XView x_view;  // used when the plot is not linked
  AxisRange x;   // the X range drawn last
  AxisRange y;
  int last_frame = 0;
  ImRect area;
  ImGuiID window_id = 0;
  bool drag_active = false;
  bool drag_moved = false;  // past the drag threshold, so it is no click
  ImGuiMouseButton drag_button = ImGuiMouseButton_Left;
  ImVec2 drag_origin;
};

struct XLink {
  XView view;
  int last_frame = 0;
};

struct CursorLink {
  int last_frame = 0;
  int computed_frame = -1;
  std::optional<double> x;
  std::vector<ImGuiID> members;
};

// The tick labels of one axis with their sizes on screen.
struct AxisLabels {
  TickList ticks;
  std::array<ImVec2, kMaxTicks> sizes;
};

// Everything the widget keeps per ImGui context. The buffers are reused by every plot drawn,
// one plot at a time, so that steady frames allocate nothing.
struct WidgetContext {
  std::unordered_map<ImGuiID, PlotState> plots;
  std::unordered_map<ImGuiID, XLink> x_links;
  std::unordered_map<ImGuiID, CursorLink> cursor_links;
  int swept_frame = -1;
  std::vector<ImVec2> run;  // polyline points
  AxisLabels x_labels;
  AxisLabels y_labels;
  std::array<char, kHoverTextCapacity> hover_text;
};

// The widget state of the current ImGui context, made on first use; it lives as long as the
// context. find_widget_context gives null before the first use.
WidgetContext& widget_context();
WidgetContext* find_widget_context();

// Drops, once a frame, the plots and link groups that went undrawn for a while.
void sweep_plot_states(WidgetContext& ctx, int frame);

}  // namespace morrowtide
