#include "platform/gui/look.h"

namespace morrowtide {

namespace {

ImVec4 colour(int r, int g, int b, float alpha = 1.0f) {
  return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f, alpha);
}

}  // namespace

ImGuiStyle light_style_points() {
  ImGuiStyle style;  // ImGui's default sizes, in points
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;

  // Fills of panels, windows and striped rows.
  c[ImGuiCol_WindowBg] = colour(255, 255, 255);
  c[ImGuiCol_PopupBg] = colour(255, 255, 255);
  c[ImGuiCol_TableRowBgAlt] = colour(255, 255, 255);
  // Backgrounds of text fields and the other framed widgets, and of scroll bars.
  c[ImGuiCol_FrameBg] = colour(244, 246, 248);
  c[ImGuiCol_ScrollbarBg] = colour(244, 246, 248);
  c[ImGuiCol_FrameBgHovered] = colour(226, 232, 240);
  c[ImGuiCol_FrameBgActive] = colour(186, 230, 253);
  // Selected text, and selected items (menu entries, list rows). ImGui keeps the normal
  // text colour on a selected item, so the item fill is the selection colour made light.
  c[ImGuiCol_TextSelectedBg] = colour(14, 165, 233);
  c[ImGuiCol_Header] = colour(14, 165, 233, 0.3f);
  // Normal text.
  c[ImGuiCol_Text] = colour(100, 116, 139);
  // Strokes: ImGui has one border colour for every frame, whatever its state; the hovered
  // and active strokes go to the handles that change colour with the pointer.
  c[ImGuiCol_Border] = colour(148, 163, 184);
  c[ImGuiCol_SeparatorHovered] = colour(14, 165, 233);
  c[ImGuiCol_ResizeGripHovered] = colour(14, 165, 233);
  c[ImGuiCol_SeparatorActive] = colour(3, 105, 161);
  c[ImGuiCol_ResizeGripActive] = colour(3, 105, 161);

  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  style.FramePadding = ImVec2(10.0f, 5.0f);
  return style;
}

}  // namespace morrowtide
