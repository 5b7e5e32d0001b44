/*
 * Draws the column table afresh in every ImGui frame: a strip with the time-axis combo box and
 * "Load", a header with the "Charts" tick box, and one row per column that matches the search. The
 * app state is only read; what the user does is noted in `actions`, so a tick or choice shows once
 * the caller has applied it. Widths arrive in points and become pixel offsets in a
 * ColumnTableGeometry, which the header and rows share so that their cells line up. The resize
 * grips run between strip and header, and the geometry is rebuilt after them. Strings and grip
 * flags live in the caller's scratch.
 */
#include "ui/columns/column_properties_table_ui.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/column_widths_ui.h"
#include "gui/text_ui.h"
#include "ui/columns/column_rules.h"

namespace morrowtide {
namespace {

// Layout, in points.
constexpr float kStripHeight = 36.0f;
constexpr float kStripInset = 3.0f;
constexpr float kLoadGap = 8.0f;
constexpr float kLoadWidth = 88.0f;
// The selector never gets narrower than this; in a narrow table it is "Load" that gives up width.
constexpr float kMinSelectorWidth = 120.0f;
constexpr float kStripSpace = 4.0f;
constexpr float kRowHeight = 26.0f;
constexpr float kCellInsetX = 8.0f;
constexpr float kCellInsetY = 2.0f;
constexpr float kLineWidth = 1.0f;
constexpr float kDotArea = 10.0f;
// Centred in the 10-point dot area, the dot spans 0.5 to 9.5 points, so it stays clear of the
// cell's clip edge.
constexpr float kDotRadius = 4.5f;
constexpr float kCellGap = 8.0f;      // between the pieces of one cell
constexpr float kTickPadding = 1.5f;  // frame padding of the tick boxes, above and below

constexpr ImU32 kGridLine = palette::kBorder;
constexpr ImU32 kHoveredRow = palette::kBorder;
constexpr ImU32 kEvenRow = palette::kPanelFill;
constexpr ImU32 kOddRow = palette::kAlternateRow;
constexpr ImU32 kLoadText = palette::kPanelFill;

constexpr FontSpec kCaptionFont{FontFamily::Proportional, 13.0f};
constexpr FontSpec kNameFont{FontFamily::Proportional, 13.5f};  // the body text style
constexpr FontSpec kSmallMono{FontFamily::Monospace, 11.0f};

// The cells are addressed by the fixed indices 0 to 2, and each reads the offset after its own, so
// the widths handed in must describe three columns.
constexpr size_t kTableColumns = 3;

ImVec2 offset(ImVec2 origin, float dx, float dy) {
  return ImVec2(origin.x + dx, origin.y + dy);
}

// The result is a snapshot: a later change to the widths does not reach it, so it has to be built
// again after a drag.
ColumnTableGeometry geometry_of(float left, std::span<const float> widths_points) {
  ColumnTableGeometry geometry{left};
  column_offsets(widths_points, geometry.offsets);
  for (float& x : geometry.offsets) x = pt(x);
  return geometry;
}

// The inside of column `column` between `top` and `bottom`: inset on both sides.
ImRect cell_rect(const ColumnTableGeometry& g, size_t column, float top, float bottom) {
  // With offsets 0 and 200, a 26-point row and one pixel per point, column 0 spans 8 to 192 across
  // and 2 to 24 down from the row's top.
  return ImRect(g.left + g.offsets[column] + pt(kCellInsetX), top + pt(kCellInsetY),
                g.left + g.offsets[column + 1] - pt(kCellInsetX), bottom - pt(kCellInsetY));
}

// Outside text on one line from `x`, centred vertically in the cell and cut at its edge.
// Returns where the text ends.
float cell_text(const ImRect& cell, float x, std::string_view s, FontSpec font, ImU32 colour) {
  // This clip affects painting only and is intersected with the current one, so text also stays
  // inside the scroll area.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 size = text_size(s, font);
  list->PushClipRect(cell.Min, cell.Max, true);
  paint_text(*list, ImVec2(x, cell.GetCenter().y - size.y / 2), s, font, colour);
  list->PopClipRect();
  // The full width counts even when the text was cut, so a following piece may start past the
  // cell's edge, where its own clip hides it.
  return x + size.x;
}

// A tick box without text at `x`, centred vertically in the cell and cut at its edge.
bool cell_tick_box(const ImRect& cell, float x, const char* label, bool& ticked) {
  // Unlike the draw list's clip in cell_text, ImGui's own also limits hit testing, so the hidden
  // part of a cut tick box takes no clicks.
  ImGui::PushClipRect(cell.Min, cell.Max, true);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, pt(kTickPadding)));
  // The frame height is the font size plus twice the vertical padding, so it must be read after
  // the padding is pushed; the 13-point header font gives 16 points.
  const float height = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(x, cell.GetCenter().y - height / 2));
  const bool changed = tick_box(label, ticked);
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
  return changed;
}

