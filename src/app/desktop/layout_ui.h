#pragma once

#include <imgui.h>

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// Draws one frame of the window: the root area with the header, the status bar, the column
// panel and the central area, then the About and Software Update windows when open. What the
// user does is noted in `actions`.
void draw_frame(const DesktopApp& app, BoundInputs inputs, UserActions& actions);

// The four panels inside the root area, laid out from the display size: the header across
// the top, the status bar across the bottom, the column panel (420 points wide) on the left
// between them and the central area in the rest.
void draw_layout(const DesktopApp& app, BoundInputs inputs, UserActions& actions);

// The header's row: the brand icon, the product name, the version badge and, at the right
// edge, the Help menu.
void draw_brand_header(const DesktopApp& app, UserActions& actions);
// The version text inside its badge, at the cursor.
void version_badge();
// The "Help" menu button at the cursor, with its menu below it.
void help_menu_button(UserActions& actions);
// The Help menu's entries: "Check for Updates" and "About Morrowtide".
void help_menu_ui(UserActions& actions);

}  // namespace morrowtide
