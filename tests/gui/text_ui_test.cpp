#include "gui/text_ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "gui/look.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::ImGuiHeadless;

constexpr ImU32 kRestFill = IM_COL32(241, 245, 249, 255);
constexpr ImU32 kHoveredFill = IM_COL32(226, 232, 240, 255);
constexpr ImU32 kPressedFill = IM_COL32(186, 230, 253, 255);
constexpr ImU32 kTextFieldFill = IM_COL32(244, 246, 248, 255);
constexpr ImU32 kSelectionFill = IM_COL32(14, 165, 233, 255);
constexpr ImU32 kRestStroke = IM_COL32(148, 163, 184, 255);
constexpr ImU32 kHoveredStroke = IM_COL32(14, 165, 233, 255);
constexpr ImU32 kPressedStroke = IM_COL32(3, 105, 161, 255);
constexpr ImU32 kText = IM_COL32(100, 116, 139, 255);
constexpr ImU32 kSelectedText = IM_COL32(255, 255, 255, 255);

// The colours of the visible vertices of a draw list inside `area`.
std::set<ImU32> colours_in(const ImDrawList& list, const ImRect& area) {
  std::set<ImU32> colours;
  for (const ImDrawVert& vertex : list.VtxBuffer) {
    if ((vertex.col & IM_COL32_A_MASK) != 0 && area.Contains(vertex.pos)) {
      colours.insert(vertex.col);
    }
  }
  return colours;
}

// One widget at (100, 100) of a window over the display in the interface's style, driven by
// the pointer a frame at a time.
class WidgetUnderPointer {
 public:
  explicit WidgetUnderPointer(std::function<void()> widget) : widget_(std::move(widget)) {
    gui_.use_gui_fonts(fonts_);
    ImGui::GetStyle() = light_style_points();
    gui_.mouse_move(ImVec2(-100, -100));
    frame();
  }

  ImRect rect() const { return rect_; }

  // Moves the pointer to the widget's middle, then presses or releases the primary button
  // when asked to, a frame after each step.
  void hover() {
    step([&] { gui_.mouse_move(rect_.GetCenter()); });
  }
  void press() {
    step([&] { gui_.mouse_button(0, true); });
  }
  void release() {
    step([&] { gui_.mouse_button(0, false); });
  }
  void leave() {
    step([&] { gui_.mouse_move(ImVec2(-100, -100)); });
  }
  void move_to(ImVec2 at) {
    step([&] { gui_.mouse_move(at); });
  }
  // One more frame with nothing changed.
  void wait() { frame(); }

  // Colours the widget's window drew inside the widget, grown by `margin` pixels, in the
  // last frame (a list it opens is a window of its own).
  std::set<ImU32> colours(float margin = 0.0f) const {
    ImRect area = rect_;
    area.Expand(margin);
    return colours_in(*ImGui::FindWindowByName("w")->DrawList, area);
  }

 private:
  template <class Input>
  void step(Input input) {
    input();
    frame();
  }

  void frame() {
    gui_.frame([&] {
      ImGuiHeadless::begin_display_window("w");
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      widget_();
      rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
    });
  }

  GuiFonts fonts_;
  ImGuiHeadless gui_;
  std::function<void()> widget_;
  ImRect rect_;
};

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