void fill_rect(float x0, float y0, float x1, float y1, ImU32 colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), colour);
}

// The 1-point grid lines of a header or row between `top` and `bottom`: its left and right
// edges, the inner column boundaries, and the given horizontal edges, all inside the edges.
void grid_lines(const ColumnTableGeometry& g, float top, float bottom, bool top_edge) {
  const float line = pt(kLineWidth);
  const float right = g.left + g.width();
  // Rows pass false, because the bottom line of the header or row above already serves as their
  // top edge; drawing both would double the line.
  if (top_edge) fill_rect(g.left, top, right, top + line, kGridLine);
  fill_rect(g.left, bottom - line, right, bottom, kGridLine);
  fill_rect(g.left, top, g.left + line, bottom, kGridLine);
  fill_rect(right - line, top, right, bottom, kGridLine);
  // Inner boundaries straddle their offset, half a line on each side. The outer edges are left out
  // of the loop, as they were drawn wholly inside the table.
  for (size_t k = 1; k < kTableColumns; ++k) {
    const float x = g.left + g.offsets[k];
    fill_rect(x - line / 2, top, x + line / 2, bottom, kGridLine);
  }
}

// The header row at the cursor; returns whether its "Charts" tick box was changed to `ticked`.
bool table_header(const ColumnTableGeometry& g, std::span<const float> widths,
                  const std::vector<bool>& grips, bool& ticked) {
  const float top = ImGui::GetCursorScreenPos().y;
  const float bottom = top + pt(kTableHeaderHeight);
  ImGui::Dummy(ImVec2(g.width(), bottom - top));
  // Painting and the tick box move the cursor about, so the place below the reserved header is
  // kept here and restored at the end.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  fill_rect(g.left, top, g.left + g.width(), bottom, palette::kHeaderFill);

  const ImRect column = cell_rect(g, 0, top, bottom);
  cell_text(column, column.Min.x, "Column", kCaptionFont, palette::kPrimaryText);
  const ImRect type = cell_rect(g, 1, top, bottom);
  cell_text(type, type.Min.x, "Type", kCaptionFont, palette::kPrimaryText);
  const ImRect charts = cell_rect(g, 2, top, bottom);
  ImGui::PushStyleColor(ImGuiCol_Text, palette::kPrimaryText);
  bool changed = false;
  {
    FontScope font(kCaptionFont);
    changed = cell_tick_box(charts, charts.Min.x, "Charts", ticked);
  }
  ImGui::PopStyleColor();

  grid_lines(g, top, bottom, true);
  // Painted last, so that the header fill and grid lines do not cover the highlights.
  paint_resize_highlights(*ImGui::GetWindowDrawList(), ImVec2(g.left, top), bottom - top, widths,
                          grips);
  ImGui::SetCursorScreenPos(after);
  return changed;
}

