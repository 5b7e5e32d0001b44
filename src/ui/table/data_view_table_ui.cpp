/*
 * Draws the Data View's table: a fixed header with column grips above a body that scrolls by its
 * own 64-bit offset, not by ImGui's window scrolling. `data_view_table` lets the grips change the
 * widths, derives the column offsets and hands these to the header and the rows, so both line up
 * within the frame. The body settles the offset from the wheel and then the scroll bar, and builds
 * only the rows in sight. Results go back through the `DataViewTable`: the new offset, the clicked
 * row and the pages used.
 */
#include "ui/table/data_view_table_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gui/column_widths_ui.h"
#include "gui/palette.h"
#include "gui/table_cells_ui.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

constexpr float kRowPoints = static_cast<float>(kTableRowHeight);
constexpr ImU32 kSelectedFill = palette::kSkyLight;
constexpr ImU32 kHoveredFill = palette::kBorder;
constexpr FontSpec kCellFont{FontFamily::Proportional, 13.5f};

// A row's strip of its height across the table, filled and taking clicks.
struct RowStrip {
  ImRect rect;
  bool hovered = false;
  bool clicked = false;
};

// Lays out and fills the strip of the row at `offset` of the range, whose identity comes from
// the offset, all 64 bits of it; nothing when it lies out of sight.
std::optional<RowStrip> row_strip(ImVec2 at, const std::vector<float>& offsets, uint64_t offset,
                                  ImU32 base_fill, bool selected) {
  RowStrip strip{ImRect(at, ImVec2(at.x + pt(offsets.back()), at.y + pt(kRowPoints)))};
  // The seed is the top of the ID stack, so a row must be drawn inside the "table-row" scope,
  // which keeps its ID apart from other items.
  const ImGuiID id = ImHashData(&offset, sizeof offset, ImGui::GetCurrentWindow()->IDStack.back());
  // The strip is added without moving the layout cursor: the body has already reserved its whole
  // area, and each row's place is computed from the offset.
  if (!ImGui::ItemAdd(strip.rect, id)) return std::nullopt;
  bool held = false;
  strip.clicked = ImGui::ButtonBehavior(strip.rect, id, &strip.hovered, &held);
  // The selected fill wins over the hover fill, so the selection stays visible under the pointer.
  ImGui::GetWindowDrawList()->AddRectFilled(strip.rect.Min, strip.rect.Max,
                                            strip.hovered && !selected ? kHoveredFill : base_fill);
  return strip;
}

void table_header(const DataViewTable& table, const std::vector<float>& offsets,
                  const std::vector<bool>& resizing) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImVec2 size(pt(offsets.back()), pt(kTableHeaderHeight));
  ImGui::Dummy(size);
  const ImRect rect(top, ImVec2(top.x + size.x, top.y + size.y));
  ImDrawList& list = *ImGui::GetWindowDrawList();
  list.AddRectFilled(rect.Min, rect.Max, palette::kHeaderFill);
  const bool pointer_over = ImGui::IsWindowHovered();
  // `offsets` holds one entry more than there are columns. Column 0 is the row number, so column j
  // shows field j - 1.
  for (size_t j = 0; j + 1 < offsets.size(); ++j) {
    const std::string_view caption =
        j == 0 ? std::string_view("Row")
               : (j - 1 < table.columns.size() ? std::string_view(table.columns[j - 1].name) : "");
    paint_cell_text(list, table_cell_rect(top.x, offsets, j, rect.Min.y, rect.Max.y), caption,
                    kCellFont, palette::kPrimaryText, pointer_over);
  }
  // Lines and highlights come after the captions so that they lie on top of the fill and text.
  paint_grid_lines(list, rect, offsets, true);
  paint_resize_highlights(list, top, size.y, *table.widths, resizing);
}

void table_rows_body(DataViewTable& table, const std::vector<float>& offsets) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The body is never higher than its rows: 3 rows take 78 points even when 300 are free. A panel
  // lower than the header gives 0.
  const double view = std::clamp<double>(table.available_height_points - kTableHeaderHeight, 0.0,
                                         static_cast<double>(table.total_rows) * kTableRowHeight);
  // `shown` keeps the offset the frame began with, so that the end of the input handling can tell
  // whether the user moved it.
  const int64_t shown = clamp_scroll_offset(table.scroll_points, table.total_rows, view);
  int64_t offset = shown;
  const bool scrolls = max_scroll_offset(table.total_rows, view) > 0;
  const float bar_width = scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The bar's width is added to the columns' width, so with the table scrolled fully sideways the
  // bar does not cover the last column.
  const ImVec2 size(pt(offsets.back()) + bar_width, pt(static_cast<float>(view)));
  ImGui::Dummy(size);
  const ImRect rect(top, ImVec2(top.x + size.x, top.y + size.y));

  const ImGuiIO& io = ImGui::GetIO();
  // With Ctrl or Shift held the wheel is left to other uses, such as ImGui's sideways scrolling
  // with Shift.
  if (io.MouseWheel != 0.0f && !io.KeyCtrl && !io.KeyShift && ImGui::IsWindowHovered() &&
      ImGui::IsMouseHoveringRect(rect.Min, rect.Max)) {
    offset = wheel_scroll_offset(offset, io.MouseWheel, table.total_rows, view);
  }
  float rows_right = rect.Max.x;
  if (scrolls) {
    // The bar stays in sight when the table is wider than its horizontal scroll area.
    const float bar_right =
        std::max(std::min(rect.Max.x, window->ClipRect.Max.x), rect.Min.x + bar_width);
    // For a table from 0 to 900 pixels clipped at 600, a bar of 14 covers 586 to 600 and the rows
    // end at 586.
    const ImRect bar(bar_right - bar_width, rect.Min.y, bar_right, rect.Max.y);
    ImS64 reported = offset;
    ImGui::ScrollbarEx(bar, ImGui::GetID("table-data-vertical"), ImGuiAxis_Y, &reported,
                       static_cast<ImS64>(std::floor(view)),
                       static_cast<ImS64>(table.total_rows) * kTableRowHeight,
                       ImDrawFlags_RoundCornersNone);
    // Only a changed value goes through the end rule. Applied to an untouched bar, it could make
    // an offset just short of the end jump to the end.
    if (reported != offset) offset = scrollbar_scroll_offset(reported, table.total_rows, view);
    rows_right = bar.Min.x;
  }
  if (offset != shown) table.scrolled_to = offset;
  // The first and last rows are often only partly in view; the clip keeps them off the header, and
  // all rows off the scroll bar, for both painting and the pointer.
  ImGui::PushClipRect(rect.Min, ImVec2(rows_right, rect.Max.y), true);
  data_view_rows(table, offsets, BodyPlacement{top, offset},
                 visible_rows(offset, view, table.total_rows));
  ImGui::PopClipRect();
}

}  // namespace

