/*
 * Checks which fonts and glyphs GuiFonts has ready and when it asks for more, mostly by running
 * frames of a headless ImGui. Asking for a size that is not baked, or noting text with a new code
 * point, sets needs_rebuild; the next frame rebuilds, and the same request must then be met
 * without another rebuild. Other tests cover the choice of font files and what happens when none
 * can be used.
 */
#include "gui/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/text_ui.h"
#include "test_support.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::ImGuiHeadless;
using testing::TempDir;

constexpr FontSpec kBody{FontFamily::Proportional, 13.5f};
constexpr FontSpec kMono11{FontFamily::Monospace, 11.0f};

bool has_glyph(ImFont* font, char32_t code_point) {
  // FindGlyph would return the fallback glyph for a missing character and hide the gap; this
  // variant returns null.
  return font->FindGlyphNoFallback(static_cast<ImWchar>(code_point)) != nullptr;
}

// One frame in which `text` is drawn through the text helper, as panels draw outside text.
void draw_in_frame(ImGuiHeadless& gui, std::string_view s, FontSpec font) {
  gui.frame([&] {
    ImGui::Begin("w");
    text(s, font, kStrongTextColour);
    ImGui::End();
  });
}

TEST(GuiFonts, BakesEveryNamedSizeTimesThePixelsPerPoint) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    // Declared before the gui and so destroyed after it, which keeps the fonts alive for as long
    // as the gui refers to them.
    GuiFonts fonts;
    ImGuiHeadless gui;
    gui.use_gui_fonts(fonts, scale);
    gui.frame([] {});
    for (const FontSpec& spec : baked_font_specs()) {
      ImFont* font = fonts.font(spec);
      ASSERT_NE(font, nullptr);
      // ImGui sizes are in pixels: 13.5 points at a scale of 1.5 must give 20.25.
      EXPECT_FLOAT_EQ(font->FontSize, spec.size_points * scale) << spec.size_points;
    }
    // Checked after the loop on purpose, because a font() call for a size that was not baked would
    // have set the flag.
    EXPECT_FALSE(fonts.needs_rebuild()) << "every named size was baked ahead";
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.font(TextStyle::Body));
  }
}

TEST(GuiFonts, TextStylesUseTheirFamilyAndSize) {
  struct Case {
    TextStyle style;
    FontFamily family;
    float size;
  };
  const Case cases[] = {{TextStyle::Heading, FontFamily::Proportional, 17.0f},
                        {TextStyle::Body, FontFamily::Proportional, 13.5f},
                        {TextStyle::Button, FontFamily::Proportional, 13.0f},
                        {TextStyle::Monospace, FontFamily::Monospace, 12.0f},
                        {TextStyle::Small, FontFamily::Proportional, 11.5f}};
  for (const Case& c : cases) {
    const FontSpec spec = text_style_font(c.style);
    EXPECT_EQ(spec.family, c.family);
    // Exact comparison works because these sizes, being whole or half numbers, have exact float
    // values.
    EXPECT_EQ(spec.size_points, c.size);
  }
}

