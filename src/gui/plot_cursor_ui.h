#pragma once

// The hover cursor that plots of one link group share (plot_widget_ui.h).

#include <optional>

#include "gui/plot_state_ui.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// The cursor X of the plot's link group this frame: the value under the pointer in whichever
// member plot the pointer is over. Plots not yet drawn this frame count with their area and
// range of the last frame, so every member draws the same cursor in the same frame.
std::optional<double> linked_cursor_x(WidgetContext& ctx, const PlotSpec& spec, int frame);

}  // namespace morrowtide
