#pragma once

#include "app/desktop/desktop_app.h"
#include "app/desktop/view_records.h"

namespace morrowtide {

// A region `width_pixels` wide at the current context's display scale.
ViewRegion region_of_width(float width_pixels);

// The chart toolbar row from the cursor to `right` (screen pixels): the zoom and pan tools,
// the viewport history, the full extent, and the view options at the right end. The clicks
// are noted in `actions`; the frame shows the state it began with.
void chart_toolbar(const DesktopApp& app, UserActions& actions, float right);

// The view options laid out to end at `right` (screen pixels), after the items already on the
// row: the "Vertical"/"Grid" switch, a separator and the "Data View" toggle.
void view_toolbar(const DesktopApp& app, UserActions& actions, float right);

}  // namespace morrowtide
