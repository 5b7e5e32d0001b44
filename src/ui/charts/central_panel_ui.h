#pragma once

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// The window's central panel, drawn into the current ImGui window once per frame: the chart
// shortcuts, the toolbar, the first chart request of a ready dataset, the empty-state cards or
// the charts, what the charts report, and the Data View over the panel when it is open.
void draw_central_panel(DesktopApp& app);

}  // namespace morrowtide
