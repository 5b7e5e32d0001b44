#pragma once

#include <string>

#include "app/desktop/desktop_app.h"
#include "ui/draw_state.h"

namespace morrowtide {

// The column panel, drawn into the current ImGui window once per frame: "Open CSV", the error
// card, the search box over `column_search`, the column table with the time axis, the ticks
// and "Load". The clicks are noted in `actions`; the table's widths are the window's, in
// `state`.
void draw_columns_panel(const DesktopApp& app, std::string& column_search, UserActions& actions,
                        DrawState& state);

}  // namespace morrowtide
