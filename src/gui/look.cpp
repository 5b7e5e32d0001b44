#include "gui/look.h"

#include "gui/palette.h"

namespace morrowtide {

namespace {

ImVec4 colour(Rgba rgba, float alpha = 1.0f) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(rgba);
  c.w = alpha;
  return c;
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
  // Backgrounds of text fields and the other framed widgets, and of scroll bars.
  c[ImGuiCol_FrameBg] = colour(palette::kCentralBackground);
  c[ImGuiCol_ScrollbarBg] = colour(palette::kCentralBackground);
  c[ImGuiCol_FrameBgHovered] = colour(palette::kBorder);
  c[ImGuiCol_FrameBgActive] = colour(palette::kSkyPale);
  // Selected text, and selected items (menu entries, list rows). ImGui keeps the normal
  // text colour on a selected item, so the item fill is the selection colour made light.
  c[ImGuiCol_TextSelectedBg] = colour(palette::kAccent);
  c[ImGuiCol_Header] = colour(palette::kAccent, 0.3f);
  // Normal text.
  c[ImGuiCol_Text] = colour(palette::kSecondaryText);
  // Strokes: ImGui has one border colour for every frame, whatever its state; the hovered
  // and active strokes go to the handles that change colour with the pointer.
  c[ImGuiCol_Border] = colour(palette::kSlate);
  c[ImGuiCol_SeparatorHovered] = colour(palette::kAccent);
  c[ImGuiCol_ResizeGripHovered] = colour(palette::kAccent);
  c[ImGuiCol_SeparatorActive] = colour(palette::kSkyDeep);
  c[ImGuiCol_ResizeGripActive] = colour(palette::kSkyDeep);

  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  style.FramePadding = ImVec2(10.0f, 5.0f);
  return style;
}

}  // namespace morrowtide
