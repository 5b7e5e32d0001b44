#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <span>

#include "app/desktop/desktop_app.h"
#include "gui/column_widths.h"
#include "ui/draw_state.h"

namespace morrowtide {

// The widths of the table's Column, Type and Charts columns in points, with their limits and
// the identity they are stored under.
struct ColumnTableWidths {
  std::span<float> widths;  // the stored widths themselves, which the grips change in place
  std::span<const ColumnWidthSpec> specs;
  uint32_t table_id = 0;
};

// The table of the inspected columns, drawn at the cursor of the current window: the time-axis
// selector and "Load", the header with the all-series tick box and the column grips, then the
// rows of the columns that match the search text in a scroll area as tall as all of them, of
// which only those in sight are built. The grips change `table.widths`; the time axis, the
// ticks and "Load" are noted in `actions`.
void column_properties_table(const DesktopApp& app, const ColumnTableWidths& table,
                             UserActions& actions, FrameScratch& scratch);

// The combo box that chooses the time axis, filling `area`.
void time_axis_selector(const DesktopApp& app, const ImRect& area, UserActions& actions,
                        FrameScratch& scratch);
// "Load", filling `area`; enabled only for a time axis that is a time-axis candidate.
bool load_button(const DesktopApp& app, const ImRect& area);

// Where the table's columns are on screen, in pixels.
struct ColumnTableGeometry {
  float left = 0.0f;
  std::array<float, 4> offsets{};  // 0, then the running sums of the widths
  float width() const { return offsets.back(); }
};
// One row, for the column at index `index` of the column list, at the cursor; its number is
// the column's series ordinal.
void column_row_ui(const DesktopApp& app, size_t index, const ColumnTableGeometry& geometry,
                   UserActions& actions);

}  // namespace morrowtide
