#include "ui/table/data_view_panel_ui.h"

namespace morrowtide {

void draw_data_view_overlay(DesktopApp&, const ImVec2&, const ImVec2&) {}

}  // namespace morrowtide
