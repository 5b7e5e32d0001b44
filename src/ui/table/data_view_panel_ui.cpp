/*
 * Draws the Data View panel and turns what the user does in it into entries of `actions`, leaving
 * the application unchanged. The overlay works out the height limits, opens a window along the
 * bottom of the given rectangle and draws the contents into it from top to bottom. Below the range
 * row, the state of the range and its row count selects the table, the loading spinner or a
 * centred note. The table borrows its widths and buffers from the window's `DrawState`, so these
 * must outlive the frame's drawing. A drag of the grip is only noted and changes the height in a
 * later frame.
 */
#include "ui/table/data_view_panel_ui.h"

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "gui/look.h"
#include "gui/palette.h"
#include "gui/row_layout_ui.h"
#include "gui/surface_widgets_ui.h"
#include "gui/text_ui.h"
#include "ui/table/data_view_rules.h"
#include "ui/table/data_view_table_ui.h"
#include "ui/table/range_controls_ui.h"

namespace morrowtide {

namespace {

constexpr ImU32 kFrameBorder = palette::kGripGrey;
constexpr ImU32 kErrorLine = palette::kBusy;
constexpr FontSpec kHeadingFont{FontFamily::Proportional, 16.0f};
constexpr ColumnWidthSpec kRowColumn{88.0f, 64.0f, 150.0f};
constexpr ColumnWidthSpec kDataColumn{160.0f, 80.0f, 480.0f};
constexpr float kSpinnerRadiusPoints = 8.0f;
// About 30 repaints a second while the spinner is shown.
constexpr auto kSpinnerFrame = std::chrono::milliseconds(33);

// The width goes out in points, with the scale beside it for converting back to pixels.
ViewRegion current_region() {
  const float pixels_per_point = pt(1.0f);
  return ViewRegion{ImGui::GetContentRegionAvail().x / pixels_per_point, pixels_per_point};
}

// The strip on the panel's top edge; dragging it up makes the panel taller from the next
// frame on.
void data_view_grip(UserActions& actions) {
  // ImGui asserts that an invisible button has no zero side, so the width is at least one pixel
  // even in a panel with no room.
  ImGui::InvisibleButton("data-view-grip",
                         ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), pt(10.0f)));
  const ImRect strip(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  }
  const float dy = ImGui::GetIO().MouseDelta.y;
  // The grip fills in only the movement; the height change with its bounds must already be in
  // `actions`, which `draw_data_view` sees to before it calls this.
  if (ImGui::IsItemActive() && dy != 0.0f && actions.data_view_height) {
    actions.data_view_height->dy_points = dy / pt(1.0f);
  }
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImVec2 centre = strip.GetCenter();
  for (const float dx : {-6.0f, 0.0f, 6.0f}) {
    list.AddCircleFilled(ImVec2(centre.x + pt(dx), centre.y), pt(2.0f), palette::kAccent);
  }
}

// The cursor placed so that a block `size` pixels large is centred in the space left.
void centre_block(ImVec2 size) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A block larger than the space stays at the cursor instead of moving left or up. In 300 by 100
  // pixels, a block of 100 by 20 moves by 100 and 40.
  ImGui::SetCursorScreenPos(ImVec2(at.x + std::max((avail.x - size.x) * 0.5f, 0.0f),
                                   at.y + std::max((avail.y - size.y) * 0.5f, 0.0f)));
}

// A note wider than the panel goes on as many centred lines as it needs.
void centred_note(std::string_view note, ImU32 colour) {
  const FontSpec font = text_style_font(TextStyle::Body);
  const float width = ImGui::GetContentRegionAvail().x;
  const std::vector<std::string_view> lines = wrapped_lines(note, font, width);
  if (lines.size() == 1) {
    centre_block(text_size(note, font));
    text(note, font, colour);
    return;
  }
  // The block is as wide as the space, so it is moved down only; the lines are placed across the
  // width by `wrapped_text`.
  centre_block(ImVec2(width, static_cast<float>(lines.size()) * line_height(font)));
  wrapped_text(note, font, colour, true);
}

