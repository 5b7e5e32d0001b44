#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/fonts.h"
#include "gui/palette.h"

namespace morrowtide {

class KeyQueue;

// What drawing code reaches of the window platform through the current ImGui context. The
// runner installs it; a context without it (a test's) draws in ImGui's current font at one
// pixel per point.
struct GuiServices {
  GuiFonts* fonts = nullptr;
  KeyQueue* keys = nullptr;
  float pixels_per_point = 1.0f;
};

// Attaches `services` to the current ImGui context (through io.UserData); null detaches.
void install_gui_services(GuiServices* services);
// The services of the current ImGui context, or null.
GuiServices* gui_services();

// Points to pixels of the current context.
float pt(float points);
inline ImVec2 pt(ImVec2 points) {
  return ImVec2(pt(points.x), pt(points.y));
}

// The colour of text marked strong when no colour is given: the primary text colour.
constexpr ImU32 kStrongTextColour = palette::kPrimaryText;

// Records the code points of a text about to be drawn, so that the atlas holds their glyphs
// from the next frame on. The helpers below call it; drawing code calls it itself for outside
// text it hands to ImGui widgets (combo items, text field contents).
void note_text(std::string_view text);

// The font of the current context for a family and size, or for a text style.
ImFont* font_for(FontSpec spec);

// Pushes a font for the scope's lifetime.
class FontScope {
 public:
  explicit FontScope(FontSpec spec);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

// The text as it is drawn: variation selector U+FE0F removed (ImGui would draw it as a
// missing glyph). Returns `text` itself when there is nothing to remove, else `storage`.
std::string_view drawable_text(std::string_view text, std::string& storage);

// Outside text as a layout item, never formatted, in the given font and colour.
void text(std::string_view text, FontSpec font, ImU32 colour);
inline void text(std::string_view s, TextStyle style, ImU32 colour) {
  text(s, text_style_font(style), colour);
}
// The same, wrapped at the right edge of the content region.
void text_wrapped(std::string_view text, FontSpec font, ImU32 colour);
// Outside text painted at a screen position.
void paint_text(ImDrawList& list, ImVec2 position, std::string_view text, FontSpec font,
                ImU32 colour);
// The size of the text drawn on one line in the given font, in pixels.
ImVec2 text_size(std::string_view text, FontSpec font);

// A button at least the minimum interactive height high. `label` is the interface's own text
// and the widget's ID; `min_size_points` (0: as the label needs) is in points.
bool button(const char* label, ImVec2 min_size_points = ImVec2(0.0f, 0.0f));

}  // namespace morrowtide
