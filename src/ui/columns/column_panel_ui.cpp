#include "ui/columns/column_panel_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/paint_ui.h"
#include "gui/text_ui.h"
#include "gui/tool_icons.h"
#include "gui/toolbar_ui.h"
#include "platform/saturating.h"
#include "ui/columns/column_properties_table_ui.h"
#include "ui/columns/column_rules.h"

namespace morrowtide {
namespace {

constexpr FontSpec kSearchFont{FontFamily::Proportional, 14.0f};
constexpr float kSearchHeight = 30.0f;

constexpr ImU32 kCardFill = palette::kErrorFill;
constexpr ImU32 kWarningFill = palette::kWarningFill;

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
  add_inner_border(*list, ImRect(start, end), look.stroke, pt(look.rounding), pt(1));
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
void search_box(std::string& column_search, std::string& hint) {
  FontScope font(kSearchFont);
  const float font_height = ImGui::GetFontSize();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(pt(8), std::max(pt(4), (pt(kSearchHeight) - font_height) / 2.0f)));
  const float space_width = std::max(ImGui::CalcTextSize(" ").x, 1.0f);
  const auto spaces = saturating_cast<size_t>(std::ceil((font_height + space_width) / space_width));
  hint.assign(spaces, ' ');
  hint.append("Search columns...");
  note_text(column_search);
  ImGui::SetNextItemWidth(-FLT_MIN);
  text_field("##column-search", hint.c_str(), column_search);
  ImGui::PopStyleVar();
  note_text(column_search);
  if (column_search.empty()) {
    const float left = ImGui::GetItemRectMin().x + pt(8);
    const float centre_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
    paint_tool_icon(
        *ImGui::GetWindowDrawList(),
        ImRect(left, centre_y - font_height / 2, left + font_height, centre_y + font_height / 2),
        ToolIcon::ZoomXY, ImGui::GetColorU32(ImGuiCol_TextDisabled));
  }
}

// The widths for the table (the Column widened to fill the panel) and the table in its
// horizontal scroll area.
void columns_table(const DesktopApp& app, UserActions& actions, DrawState& state) {
  const float available = ImGui::GetContentRegionAvail().x / pt(1.0f);
  const std::array<ColumnWidthSpec, 3> specs = column_table_specs(available);
  const ImGuiID table_id = ImGui::GetID("column-properties-table");
  // The stored widths themselves: the panel's widening and the grips' drags stay in them.
  std::vector<float>& widths = state.column_widths.stored(table_id, specs);
  fill_panel_width(widths, available);
  ImGui::BeginChild("column-properties-horizontal", ImVec2(0, 0), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  column_properties_table(app, ColumnTableWidths{widths, specs, table_id}, actions, state.scratch);
  ImGui::EndChild();
}

}  // namespace

void draw_columns_panel(const DesktopApp& app, std::string& column_search, UserActions& actions,
                        DrawState& state) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(origin, add(origin, ImGui::GetContentRegionAvail()), true);
  space(4);
  text("DATA SOURCE", TextStyle::Small, palette::kSecondaryText);
  space(6);
  if (toolbar_toggle_button(false, ToolIcon::OpenFolder, "Open CSV", "Open local CSV file / Cmd+O")
          .clicked) {
    actions.open_csv = true;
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
    search_box(column_search, state.scratch.search_hint);
    space(8);
    columns_table(app, actions, state);
  }
  ImGui::PopClipRect();
}

}  // namespace morrowtide