void data_view_table(DataViewTable& table) {
  // Without widths there are no column offsets, and the code below reads the last one.
  if (ImGui::GetCurrentWindow()->SkipItems || table.widths == nullptr || table.widths->empty()) {
    return;
  }
  std::vector<bool>& resizing = *table.grips;
  std::vector<float>& offsets = *table.offsets;
  ImGui::PushOverrideID(table.id);
  // Header and body are separate layout items, so any vertical spacing would open a gap between
  // them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  // The grips come before the offsets are summed, so a drag shows in this same frame.
  column_resize_grips(table.id, ImGui::GetCursorScreenPos(), pt(kTableHeaderHeight), *table.widths,
                      *table.specs, resizing);
  column_offsets(*table.widths, offsets);
  table_header(table, offsets, resizing);
  table_rows_body(table, offsets);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void data_view_rows(DataViewTable& table, const std::vector<float>& offsets,
                    BodyPlacement placement, RowSpan rows) {
  ImGui::PushID("table-row");
  for (uint64_t r = rows.first; r < rows.end; ++r) {
    // This also records the row's page, so a row drawn as a placeholder still gets its page
    // requested.
    const TableRow* row = use_row(*table.pages, r, *table.use);
    // Rows of the span lie within a few hundred points of the offset, so the difference is
    // small and exact.
    const int64_t y = static_cast<int64_t>(r) * kTableRowHeight - placement.offset_points;
    // At offset 100, row 3 has y = 78 - 100 = -22: it starts 22 points above the body and is cut
    // by the clip.
    const ImVec2 at(placement.top.x, placement.top.y + pt(static_cast<float>(y)));
    // The stripe follows the row's own number, so it moves with the row while scrolling.
    const ImU32 base = r % 2 == 0 ? palette::kPanelFill : palette::kAlternateRow;
    if (row == nullptr) {
      // The result is dropped: a row whose data has not arrived cannot be selected.
      data_view_placeholder_row(at, offsets, base, false, r);
      continue;
    }
    const bool selected = table.selected_row == r;
    if (data_view_row(at, offsets, selected ? kSelectedFill : base, selected, r, *row)) {
      // The strip was filled before the click was known, so this row takes the selected fill in
      // the next frame.
      table.selected_row = r;
    }
  }
  ImGui::PopID();
}

bool data_view_row(ImVec2 at, const std::vector<float>& offsets, ImU32 base_fill, bool selected,
                   uint64_t offset, const TableRow& row) {
  const std::optional<RowStrip> strip = row_strip(at, offsets, offset, base_fill, selected);
  if (!strip) return false;
  const ImRect& rect = strip->rect;
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  // A 64-bit integer needs at most 20 characters, so the conversion always fits. It writes no
  // terminating zero, hence the view with a length.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, row.row_index).ptr;
  const std::string_view index(digits, static_cast<size_t>(written - digits));
  paint_cell_label(list, table_cell_rect(at.x, offsets, 0, rect.Min.y, rect.Max.y), index,
                   kCellFont, colour, selected, strip->hovered);
  // Stops at the shorter of columns and values: a row with two values in a table of three data
  // columns leaves the last cell blank.
  for (size_t j = 1; j + 1 < offsets.size() && j - 1 < row.values.size(); ++j) {
    paint_cell_text(list, table_cell_rect(at.x, offsets, j, rect.Min.y, rect.Max.y),
                    row.values[j - 1], kCellFont, colour, strip->hovered);
  }
  paint_grid_lines(list, rect, offsets, false);
  return strip->clicked;
}

bool data_view_placeholder_row(ImVec2 at, const std::vector<float>& offsets, ImU32 base_fill,
                               bool selected, uint64_t offset) {
  const std::optional<RowStrip> strip = row_strip(at, offsets, offset, base_fill, selected);
  if (!strip) return false;
  ImDrawList& list = *ImGui::GetWindowDrawList();
  // Only the row-number cell carries text; the grid still spans all columns, so the table keeps
  // its shape while pages load.
  paint_cell_text(list, table_cell_rect(at.x, offsets, 0, strip->rect.Min.y, strip->rect.Max.y),
                  "Loading", kCellFont, palette::kSecondaryText, strip->hovered);
  paint_grid_lines(list, strip->rect, offsets, false);
  return strip->clicked;
}

}  // namespace morrowtide