TEST(GuiFonts, ChineseAndJapaneseTextGetsItsGlyphsInBothFamilies) {
  GuiFonts fonts;
  if (!fonts.add_cjk_fallback()) GTEST_SKIP() << "no CJK font installed";
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.frame([] {});
  const std::string name = "温度传感器 気温 ℃";
  const char32_t needed[] = {U'温', U'传', U'気', U'℃'};
  EXPECT_FALSE(has_glyph(fonts.font(kBody), U'温')) << "CJK glyphs are not baked ahead";

  draw_in_frame(gui, name, kBody);
  EXPECT_TRUE(fonts.needs_rebuild());
  gui.frame([] {});
  // The text was drawn in the body font only, yet the monospace and heading fonts must have its
  // glyphs too: a noted code point is not tied to the font that drew it.
  for (char32_t c : needed) {
    EXPECT_TRUE(has_glyph(fonts.font(kBody), c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(has_glyph(fonts.font(kMono11), c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(has_glyph(fonts.font(TextStyle::Heading), c)) << static_cast<uint32_t>(c);
  }
  // The primary faces keep their own Latin glyphs: the CJK font is only the last fallback.
  ImFont* mono = fonts.font(kMono11);
  // Equal widths for m and i show that the monospace face still supplies its Latin letters.
  EXPECT_EQ(mono->FindGlyph('m')->AdvanceX, mono->FindGlyph('i')->AdvanceX);
  // An ideograph is one em wide, as wide as in the Latin face's em: 'M' is 0.863 em there.
  ImFont* body = fonts.font(kBody);
  // 1 / 0.863 is about 1.159. Without matching em sizes between the two faces the ratio would
  // leave the tolerance of 0.03.
  EXPECT_NEAR(body->FindGlyph(U'温')->AdvanceX / body->FindGlyph('M')->AdvanceX, 1.0 / 0.863, 0.03);
  draw_in_frame(gui, name, kBody);
  EXPECT_FALSE(fonts.needs_rebuild());
}

TEST(GuiFonts, ACodePointNoFontHasIsAskedForOnlyOnce) {
  GuiFonts fonts;
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.frame([] {});
  const std::string unassigned = "\xE0\xBF\xBF";  // U+0FFF
  fonts.note_text(unassigned);
  // The first request has to trigger a build, since only the build can show that no font has the
  // glyph. From then on the code point counts as asked for.
  EXPECT_TRUE(fonts.needs_rebuild());
  gui.frame([] {});
  EXPECT_FALSE(has_glyph(fonts.font(kBody), 0x0FFF));
  fonts.note_text(unassigned);
  EXPECT_FALSE(fonts.needs_rebuild()) << "a glyph found nowhere must not rebuild every frame";
}

TEST(GuiFonts, TheInterfacesOwnTextsAreBakedAhead) {
  GuiFonts fonts;
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.frame([] {});
  // The escapes are a warning sign with its variation selector, an em dash, a middle dot and an en
  // dash. Each text passes through drawable_text first, and only its result is noted.
  for (const char* text :
       {"\u26A0\uFE0F Time axis change pending \u2014 click Load to apply.",
        "slice-0.csv  \u00b7  4000 rows", "Grid layout (1\u20133 columns) / G"}) {
    std::string storage;
    fonts.note_text(drawable_text(text, storage));
    EXPECT_FALSE(fonts.needs_rebuild()) << text;
  }
}

TEST(GuiFonts, NotesOnlyCodePointsImGuiCanHold) {
  GuiFonts fonts;
  fonts.note_text("plain ASCII, Latin-1 \xC3\xA9 and \xE2\x80\x94");
  EXPECT_TRUE(fonts.requested(U'é'));
  // U+1F50D lies above U+FFFF and does not fit the 16-bit ImWchar that ImGui uses by default.
  // Neither it nor the invalid byte may stop later text from being noted.
  fonts.note_text("\xF0\x9F\x94\x8D \xFF invalid");  // U+1F50D and an invalid byte
  EXPECT_FALSE(fonts.requested(0x1F50D));
  fonts.note_text("\xE6\xB8\xA9");  // U+6E29
  EXPECT_TRUE(fonts.requested(0x6E29));
}

TEST(GuiFonts, ASizeNotBakedStandsInWithTheNearestUntilTheNextBuild) {
  GuiFonts fonts;
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.frame([] {});
  // 18 is the nearest baked proportional size. The caller gets a usable font at once, and the
  // wanted size is remembered for the build in the next frame.
  ImFont* stand_in = fonts.font({FontFamily::Proportional, 19.0f});
  ASSERT_NE(stand_in, nullptr);
  EXPECT_FLOAT_EQ(stand_in->FontSize, 18.0f);
  EXPECT_TRUE(fonts.needs_rebuild());
  gui.frame([] {});
  EXPECT_FLOAT_EQ(fonts.font({FontFamily::Proportional, 19.0f})->FontSize, 19.0f);
  EXPECT_FLOAT_EQ(fonts.font({FontFamily::Monospace, 16.0f})->FontSize, 17.0f);
}

TEST(GuiFonts, TheFirstReadableFontFileBecomesTheCjkFallback) {
  TempDir temp;
  const fs::path dejavu = dejavu_faces().proportional;
  fs::create_directory(temp / "a-directory");
  testing::write_file(temp / "not-a-font.ttc", std::string(4096, 'x'));
  fs::copy_file(dejavu, temp / "first.ttf");
  fs::copy_file(dejavu, temp / "second.ttf");
  // The order matters: three paths that cannot be used come first, then two good copies, of which
  // the earlier must win. A Latin font will do, as only readability is tested here.
  const fs::path tried[] = {temp / "missing.ttc", temp / "a-directory", temp / "not-a-font.ttc",
                            temp / "first.ttf", temp / "second.ttf"};
  GuiFonts fonts;
  EXPECT_EQ(fonts.add_cjk_fallback(tried), temp / "first.ttf");
  EXPECT_TRUE(fonts.has_cjk_fallback());

  GuiFonts without;
  ImGuiHeadless gui;
  gui.use_gui_fonts(without);
  gui.frame([] {});
  // Only the three unusable paths are passed, so the search ends without a font.
  EXPECT_EQ(without.add_cjk_fallback(std::span(tried, 3)), std::nullopt);
  EXPECT_FALSE(without.has_cjk_fallback());
  EXPECT_FALSE(without.needs_rebuild()) << "no fallback leaves the fonts as they are";
}

TEST(GuiFonts, MissingFaceFilesFallBackToImGuisOwnFont) {
  TempDir temp;
  GuiFonts fonts(FontFaces{temp / "none.ttf", temp / "none-mono.ttf"});
  ImGuiHeadless gui;
  gui.use_gui_fonts(fonts);
  gui.frame([] {});
  ImFont* body = fonts.font(kBody);
  ASSERT_NE(body, nullptr);
  // The built-in font, too, must be built at the requested size.
  EXPECT_FLOAT_EQ(body->FontSize, 13.5f);
  EXPECT_TRUE(has_glyph(body, 'A'));
}

}  // namespace
}  // namespace morrowtide
