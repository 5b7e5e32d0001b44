#pragma once

#include "app/desktop/desktop_app.h"
#include "ui/draw_state.h"

namespace morrowtide {

// The chart shortcuts pressed this frame, read before anything is drawn into `actions`; none
// while a text field holds the keyboard, whose keys are text.
void read_chart_shortcuts(UserActions& actions);

// The window's central panel, drawn into the current ImGui window once per frame: the
// toolbar, the empty-state cards or the charts, and the Data View over the panel when it is
// open. The clicks, the region for the pending chart request and what the charts report are
// noted in `actions`; the Data View keeps its widths in `state`.
void draw_central_panel(const DesktopApp& app, RangeInputs range, UserActions& actions,
                        DrawState& state);

}  // namespace morrowtide