TEST(TextUi, EachWidgetHasTheFillStrokeAndTextOfItsState) {
  enum class Pointer { Away, Over, Pressed, Clicked };
  struct Case {
    const char* what;
    std::function<void()> widget;
    Pointer pointer;
    std::set<ImU32> colours;  // fill, stroke and text, and nothing else
  };
  bool ticked = false;
  std::string typed = "12";
  int32_t number = 7;
  const int32_t low = 0;
  const int32_t high = 99;
  const auto button_widget = [] { button("Load"); };
  const auto tick = [&] { tick_box("##tick", ticked); };
  const auto field = [&] {
    ImGui::SetNextItemWidth(120.0f);
    text_field("##field", "hint", typed);
  };
  const auto drag = [&] {
    ImGui::SetNextItemWidth(80.0f);
    drag_number("##drag", ImGuiDataType_S32, &number, 1.0f, &low, &high, "n %d");
  };
  const auto combo = [] {
    ImGui::SetNextItemWidth(160.0f);
    if (begin_combo("##combo", "time")) ImGui::EndCombo();
  };
  const Case cases[] = {
      {"button at rest", button_widget, Pointer::Away, {kRestFill, kRestStroke, kText}},
      {"button hovered", button_widget, Pointer::Over, {kHoveredFill, kHoveredStroke, kText}},
      {"button pressed", button_widget, Pointer::Pressed, {kPressedFill, kPressedStroke, kText}},
      {"tick box at rest", tick, Pointer::Away, {kRestFill, kRestStroke}},
      {"tick box hovered", tick, Pointer::Over, {kHoveredFill, kHoveredStroke}},
      {"tick box pressed", tick, Pointer::Pressed, {kPressedFill, kPressedStroke}},
      {"text field at rest", field, Pointer::Away, {kTextFieldFill, kRestStroke, kText}},
      {"text field hovered", field, Pointer::Over, {kTextFieldFill, kHoveredStroke, kText}},
      {"text field edited", field, Pointer::Clicked, {kTextFieldFill, kPressedStroke, kText}},
      {"drag field at rest", drag, Pointer::Away, {kRestFill, kRestStroke, kText}},
      {"drag field hovered", drag, Pointer::Over, {kHoveredFill, kHoveredStroke, kText}},
      {"drag field pressed", drag, Pointer::Pressed, {kPressedFill, kPressedStroke, kText}},
      // Typing starts with the number selected: written white on the selection fill, over
      // ImGui's grey.
      {"drag field typed in",
       drag,
       Pointer::Clicked,
       {kTextFieldFill, kPressedStroke, kText, kSelectionFill, kSelectedText}},
      {"combo box at rest", combo, Pointer::Away, {kRestFill, kRestStroke, kText}},
      {"combo box hovered", combo, Pointer::Over, {kHoveredFill, kHoveredStroke, kText}},
      {"combo box open", combo, Pointer::Clicked, {kPressedFill, kPressedStroke, kText}},
  };
  for (const Case& c : cases) {
    WidgetUnderPointer under(c.widget);
    if (c.pointer != Pointer::Away) under.hover();
    if (c.pointer == Pointer::Pressed || c.pointer == Pointer::Clicked) under.press();
    if (c.pointer == Pointer::Clicked) {
      under.release();
      under.wait();  // a field typed in shows its fill from the next frame
    }
    EXPECT_EQ(under.colours(), c.colours) << c.what;
  }
}

TEST(TextUi, ASelectedEntryIsWrittenWhiteOnTheSelectionFillEvenUnderThePointer) {
  struct Case {
    bool selected;
    bool hovered;
    std::set<ImU32> colours;
  };
  const Case cases[] = {
      {true, false, {kSelectionFill, kSelectedText}},
      {true, true, {kSelectionFill, kSelectedText}},
      {false, true, {kHoveredFill, kText}},
      {false, false, {kText}},
  };
  for (const Case& c : cases) {
    WidgetUnderPointer under([&] {
      ImGui::SetNextItemWidth(200.0f);
      selectable_text("time_ms", text_style_font(TextStyle::Body), c.selected);
    });
    if (c.hovered) under.hover();
    // ImGui fills a selectable half the item spacing beyond its item.
    EXPECT_EQ(under.colours(ImGui::GetStyle().ItemSpacing.y), c.colours)
        << "selected " << c.selected << ", hovered " << c.hovered;
  }
}

TEST(TextUi, AClickOnADragFieldTypesANumberAndADragStillMovesIt) {
  int32_t number = 7;
  const int32_t low = 0;
  const int32_t high = 59;
  ImGuiID id = 0;
  WidgetUnderPointer under([&] {
    ImGui::SetNextItemWidth(80.0f);
    drag_number("##minute", ImGuiDataType_S32, &number, 0.25f, &low, &high, "m %d");
    id = ImGui::GetItemID();
  });
  // Dragged 40 pixels to the right: ten steps, and no typing.
  under.hover();
  under.press();
  const ImVec2 start = under.rect().GetCenter();
  for (int i = 1; i <= 4; ++i) {
    under.move_to(ImVec2(start.x + 10.0f * static_cast<float>(i), start.y));
  }
  under.release();
  EXPECT_EQ(number, 17);
  EXPECT_FALSE(ImGui::TempInputIsActive(id));

  // A click without a drag: typing starts, the typed text replaces the number, and a number
  // beyond the range is clamped.
  under.leave();
  under.hover();
  under.press();
  under.release();
  under.wait();
  EXPECT_TRUE(ImGui::TempInputIsActive(id));
  ImGui::GetIO().AddInputCharacter('4');
  ImGui::GetIO().AddInputCharacter('2');
  under.wait();
  EXPECT_EQ(number, 42);
  ImGui::GetIO().AddInputCharacter('0');
  under.wait();
  EXPECT_EQ(number, 59);
  // The setting that turns the click into typing holds for the field alone.
  EXPECT_FALSE(ImGui::GetIO().ConfigDragClickToInputText);
}

}  // namespace
}  // namespace morrowtide
