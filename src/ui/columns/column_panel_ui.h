#pragma once

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// The column panel, drawn into the current ImGui window once per frame: "Open CSV", the error
// card, the column table with the time axis, the ticks and "Load".
void draw_columns_panel(DesktopApp& app);

}  // namespace morrowtide
