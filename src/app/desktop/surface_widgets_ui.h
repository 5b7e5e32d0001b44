#pragma once

#include <imgui.h>

#include <string_view>
#include <vector>

#include "app/desktop/desktop_host.h"
#include "platform/gui/fonts.h"

namespace morrowtide {

// Places the items of one horizontal row left to right, each centred vertically in the row,
// with the style's horizontal item spacing between them. Positions are in screen pixels.
class RowLayout {
 public:
  RowLayout(ImVec2 origin, float height);
  // Moves the cursor to where the next item of `size` goes and reserves its width.
  ImVec2 place(ImVec2 size);
  // Moves the cursor to where an item of `size` goes so that it ends at `right`.
  ImVec2 place_right(ImVec2 size, float right) const;
  // Where the next item would start.
  float next_x() const { return x_; }
  float top() const { return top_; }
  float height() const { return height_; }

 private:
  float x_;
  float top_;
  float height_;
};

// The height of a row whose tallest item is `tallest`: at least the minimum interactive
// height, as the toolkit's rows are.
float row_height(float tallest);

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

// A busy spinner of `size` pixels at the cursor, turning once a second. While it is drawn it
// asks for the next frame, so that it keeps turning without input.
void spinner(float size, ImU32 colour, DesktopHost& host);

}  // namespace morrowtide
