#include "gui/look.h"

#include <gtest/gtest.h>

#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

ImU32 packed(const ImVec4& colour) {
  return ImGui::ColorConvertFloat4ToU32(colour);
}

TEST(Look, MapsTheInterfaceColoursOntoImGuisLightStyle) {
  testing::ImGuiHeadless gui;  // colour conversion needs a context
  const ImGuiStyle style = light_style_points();
  struct Case {
    ImGuiCol slot;
    ImU32 colour;
  };
  const Case cases[] = {
      {ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_PopupBg, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_TableRowBgAlt, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_FrameBg, IM_COL32(244, 246, 248, 255)},
      {ImGuiCol_TextSelectedBg, IM_COL32(14, 165, 233, 255)},
      {ImGuiCol_Text, IM_COL32(100, 116, 139, 255)},
      {ImGuiCol_FrameBgHovered, IM_COL32(226, 232, 240, 255)},
      {ImGuiCol_FrameBgActive, IM_COL32(186, 230, 253, 255)},
      {ImGuiCol_Border, IM_COL32(148, 163, 184, 255)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packed(style.Colors[c.slot]), c.colour) << ImGui::GetStyleColorName(c.slot);
  }
  // What the interface does not set keeps ImGui's light values.
  ImGuiStyle light;
  ImGui::StyleColorsLight(&light);
  for (ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_CheckMark,
                        ImGuiCol_TitleBgActive, ImGuiCol_ScrollbarGrab}) {
    EXPECT_EQ(packed(style.Colors[slot]), packed(light.Colors[slot]))
        << ImGui::GetStyleColorName(slot);
  }
}

TEST(Look, SetsSpacingPaddingAndOnePointStrokes) {
  const ImGuiStyle style = light_style_points();
  EXPECT_EQ(style.ItemSpacing.x, 8.0f);
  EXPECT_EQ(style.ItemSpacing.y, 7.0f);
  EXPECT_EQ(style.FramePadding.x, 10.0f);
  EXPECT_EQ(style.FramePadding.y, 5.0f);
  EXPECT_EQ(style.FrameBorderSize, 1.0f);
  EXPECT_EQ(style.WindowBorderSize, 1.0f);
  EXPECT_EQ(style.FrameRounding, ImGuiStyle().FrameRounding) << "corner radii stay ImGui's";
}

}  // namespace
}  // namespace morrowtide
