#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/fonts.h"
#include "gui/look.h"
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

// The widgets below are ImGui's, drawn in the theme's widget states (look.h): ImGui strokes
// every frame in one colour, so they stroke their frames themselves in the colour of the
// state their fill shows. `label` and `id` are the interface's own texts and the widgets' IDs.

// A button at least the minimum interactive height high; `min_size_points` (0: as the label
// needs) is in points. Its fills are ImGui's button colours, which a caller may push.
bool button(const char* label, ImVec2 min_size_points = ImVec2(0.0f, 0.0f));

// A tick box; `label` after "##" is not shown.
bool tick_box(const char* label, bool& ticked);

// A single-line text field of the next item width on the text field fill, showing `hint`
// while empty.
bool text_field(const char* id, const char* hint, std::string& value);

// A whole-number drag field of the next item width and at least the minimum interactive
// height, kept within [low, high]: dragging moves the value `speed` per pixel, and a click
// without a drag starts typing a number.
bool drag_number(const char* id, ImGuiDataType type, void* value, float speed, const void* low,
                 const void* high, const char* format);

// A combo box of the next item width showing `preview`; `id` shows no label. While it returns
// true its list is open and the caller ends it with ImGui::EndCombo.
bool begin_combo(const char* id, const char* preview);

// A selectable line showing outside text in `font`, across the available width: a selected
// one in the selected look, whether hovered or not. Returns whether it was clicked.
bool selectable_text(std::string_view text, FontSpec font, bool selected);

// The state of the last item as its fill shows it, and its frame's stroke painted in that
// state. A pressable item (a button or a tick box) is active only while pressed with the
// pointer on it; a field stays active while it is dragged or edited.
WidgetState last_item_state(bool pressable);
void paint_frame_stroke(ImDrawList& list, ImVec2 min, ImVec2 max, WidgetState state);

}  // namespace morrowtide
