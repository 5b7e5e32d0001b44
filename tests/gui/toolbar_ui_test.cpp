#include "gui/toolbar_ui.h"

#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "ui/imgui_alloc_counter.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::AllocationCounter;
using testing::AllocationCounts;

// The toolbar's widgets in every state, with the pointer on the first icon button so that
// it is hovered and shows its tooltip, and every icon painted on its own at both sizes.
void draw_toolbar() {
  testing::ImGuiHeadless::begin_display_window("toolbar");
  for (int i = 0; i <= static_cast<int>(ToolIcon::OpenFolder); ++i) {
    const auto icon = static_cast<ToolIcon>(i);
    ImGui::PushID(i);
    icon_tool_button(i % 3 != 2, i % 3 == 1, icon, "Icon button / K");
    ImGui::SameLine();
    toolbar_toggle_button(i % 2 == 0, icon, "Label", "Toggle button / K");
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float x = 400.0f + 30.0f * static_cast<float>(i);
    paint_tool_icon(list, ImRect(x, 10, x + 14, 24), icon, toolbar_colours::kPlainIcon);
    paint_tool_icon(list, ImRect(x, 30, x + 20, 50), icon, toolbar_colours::kActiveIcon);
    ImGui::PopID();
  }
  ImGui::End();
}

TEST(ToolbarUiAlloc, WidgetsAndIconsAllocateNothingOnceWarm) {
  if (!testing::allocation_counting_available()) {
    GTEST_SKIP() << "the sanitizers' allocators replace the counting operator new";
  }
  testing::CountingImGuiAllocator allocator;
  GuiFonts fonts;
  testing::ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.mouse_move(ImVec2(15, 15));
  for (int frame = 0; frame < 10; ++frame) gui.frame(draw_toolbar);
  ASSERT_NE(ImGui::GetHoveredID(), 0u);

  AllocationCounter counter;
  for (int frame = 0; frame < 20; ++frame) gui.frame(draw_toolbar);
  const AllocationCounts counts = counter.counts();
  EXPECT_EQ(counts.heap, 0u);
  EXPECT_EQ(counts.imgui, 0u);
}

}  // namespace
}  // namespace morrowtide
