#pragma once

#include <imgui.h>

#include "app/desktop/desktop_app.h"
#include "ui/draw_state.h"

namespace morrowtide {

// The Data View laid over the lower part of `rect`, the central panel's free area in screen
// pixels; drawn only while the Data View is open. The range row edits `range`; the rest of
// what the user does is noted in `actions`. The table's widths are the window's, in `state`.
void draw_data_view_overlay(const DesktopApp& app, RangeInputs range, UserActions& actions,
                            DrawState& state, const ImVec2& rect_min, const ImVec2& rect_max);

// The panel's contents in the current window: the grip, the heading, the range row, the error
// line and the body. The bounds (points) limit what the grip can set.
void draw_data_view(const DesktopApp& app, RangeInputs range, UserActions& actions,
                    DrawState& state, HeightBounds bounds);

// "Data View" and, at the right, "Close", which closes the Data View.
void data_view_heading(UserActions& actions);

}  // namespace morrowtide