// The rows of the matching columns in a vertical scroll area as high as the rows or the
// panel's remaining height, whichever is less. Its content is as tall as all the rows; only
// the rows in sight are built, each in its place.
void table_rows(const DesktopApp& app, const ColumnTableGeometry& g, UserActions& actions) {
  const std::span<const size_t> matching = app.matching_columns();
  const float row = pt(kRowHeight);
  // At one pixel per point, 5 rows need 130 pixels and get just that; 40 rows need 1040, and with
  // 400 left the area is 400 high and scrolls.
  const float height =
      std::min(row * static_cast<float>(matching.size()), ImGui::GetContentRegionAvail().y);
  // ImGui reads a child size of zero or less as "fill the remaining space", so an empty list must
  // not reach BeginChild.
  if (matching.empty() || height <= 0.0f) return;
  ImGui::BeginChild("column-properties-vertical", ImVec2(g.width(), height), false);
  ColumnTableGeometry inner = g;
  // The offsets carry over unchanged, but the left edge is taken from the child's own cursor,
  // where its rows really start.
  inner.left = ImGui::GetCursorScreenPos().x;
  const float top = ImGui::GetCursorPosY();
  const RowRange rows = visible_row_range(ImGui::GetScrollY(), height, row, matching.size());
  ImGui::SetCursorPosY(top + row * static_cast<float>(rows.first));
  // Each row advances the cursor by exactly the row height, because the caller set the vertical
  // item spacing to zero; any spacing would make rows drift from their computed places.
  for (size_t r = rows.first; r < rows.end; ++r) column_row_ui(app, matching[r], inner, actions);
  // Moves past the rows that were not built and submits an empty item there, so that the scroll
  // range covers every matching row and not just the built ones.
  ImGui::SetCursorPosY(top + row * static_cast<float>(matching.size()));
  ImGui::Dummy(ImVec2(inner.width(), 0.0f));
  ImGui::EndChild();
}

// "#" and the series ordinal of an eligible column, "#" alone for any other; `digits` holds
// the text.
std::string_view ordinal_label(const DesktopApp& app, size_t index, std::array<char, 24>& digits) {
  // The 24 characters hold "#" and the 20 digits of the largest 64-bit unsigned number. The
  // returned view points into `digits`, which must outlive it.
  digits[0] = '#';
  size_t length = 1;
  if (is_eligible(app, index) && index < app.series_ordinals.size()) {
    const auto end =
        std::to_chars(digits.data() + 1, digits.data() + digits.size(), app.series_ordinals[index])
            .ptr;
    length = static_cast<size_t>(end - digits.data());
  }
  return std::string_view(digits.data(), length);
}

// The entries of the open time-axis list, of which only those in sight are built; the list
// is as wide as its widest name, measured when it opens.
void time_axis_list(const DesktopApp& app, size_t& choice) {
  // The width is kept in the list window's own storage, so that frames after the opening one need
  // not measure every name again.
  const ImGuiID widest_id = ImGui::GetID("widest-name");
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  if (ImGui::IsWindowAppearing()) {
    float widest = 0.0f;
    for (const ColumnDescriptor& column : app.columns) {
      widest = std::max(widest, text_size(column.name, kNameFont).x);
    }
    storage.SetFloat(widest_id, widest);
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<size_t>(app.columns.size(), INT32_MAX)));
  if (ImGui::IsWindowAppearing()) {
    const int selected = static_cast<int>(app.time_axis_column);
    // On opening, the selected entry is built even when out of sight, since SetItemDefaultFocus
    // below can only act on an entry that exists. The range has to be requested before the first
    // Step.
    clipper.ForceDisplayRangeByIndices(selected, selected + 1);
  }
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto index = static_cast<size_t>(i);
      const ColumnDescriptor& column = app.columns[index];
      ImGui::PushID(i);
      // Columns that cannot serve as time axis stay in the list, greyed out and not selectable.
      ImGui::BeginDisabled(!column.is_time_candidate);
      const bool selected = index == app.time_axis_column;
      if (selectable_text(column.name, kNameFont, selected)) choice = index;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::EndDisabled();
      ImGui::PopID();
    }
  }
  // The clipper builds only some of the names, so this empty item holds the width; without it the
  // list could change width while scrolling.
  ImGui::Dummy(ImVec2(storage.GetFloat(widest_id), 0.0f));
}

}  // namespace

