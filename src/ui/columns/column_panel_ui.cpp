#include "ui/columns/column_panel_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/text_ui.h"
#include "ui/charts/tool_icons.h"
#include "ui/columns/column_properties_table_ui.h"
#include "ui/columns/column_rules.h"

namespace morrowtide {
namespace {

constexpr FontSpec kButtonLabelFont{FontFamily::Proportional, 12.5f};
constexpr FontSpec kSearchFont{FontFamily::Proportional, 14.0f};
constexpr float kSearchHeight = 30.0f;

// Toolbar button colours.
constexpr ImU32 kPlainFill = rgb(255, 255, 255);
constexpr ImU32 kActiveFill = rgb(224, 242, 254);
constexpr ImU32 kHoverFill = rgb(241, 245, 249);
constexpr ImU32 kPlainBorder = rgb(203, 213, 225);
constexpr ImU32 kHoverBorder = rgb(148, 163, 184);
constexpr ImU32 kActiveBorder = rgb(2, 132, 199);
constexpr ImU32 kPlainIcon = rgb(71, 85, 105);
constexpr ImU32 kActiveLabel = rgb(3, 105, 161);

constexpr ImU32 kCardFill = rgb(254, 242, 242);
constexpr ImU32 kWarningFill = rgb(254, 243, 199);

ImVec2 add(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 sub(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x - b.x, a.y - b.y);
}

// Space before the next item, on top of the item spacing.
void space(float points) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(points));
}

// The column widths of the tables, kept per table for the life of the process.
ColumnWidthStore& column_width_store() {
  static ColumnWidthStore store;
  return store;
}

// A rectangle's outline `stroke` pixels wide lying inside its edge. ImGui strokes the path
// half a pixel inside the edge.
void inner_outline(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 colour, float rounding,
                   float stroke) {
  const float inset = stroke / 2 - 0.5f;
  list.AddRect(add(min, ImVec2(inset, inset)), sub(max, ImVec2(inset, inset)), colour, rounding, 0,
               stroke);
}

// Paints one of the toolbar icons centred in `box` (pixels).
void paint_icon(ImDrawList& list, ToolIcon icon, const ImRect& box, ImU32 colour) {
  const float scale = pt(1.0f);
  const RectF points_box{{box.Min.x / scale, box.Min.y / scale},
                         {box.Max.x / scale, box.Max.y / scale}};
  const float stroke = pt(kIconStrokeWidth);
  for (const IconShape& shape : tool_icon_shapes(icon, points_box)) {
    std::vector<ImVec2> points;
    for (const PointF& p : shape.points) points.emplace_back(p.x * scale, p.y * scale);
    switch (shape.kind) {
      case IconShape::Kind::Polyline:
        list.AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, stroke);
        break;
      case IconShape::Kind::Circle:
        list.AddCircle(points[0], shape.radius * scale, colour, 0, stroke);
        break;
      case IconShape::Kind::Rect:
        inner_outline(list, points[0], points[1], colour, pt(1.0f), stroke);
        break;
      case IconShape::Kind::FilledRect:
        list.AddRectFilled(points[0], points[1], colour);
        break;
    }
  }
}

// The chart toolbar's labelled button: icon and label in a framed (W + 35) x 30 point button.
// Drawn here until the chart toolbar's own is shared.
bool toolbar_toggle_button(bool active, ToolIcon icon, const char* label,
                           std::string_view tooltip) {
  const ImVec2 label_size = text_size(label, kButtonLabelFont);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(label, ImVec2(label_size.x + pt(35), pt(30)));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, active ? kActiveFill : (hovered ? kHoverFill : kPlainFill), pt(4));
  inner_outline(*list, min, max, active ? kActiveBorder : (hovered ? kHoverBorder : kPlainBorder),
                pt(4), pt(1));
  const float centre_y = (min.y + max.y) / 2;
  paint_icon(*list, icon, ImRect(min.x + pt(8), centre_y - pt(7), min.x + pt(22), centre_y + pt(7)),
             active ? kActiveBorder : kPlainIcon);
  paint_text(*list, ImVec2(min.x + pt(27), centre_y - label_size.y / 2), label, kButtonLabelFont,
             active ? kActiveLabel : palette::kPrimaryText);
  if (hovered) {
    ImGui::BeginTooltip();
    text(tooltip, TextStyle::Body, palette::kPrimaryText);
    ImGui::EndTooltip();
  }
  return clicked;
}

