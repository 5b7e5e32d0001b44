#include "gui/text_ui.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/look.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::ImGuiHeadless;

TEST(TextUi, PointsArePixelsDividedByTheScale) {
  ImGuiHeadless plain;
  EXPECT_EQ(pt(12.5f), 12.5f) << "a context without the window's services";
  GuiFonts fonts;
  ImGuiHeadless scaled;
  scaled.use_gui_fonts(fonts, 1.5f);
  EXPECT_EQ(pt(12.0f), 18.0f);
  EXPECT_EQ(pt(ImVec2(2.0f, 4.0f)).y, 6.0f);
}

TEST(TextUi, OutsideTextIsDrawnAsItStandsNeverAsAFormat) {
  GuiFonts fonts;
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  const std::string name = "load %s %d %n%%";
  const FontSpec font{FontFamily::Monospace, 12.0f};
  ImVec2 drawn;
  ImVec2 expected;
  gui.frame([] {});
  gui.frame([&] {
    ImGui::Begin("w");
    text(name, font, kStrongTextColour);
    drawn = ImGui::GetItemRectSize();
    expected = text_size(name, font);
    ImGui::End();
  });
  EXPECT_EQ(drawn.x, expected.x);
  // Every character of a monospace font has one width, so the width counts the characters.
  const float advance = fonts.font(font)->FindGlyph('x')->AdvanceX;
  EXPECT_EQ(expected.x, std::ceil(advance * static_cast<float>(name.size())));
}

TEST(TextUi, DropsTheEmojiVariationSelector) {
  struct Case {
    std::string_view text;
    std::string_view drawn;
  };
  const Case cases[] = {
      {"\xE2\x9A\xA0\xEF\xB8\x8F Time axis", "\xE2\x9A\xA0 Time axis"},
      {"a\xEF\xB8\x8F\xEF\xB8\x8F"
       "b\xEF\xB8\x8F",
       "ab"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(drawable_text(c.text, storage), c.drawn);
  }
  std::string storage;
  const std::string_view plain = "unchanged";
  EXPECT_EQ(drawable_text(plain, storage).data(), plain.data()) << "no copy when nothing drops";
}

TEST(TextUi, ButtonsAreAtLeastTheMinimumInteractiveHeight) {
  for (float scale : {1.0f, 2.0f}) {
    GuiFonts fonts;
    ImGuiHeadless gui;
    gui.use_gui_fonts(fonts, scale);
    ImVec2 plain;
    ImVec2 sized;
    gui.frame([] {});
    gui.frame([&] {
      ImGui::Begin("w");
      button("Load");
      plain = ImGui::GetItemRectSize();
      button("OK", ImVec2(120.0f, 40.0f));
      sized = ImGui::GetItemRectSize();
      ImGui::End();
    });
    EXPECT_EQ(plain.y, kMinInteractHeightPoints * scale);
    EXPECT_EQ(sized.x, 120.0f * scale);
    EXPECT_EQ(sized.y, 40.0f * scale);
  }
}

}  // namespace
}  // namespace morrowtide
