/*
 * Checks the headless context from both ends: a shape drawn in a frame is found again in its draw
 * data, and hand-fed mouse input reaches a button.
 */
#include "ui/imgui_headless.h"

#include <gtest/gtest.h>

namespace morrowtide::testing {
namespace {

TEST(ImGuiHeadless, BuildsFramesIntoDrawListsWithoutAWindow) {
  ImGuiHeadless gui(ImVec2(400, 300));
  const ImU32 colour = IM_COL32(12, 34, 56, 255);
  ImDrawData* data = gui.frame([&] {
    // A filled rectangle without rounding has its vertices exactly on its corners, so the bounds
    // can be compared without tolerance.
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(10, 20), ImVec2(30, 60), colour);
  });
  const ImRect bounds = vertices_bounds(data, colour);
  EXPECT_EQ(bounds.Min.x, 10);
  EXPECT_EQ(bounds.Min.y, 20);
  EXPECT_EQ(bounds.Max.x, 30);
  EXPECT_EQ(bounds.Max.y, 60);
}

TEST(ImGuiHeadless, FeedsClicksToWidgets) {
  ImGuiHeadless gui(ImVec2(400, 300));
  bool clicked = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    clicked = ImGui::Button("press", ImVec2(100, 40)) || clicked;
    ImGui::End();
  };
  gui.frame(draw);  // a window shows from its second frame
  gui.mouse_move(ImVec2(30, 20));
  gui.frame(draw);
  // Press and release need a frame each, because a button reports its click on release.
  gui.mouse_button(0, true);
  gui.frame(draw);
  gui.mouse_button(0, false);
  gui.frame(draw);
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace morrowtide::testing