void loading_note(UserActions& actions) {
  constexpr std::string_view kNote = "Loading Data View page...";
  const FontSpec font = text_style_font(TextStyle::Body);
  const ImVec2 note = text_size(kNote, font);
  const float spinner = pt(2.0f * kSpinnerRadiusPoints);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  centre_block(ImVec2(spinner + gap + note.x, std::max(spinner, note.y)));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float middle = at.y + std::max(spinner, note.y) * 0.5f;
  // The angle comes from the clock at 4 radians a second, about 1.6 seconds a turn. The remainder
  // is taken in double before narrowing, so the motion stays smooth however long the program has
  // run.
  const float turn = static_cast<float>(std::fmod(ImGui::GetTime() * 4.0, 2.0 * std::numbers::pi));
  ImDrawList& list = *ImGui::GetWindowDrawList();
  // Three quarters of a circle. The radius is smaller by half the stroke's 2 points, which keeps
  // the outer edge inside the spinner's square.
  list.PathArcTo(ImVec2(at.x + spinner * 0.5f, middle), spinner * 0.5f - pt(1.0f), turn,
                 turn + 1.5f * std::numbers::pi_v<float>, 24);
  list.PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, pt(2.0f));
  ImGui::SetCursorScreenPos(ImVec2(at.x + spinner + gap, middle - note.y * 0.5f));
  text(kNote, font, ImGui::GetColorU32(ImGuiCol_Text));
  // The spinner needs new frames even when no input arrives, so each frame drawn asks for the
  // next.
  actions.repaint_within(kSpinnerFrame);
}

// The table over the page cache, which stays as it is while the frame is drawn; the pages it
// showed and a click on a row go to `actions`.
void table_body(const DesktopApp& app, UserActions& actions, DrawState& state) {
  std::vector<ColumnWidthSpec>& specs = state.scratch.data_view_specs;
  const std::span<const Field> columns =
      app.schema ? std::span<const Field>(app.schema->fields) : std::span<const Field>();
  // The list is cut to the "Row" column first because `resize` fills only new places; otherwise
  // entries from the last frame would be kept as they were. Three fields give four specs, and no
  // schema leaves just "Row".
  specs.assign(1, kRowColumn);
  specs.resize(columns.size() + 1, kDataColumn);
  DataViewTable table;
  // Taken outside the child window, so the ID under which the widths are stored does not depend on
  // the child's own ID.
  table.id = ImGui::GetID("data-view-table");
  table.specs = &specs;
  table.widths = &state.column_widths.stored(table.id, specs);
  table.grips = &state.scratch.data_view_grips;
  table.offsets = &state.scratch.data_view_offsets;
  table.columns = columns;
  table.pages = &app.table_pages;
  table.use = &actions.page_use;
  table.total_rows = app.data_view_total_rows.value_or(0);
  table.selected_row = app.data_view_selected_row;
  table.scroll_points = app.data_view_scroll_points;
  if (ImGui::BeginChild("table-data-horizontal", ImVec2(0.0f, 0.0f), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    // Measured inside the child, where the space taken by its horizontal scroll bar is already
    // left out.
    table.available_height_points = std::max(ImGui::GetContentRegionAvail().y / pt(1.0f), 0.0f);
    data_view_table(table);
  }
  // ImGui requires this call even when `BeginChild` returns false.
  ImGui::EndChild();
  // The table works on its own copy of the selection, so a difference means that a row was clicked
  // in this frame.
  if (table.selected_row != app.data_view_selected_row) actions.selected_row = table.selected_row;
  actions.table_scroll_points = table.scrolled_to;
}

void panel_body(const DesktopApp& app, UserActions& actions, DrawState& state) {
  switch (data_view_body(app)) {
    case DataViewBody::Table:
      table_body(app, actions, state);
      break;
    case DataViewBody::NoRows:
      centred_note("No rows in the submitted range.", palette::kSecondaryText);
      break;
    case DataViewBody::Loading:
      loading_note(actions);
      break;
    case DataViewBody::Hint:
      centred_note("Use Data View Range on a chart or enter a range and click Load Range.",
                   palette::kSecondaryText);
      break;
  }
}

}  // namespace

