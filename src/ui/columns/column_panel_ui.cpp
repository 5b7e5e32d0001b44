#include "ui/columns/column_panel_ui.h"

namespace morrowtide {

void draw_columns_panel(DesktopApp&) {}

}  // namespace morrowtide
