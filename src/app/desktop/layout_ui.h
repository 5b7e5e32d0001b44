#pragma once

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// Draws one frame of the window: the root area with the header, the status bar, the column
// panel and the central area, then the About and Software Update windows when open.
void draw_frame(DesktopApp& app);

}  // namespace morrowtide
