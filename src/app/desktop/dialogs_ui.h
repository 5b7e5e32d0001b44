#pragma once

#include "app/desktop/desktop_app.h"

namespace morrowtide {

// The About window, shown while `about_open`: fixed at 320 x 220 points in the centre of the
// main window, closed only by its title-bar button, which is noted in `actions`.
void show_about_window(const DesktopApp& app, UserActions& actions);
// The Software Update window, shown while `update_window` holds a state: fixed at 340 x 200
// points in the centre, with a title-bar close button except for a mandatory update. What the
// user chose is noted in `actions`, for DesktopApp::finish_update_window.
void show_update_window(const DesktopApp& app, UserActions& actions);

// The About window's contents: a single centred column, whose link to the maker's home page
// is noted in `actions` when clicked.
void about_window_ui(const DesktopApp& app, UserActions& actions);

// The Software Update window's contents for a copy of this frame's state; its buttons set
// `dismissed`, "Download Update" notes the address in `actions`, and while checking its
// spinner asks there for the next frame. Long release notes and failure texts scroll in an
// area of their own, so the buttons below them always stay in the window.
void update_window_ui(const UpdateWindowState& state, bool& dismissed, UserActions& actions);

}  // namespace morrowtide
