#pragma once

// The hover label of a plot (plot_widget_ui.h).

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/plot_layout_ui.h"
#include "gui/plot_state_ui.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// The label beside the pointer, wrapped to the frame's width and kept inside the frame.
void draw_hover_label(ImDrawList* list, WidgetContext& ctx, const PlotSpec& spec,
                      const LabelFont& font, const PlotTransform& t, const ImRect& frame,
                      ImVec2 pointer);

}  // namespace morrowtide
