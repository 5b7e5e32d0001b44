#pragma once

// The lines of a plot (plot_widget_ui.h): polylines clipped to the plot area and dashed
// markers.

#include <imgui.h>

#include <vector>

#include "gui/plot_widget_ui.h"

namespace morrowtide {

// Draws the points from one before the visible X range to one after it. Screen positions are
// finite for every finite point, so a point far outside the view still sets the direction of
// its segments; a non-finite point breaks the line.
void draw_plot_line(ImDrawList* list, std::vector<ImVec2>& run, const PlotLine& line,
                    const PlotTransform& t);

// A vertical line across the plot area at the marker's X, when that lies in view.
void draw_marker(ImDrawList* list, const PlotMarker& marker, const PlotTransform& t);

}  // namespace morrowtide
