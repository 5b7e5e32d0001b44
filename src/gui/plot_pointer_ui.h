#pragma once

// The pointer's dealings with a plot (plot_widget_ui.h): hover, the drag of one button from
// its press to its release, clicks, and the pan of the X range by a primary drag.

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/plot_state_ui.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// Whether the pointer is over the plot area the state last recorded, in the window it was
// drawn in, with no other window over it.
bool pointer_over_plot(const PlotState& state);

// Moves a panned range by the pointer's travel since its last move; ends a pan whose drag
// ended unseen.
void advance_pan(XView& view);

// Starts, follows and ends the drag of one button, and the pan of `view` by a primary drag
// while panning is on.
PlotInteraction track_pointer(const PlotSpec& spec, PlotState& state, ImGuiWindow* window,
                              const ImRect& area, XView& view);

}  // namespace morrowtide