void draw_data_view_overlay(const DesktopApp& app, RangeInputs range, UserActions& actions,
                            DrawState& state, const ImVec2& rect_min, const ImVec2& rect_max) {
  const HeightBounds bounds = data_view_height_bounds((rect_max.y - rect_min.y) / pt(1.0f));
  // The stored height is kept within the bounds from this frame on, and drawn so at once.
  actions.data_view_height = UserActions::HeightChange{bounds, 0.0f};
  const float height = pt(dragged_panel_height(app.data_view_height_points, 0.0f, bounds));
  // A panel without a visible pixel is not opened, but its height bounds have been noted by then.
  if (height < 1.0f || rect_max.x - rect_min.x < 1.0f) return;
  // ImGui puts windows on whole pixels, rounding their position and size down; from a top on a
  // whole pixel the panel reaches as far down as the charts under it, which would otherwise
  // show below its edge.
  const float top = std::round(rect_max.y - height);
  ImGui::SetNextWindowPos(ImVec2(rect_min.x, top));
  // The height runs from the rounded top to the rectangle's bottom: with a bottom at 700 and a
  // height of 240.4, the top is 460 and the window 240 high.
  ImGui::SetNextWindowSize(ImVec2(rect_max.x - rect_min.x, rect_max.y - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(12.0f, 6.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, pt(1.0f));
  // ImGui enlarges a window to the style's minimum size, which would push a very low panel beyond
  // its rectangle.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kPanelFill);
  ImGui::PushStyleColor(ImGuiCol_Border, kFrameBorder);
  const bool open = ImGui::Begin(
      "table-data-overlay", nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
          ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
  // `Begin` has used the styles by now. They are popped before the contents are drawn, so that
  // child windows and popups do not inherit them; the counts must match the pushes above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  if (open) draw_data_view(app, range, actions, state, bounds);
  ImGui::End();
}

void draw_data_view(const DesktopApp& app, RangeInputs range, UserActions& actions,
                    DrawState& state, HeightBounds bounds) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(4.0f)));
  // An entry made by the overlay is kept; this one serves a caller that draws the contents into a
  // window of its own.
  if (!actions.data_view_height) actions.data_view_height = UserActions::HeightChange{bounds, 0.0f};
  data_view_grip(actions);
  data_view_heading(actions);
  // `status` may point into this buffer, so both must live until the range row is drawn.
  char status_buffer[40];
  const std::string_view status = data_view_range_status(app, status_buffer);
  // Declared outside the braces because they destroy `row` before the separator, and the result is
  // used after that.
  bool load = false;
  {
    // A panel narrower than the row lets it scroll sideways, so "Load Range" stays reachable.
    SideScrollRow row("range-row", ImGui::GetContentRegionAvail().x, pt(kMinInteractHeightPoints));
    load = range_controls(status, date_time_x(app), range);
  }
  // Measured after the row has ended, so it is the panel's width and not that of the scrolling
  // row.
  if (load) actions.load_range = current_region();
  ImGui::Separator();
  if (app.data_view_error) {
    text_wrapped(*app.data_view_error, text_style_font(TextStyle::Body), kErrorLine);
  }
  panel_body(app, actions, state);
  ImGui::PopStyleVar();
}

void data_view_heading(UserActions& actions) {
  const ImVec2 heading = text_size("Data View", kHeadingFont);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const float close_width = ImGui::CalcTextSize("Close").x + 2.0f * padding.x;
  // The button is at least as high as the common minimum for interaction, and the row as high as
  // the taller of heading and button.
  const float close_height =
      std::max(pt(kMinInteractHeightPoints), ImGui::GetFontSize() + 2.0f * padding.y);
  const float right =
      ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  RowLayout row = RowLayout::reserve(std::max(heading.y, close_height));
  row.place(heading);
  text("Data View", kHeadingFont, kStrongTextColour);
  row.place_right(ImVec2(close_width, close_height), right);
  if (button("Close")) actions.close_data_view = true;
}

}  // namespace morrowtide
