/*
 * Checks that light_style_points() returns the expected light ImGui style. One test compares its
 * colours, slot by slot, with a table and then compares a few other slots with ImGui's own light
 * style; the second checks spacing, padding, border widths and the frame's corner radius. Both
 * work on a returned ImGuiStyle value, not on the style of a running context.
 */
#include "gui/look.h"

#include <gtest/gtest.h>

#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

// Packs a float colour into 8 bits a channel, so that a slot can be compared exactly with an
// IM_COL32 constant; a channel such as 241 / 255 has no exact float form.
ImU32 packed(const ImVec4& colour) {
  return ImGui::ColorConvertFloat4ToU32(colour);
}

TEST(Look, MapsTheWidgetStatesOntoEveryImGuiColourThatFillsAWidget) {
  testing::ImGuiHeadless gui;  // colour conversion needs a context
  const ImGuiStyle style = light_style_points();
  constexpr ImU32 kRest = IM_COL32(241, 245, 249, 255);
  constexpr ImU32 kHovered = IM_COL32(226, 232, 240, 255);
  constexpr ImU32 kPressed = IM_COL32(186, 230, 253, 255);
  constexpr ImU32 kSelection = IM_COL32(14, 165, 233, 255);
  struct Case {
    ImGuiCol slot;
    ImU32 colour;
  };
  const Case cases[] = {
      {ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_PopupBg, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_TableRowBgAlt, IM_COL32(255, 255, 255, 255)},
      {ImGuiCol_TableHeaderBg, kRest},
      {ImGuiCol_Text, IM_COL32(100, 116, 139, 255)},
      {ImGuiCol_Button, kRest},
      {ImGuiCol_ButtonHovered, kHovered},
      {ImGuiCol_ButtonActive, kPressed},
      {ImGuiCol_FrameBg, kRest},
      {ImGuiCol_FrameBgHovered, kHovered},
      {ImGuiCol_FrameBgActive, kPressed},
      {ImGuiCol_Header, kSelection},
      {ImGuiCol_HeaderHovered, kHovered},
      {ImGuiCol_HeaderActive, kPressed},
      {ImGuiCol_TextSelectedBg, kSelection},
      {ImGuiCol_Border, IM_COL32(148, 163, 184, 255)},
      {ImGuiCol_SeparatorHovered, IM_COL32(14, 165, 233, 255)},
      {ImGuiCol_SeparatorActive, IM_COL32(3, 105, 161, 255)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packed(style.Colors[c.slot]), c.colour) << ImGui::GetStyleColorName(c.slot);
  }
  // What the interface does not set keeps ImGui's light values.
  ImGuiStyle light;
  // Fills the local style only; without an argument the call would write to the current context's
  // style.
  ImGui::StyleColorsLight(&light);
  for (ImGuiCol slot : {ImGuiCol_CheckMark, ImGuiCol_TitleBgActive, ImGuiCol_ScrollbarGrab,
                        ImGuiCol_TextDisabled}) {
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
  // The expected radius comes from a default ImGuiStyle, so no number has to be kept in step here.
  EXPECT_EQ(style.FrameRounding, ImGuiStyle().FrameRounding) << "corner radii stay ImGui's";
}

}  // namespace
}  // namespace morrowtide