void time_axis_selector(const DesktopApp& app, const ImRect& area, UserActions& actions,
                        FrameScratch& scratch) {
  // The column list must not be empty and `time_axis_column` must be a valid index, as both are
  // used unchecked.
  std::string& label = scratch.time_axis_label;
  std::string& storage = scratch.time_axis_drawable;
  time_axis_label(app.columns[app.time_axis_column].name, label);
  note_text(label);
  const std::string_view shown = drawable_text(label, storage);
  // The combo box needs a terminated C string, which a string_view does not promise. Comparing the
  // data pointers tells which of the two strings the view lies in, and that string's c_str() is
  // passed.
  const char* preview = shown.data() == storage.data() ? storage.c_str() : label.c_str();
  size_t choice = app.time_axis_column;

  ImGui::SetCursorScreenPos(area.Min);
  ImGui::SetNextItemWidth(area.GetWidth());
  // Padding makes the combo box as high as its area: the strip leaves 36 - 2 * 3 = 30 points, so a
  // 14-point font gets 8 above and below. It is popped before the list entries are drawn.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x,
                             std::max(0.0f, (area.GetHeight() - ImGui::GetFontSize()) / 2.0f)));
  const bool open = begin_combo("##time-axis-selector", preview);
  ImGui::PopStyleVar();
  if (open) {
    time_axis_list(app, choice);
    ImGui::EndCombo();
  }
  // Picking the current axis again notes nothing.
  if (choice != app.time_axis_column) actions.time_axis = choice;
}

bool load_button(const DesktopApp& app, const ImRect& area) {
  ImGui::SetCursorScreenPos(area.Min);
  ImGui::BeginDisabled(!load_enabled(app));
  // All three states share the accent colour, so the button keeps its look when hovered or
  // pressed.
  ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_Text, kLoadText);
  bool clicked = false;
  {
    FontScope font(text_style_font(TextStyle::Button));
    // The area is in pixels while `button` is given points, hence the division by the pixels in
    // one point.
    clicked = button("Load", ImVec2(area.GetWidth() / pt(1.0f), area.GetHeight() / pt(1.0f)));
  }
  ImGui::PopStyleColor(4);
  ImGui::EndDisabled();
  return clicked;
}

