#include "gui/look.h"

namespace morrowtide {

namespace {

ImVec4 colour(ImU32 rgba) {
  return ImGui::ColorConvertU32ToFloat4(rgba);
}

// The fills of one family of ImGui colours (at rest, hovered, pressed) from the states.
void map_fills(ImVec4* c, ImGuiCol rest, ImGuiCol hovered, ImGuiCol active) {
  c[rest] = colour(widget_look(WidgetState::Inactive).fill);
  c[hovered] = colour(widget_look(WidgetState::Hovered).fill);
  c[active] = colour(widget_look(WidgetState::Active).fill);
}

}  // namespace

ImGuiStyle light_style_points() {
  ImGuiStyle style;  // ImGui's default sizes, in points
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;

  // Fills of panels, windows and striped rows.
  c[ImGuiCol_WindowBg] = colour(palette::kPanelFill);
  c[ImGuiCol_PopupBg] = colour(palette::kPanelFill);
  c[ImGuiCol_TableRowBgAlt] = colour(palette::kPanelFill);
  c[ImGuiCol_TableHeaderBg] = colour(palette::kHeaderFill);
  c[ImGuiCol_ScrollbarBg] = colour(kTextFieldFill);
  // Widgets: buttons (and a combo box's arrow), framed fields, tick boxes and combo boxes.
  map_fills(c, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive);
  map_fills(c, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive);
  // Selectables and menu entries: ImGui fills a selected item with the header colour and a
  // hovered or pressed one with the others. Selected items keep their fill under the pointer
  // and are written in the selected text colour (selectable_text in text_ui.h).
  c[ImGuiCol_Header] = colour(widget_look(WidgetState::Selected).fill);
  c[ImGuiCol_HeaderHovered] = colour(widget_look(WidgetState::Hovered).fill);
  c[ImGuiCol_HeaderActive] = colour(widget_look(WidgetState::Active).fill);
  c[ImGuiCol_TextSelectedBg] = colour(widget_look(WidgetState::Selected).fill);
  // Normal text.
  c[ImGuiCol_Text] = colour(widget_look(WidgetState::Inactive).text);
  // Strokes: ImGui's one border colour is the stroke at rest (windows, popups and frames);
  // the hovered and active strokes go to the handles that change colour with the pointer.
  c[ImGuiCol_Border] = colour(widget_look(WidgetState::Inactive).stroke);
  c[ImGuiCol_SeparatorHovered] = colour(widget_look(WidgetState::Hovered).stroke);
  c[ImGuiCol_ResizeGripHovered] = colour(widget_look(WidgetState::Hovered).stroke);
  c[ImGuiCol_SeparatorActive] = colour(widget_look(WidgetState::Active).stroke);
  c[ImGuiCol_ResizeGripActive] = colour(widget_look(WidgetState::Active).stroke);

  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  style.FramePadding = ImVec2(10.0f, 5.0f);
  return style;
}

}  // namespace morrowtide