// A framed block: `body` drawn inside the margins, its text wrapped at the inner margin, and
// the fill and a 1-point stroke behind it.
struct FrameLook {
  ImU32 fill;
  ImU32 stroke;
  float rounding;
  ImVec2 margin;  // points
};

template <class Body>
void framed(const FrameLook& look, Body&& body) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 margin = pt(look.margin);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawListSplitter splitter;  // its own, so that a caller may split the list too
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  ImGui::SetCursorScreenPos(add(start, margin));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - margin.x);
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 end = add(ImGui::GetItemRectMax(), margin);
  splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(start, end, look.fill, pt(look.rounding));
  inner_outline(*list, start, end, look.stroke, pt(look.rounding), pt(1));
  splitter.Merge(list);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(sub(end, start));
}

void error_card(const std::string& status_text) {
  framed({kCardFill, palette::kError, 6.0f, ImVec2(8, 8)}, [&] {
    text("Could not load data", TextStyle::Body, palette::kError);
    space(4);
    text(status_text, TextStyle::Small, palette::kPrimaryText);
  });
}

void time_axis_warning() {
  framed({kWarningFill, palette::kBusy, 4.0f, ImVec2(8, 6)}, [] {
    text("\u26A0\uFE0F Time axis change pending \u2014 click Load to apply.", TextStyle::Small,
         palette::kBusy);
  });
}

// The search box over `column_search`. The hint's magnifier lies outside the glyphs ImGui can
// bake, so the hint leaves room for it and it is painted as the zoom icon.
void search_box(DesktopApp& app) {
  FontScope font(kSearchFont);
  const float font_height = ImGui::GetFontSize();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(pt(8), std::max(pt(4), (pt(kSearchHeight) - font_height) / 2.0f)));
  const float space_width = std::max(ImGui::CalcTextSize(" ").x, 1.0f);
  const auto spaces = static_cast<size_t>(std::ceil((font_height + space_width) / space_width));
  const std::string hint = std::string(spaces, ' ') + "Search columns...";
  note_text(app.column_search);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputTextWithHint("##column-search", hint.c_str(), &app.column_search);
  ImGui::PopStyleVar();
  note_text(app.column_search);
  if (app.column_search.empty()) {
    const float left = ImGui::GetItemRectMin().x + pt(8);
    const float centre_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
    paint_icon(
        *ImGui::GetWindowDrawList(), ToolIcon::ZoomXY,
        ImRect(left, centre_y - font_height / 2, left + font_height, centre_y + font_height / 2),
        ImGui::GetColorU32(ImGuiCol_TextDisabled));
  }
}

// The widths for the table (the Column widened to fill the panel), the table in its
// horizontal scroll area, and whether "Load" was clicked.
bool columns_table(DesktopApp& app) {
  const float available = ImGui::GetContentRegionAvail().x / pt(1.0f);
  ColumnTableWidths table;
  table.specs = column_table_specs(available);
  table.table_id = ImGui::GetID("column-properties-table");
  ColumnWidthStore& store = column_width_store();
  table.widths = fill_panel_width(store.widths(table.table_id, table.specs), available);
  const std::map<std::string, uint64_t> ordinals = series_ordinals(app);
  bool load_clicked = false;
  ImGui::BeginChild("column-properties-horizontal", ImVec2(0, 0), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  column_properties_table(app, table, store, ordinals, load_clicked);
  ImGui::EndChild();
  return load_clicked;
}

}  // namespace

void draw_columns_panel(DesktopApp& app) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(origin, add(origin, ImGui::GetContentRegionAvail()), true);
  space(4);
  text("DATA SOURCE", TextStyle::Small, palette::kSecondaryText);
  space(6);
  if (toolbar_toggle_button(false, ToolIcon::OpenFolder, "Open CSV",
                            "Open local CSV file / Cmd+O")) {
    app.open_sources();
  }
  if (app.status == DatasetStatus::Failed) {
    space(8);
    error_card(app.status_text);
  }
  space(10);
  if (app.columns.empty()) {
    text_wrapped("Column configuration appears after opening or selecting a CSV.",
                 text_style_font(TextStyle::Body), palette::kSecondaryText);
  } else {
    if (time_axis_change_pending(app)) {
      time_axis_warning();
      space(8);
    }
    search_box(app);
    space(8);
    if (columns_table(app)) app.run_load_action();
  }
  ImGui::PopClipRect();
}

}  // namespace morrowtide
