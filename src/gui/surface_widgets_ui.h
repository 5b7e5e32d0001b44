#pragma once

#include <imgui.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "gui/row_layout_ui.h"

namespace morrowtide {

// The height of one line of text in a font.
float line_height(FontSpec font);

// Outside text broken into the lines drawn at `width` pixels: at line feeds and between
// words, a word wider than the width cut between characters.
std::vector<std::string_view> wrapped_lines(std::string_view text, FontSpec font, float width);
// Outside text wrapped at the content width from the cursor on, each line at the left or
// centred; as high as its lines.
void wrapped_text(std::string_view text, FontSpec font, ImU32 colour, bool centred);
float wrapped_text_height(std::string_view text, FontSpec font, float width);

// Moves the cursor so that an item of `width` pixels is centred in the content width.
void centre_next(float width);

// A link drawn at the cursor: the text in `colour`, underlined always or only while the
// pointer is over it, with the hand pointer. True when clicked. `id` is the widget's ID, so
// that outside text in the label never becomes one.
bool link(int id, std::string_view label, FontSpec font, ImU32 colour, bool always_underlined);

// A busy spinner of `size` pixels at the cursor, turning once a second. While one is drawn its
// owner asks for a frame after kSpinnerFrameInterval, so that it keeps turning without input.
inline constexpr std::chrono::milliseconds kSpinnerFrameInterval{16};
void spinner(float size, ImU32 colour);

}  // namespace morrowtide
