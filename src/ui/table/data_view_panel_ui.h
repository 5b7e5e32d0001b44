#pragma once

#include <imgui.h>

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// The Data View laid over the lower part of `rect`, the central panel's free area in screen
// pixels; drawn only while the Data View is open.
void draw_data_view_overlay(DesktopApp& app, const ImVec2& rect_min, const ImVec2& rect_max);

}  // namespace morrowtide
