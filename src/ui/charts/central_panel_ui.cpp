#include "ui/charts/central_panel_ui.h"

namespace morrowtide {

void draw_central_panel(DesktopApp&) {}

}  // namespace morrowtide