void column_row_ui(const DesktopApp& app, size_t index, const ColumnTableGeometry& g,
                   UserActions& actions) {
  ImGui::PushID("table-row");
  // The ID comes from the column's index, not its place among the matches, so a row keeps its
  // identity while the search narrows the list.
  ImGui::PushID(static_cast<int>(index));
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float top = top_left.y;
  const float bottom = top + pt(kRowHeight);
  // The row senses clicks everywhere; its tick box, drawn later, takes the clicks on itself.
  const bool clicked = ImGui::InvisibleButton(
      "##row", ImVec2(g.width(), bottom - top),
      ImGuiButtonFlags{ImGuiButtonFlags_MouseButtonLeft} | ImGuiButtonFlags_AllowItemOverlap);
  ImGui::SetItemAllowOverlap();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // Tested against the row's rectangle rather than the row button, so the highlight stays while
  // the mouse is over the tick box lying on it.
  const bool hovered = ImGui::IsWindowHovered() &&
                       ImGui::IsMouseHoveringRect(top_left, ImVec2(g.left + g.width(), bottom));

  // The shade follows the column's index, so a column keeps it during a search; if only columns 2
  // and 4 match, both are even and look alike.
  fill_rect(g.left, top, g.left + g.width(), bottom,
            hovered ? kHoveredRow : (index % 2 == 0 ? kEvenRow : kOddRow));
  grid_lines(g, top, bottom, false);

  const ColumnDescriptor& column = app.columns[index];
  const bool eligible = is_eligible(app, index);
  std::array<char, 24> digits;
  const std::string_view number = ordinal_label(app, index, digits);
  const ImRect name_cell = cell_rect(g, 0, top, bottom);
  const float name_x =
      cell_text(name_cell, name_cell.Min.x, number, kSmallMono, palette::kSecondaryText) +
      pt(kCellGap);
  cell_text(name_cell, name_x, column.name, kNameFont, palette::kPrimaryText);
  const ImRect type_cell = cell_rect(g, 1, top, bottom);
  cell_text(type_cell, type_cell.Min.x, column.type_label, kSmallMono, palette::kSecondaryText);

  // Ineligible columns get no dot or tick box, and a click on their row is ignored.
  if (eligible) {
    const ImRect charts = cell_rect(g, 2, top, bottom);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(charts.Min, charts.Max, true);
    list->AddCircleFilled(ImVec2(charts.Min.x + pt(kDotArea / 2), charts.GetCenter().y),
                          pt(kDotRadius), column.colour);
    list->PopClipRect();
    bool ticked = app.checked_series.contains(index);
    if (cell_tick_box(charts, charts.Min.x + pt(kDotArea + kCellGap), "##tick", ticked)) {
      // The tick box reports the state it was changed to. A click elsewhere on the row sends no
      // state, only the column; the else keeps one click from being noted twice.
      actions.series_ticks.push_back({index, ticked});
    } else if (clicked) {
      actions.series_ticks.push_back({index, std::nullopt});
    }
  }
  ImGui::SetCursorScreenPos(after);
  ImGui::PopID();
  ImGui::PopID();
}

void column_properties_table(const DesktopApp& app, const ColumnTableWidths& table,
                             UserActions& actions, FrameScratch& scratch) {
  // The selector strip: the combo box and "Load" side by side.
  ColumnTableGeometry g = geometry_of(ImGui::GetCursorScreenPos().x, table.widths);
  const float strip_top = ImGui::GetCursorScreenPos().y;
  const float strip_bottom = strip_top + pt(kStripHeight);
  ImGui::Dummy(ImVec2(g.width(), strip_bottom - strip_top));
  const ImVec2 after_strip = ImGui::GetCursorScreenPos();
  // In a 300-point table the selector is 300 - 96 = 204 wide and "Load" runs from 212 to 300, its
  // full 88. At 180 points the selector stops at 120 and "Load" gets 128 to 180.
  const float selector_right =
      g.left + std::max(g.width() - pt(kLoadWidth + kLoadGap), pt(kMinSelectorWidth));
  time_axis_selector(
      app,
      ImRect(g.left, strip_top + pt(kStripInset), selector_right, strip_bottom - pt(kStripInset)),
      actions, scratch);
  if (load_button(app, ImRect(selector_right + pt(kLoadGap), strip_top + pt(kStripInset),
                              g.left + g.width(), strip_bottom - pt(kStripInset)))) {
    actions.load = true;
  }
  ImGui::SetCursorScreenPos(offset(after_strip, 0.0f, pt(kStripSpace)));

  // From here the header and the rows touch.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  bool all_ticked = app.all_series_ticked;
  std::vector<bool>& grips = scratch.column_grips;
  // The grips come before the header because a drag changes the widths in place and the header
  // paints the highlights from `grips`.
  column_resize_grips(table.table_id, ImGui::GetCursorScreenPos(), pt(kTableHeaderHeight),
                      table.widths, table.specs, grips);
  // Rebuilt from the widths after any drag, so that header and rows follow the mouse in this same
  // frame; the strip above still used the earlier widths.
  g = geometry_of(g.left, table.widths);
  const bool header_changed = table_header(g, table.widths, grips, all_ticked);
  if (header_changed) actions.all_series = all_ticked;
  table_rows(app, g, actions);
  ImGui::PopStyleVar();
}

}  // namespace morrowtide
