#pragma once

#include <imgui.h>

#include "app/desktop/desktop_app.h"
#include "ui/draw_state.h"

namespace morrowtide {

// The smallest window in which the layout stays usable, in points; the runner has the
// window system keep the window at least this large. Width: the column panel (420), the
// central area's margins (2 x 14) and the narrowest chart cell (260) beside the charts'
// scroll bar (14). Height: the header (46) and the status bar (44), the central area's
// margins (2 x 8), the chart toolbar's strip with the scroll bar it shows at this width (54)
// and the space below it (8), and one whole chart of the single-column layout (a 26-point
// header, 4 points of space and a 260-point plot), over which the Data View's panel of at
// least 180 points still leaves the charts a strip. Both lie above the smallest size the
// layout file keeps (320 x 240).
inline constexpr float kMinWindowWidthPoints = 420.0f + 2.0f * 14.0f + 260.0f + 14.0f;
inline constexpr float kMinWindowHeightPoints =
    46.0f + 44.0f + 2.0f * 8.0f + 54.0f + 8.0f + 26.0f + 4.0f + 260.0f;

// The frame's keys, read before anything is drawn: the chart shortcuts and the central
// panel's region, where they act.
void read_frame_keys(UserActions& actions);
// The central panel's content region, known from the display's size before the panel is
// drawn.
ViewRegion central_area_region();

// Draws one frame of the window: the root area with the header, the status bar, the column
// panel and the central area, then the About and Software Update windows when open. What the
// user does is noted in `actions`; what the drawing keeps from frame to frame is the
// window's `state`.
void draw_frame(const DesktopApp& app, BoundInputs inputs, UserActions& actions, DrawState& state);
// draw_frame for DesktopApp::update, over the state of one window, which outlives it.
DrawFrame frame_drawing(DrawState& state);
// The window's code for one frame: read_frame_keys, then draw_frame over `state`.
inline FrameUi window_frame_ui(DrawState& state) {
  return FrameUi{read_frame_keys, frame_drawing(state)};
}

// The four panels inside the root area, laid out from the display size: the header across
// the top, the status bar across the bottom, the column panel (420 points wide) on the left
// between them and the central area in the rest.
void draw_layout(const DesktopApp& app, BoundInputs inputs, UserActions& actions, DrawState& state);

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
