/*
 * Breaks text into lines and draws it wrapped, and draws links and a spinner at ImGui's cursor.
 * Wrapped drawing and height measuring both pass the text through drawable_text and then
 * wrapped_lines, so for the same width they agree on the number of lines. The link and the spinner
 * first submit an ImGui item, which reserves the space and moves the cursor, and then paint at the
 * position saved before it.
 */
#include "gui/surface_widgets_ui.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "gui/look.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Appends the lines of one paragraph (text without line feeds) wrapped at `width`.
void wrap_paragraph(const ImFont& font, const char* begin, const char* end, float width,
                    std::vector<std::string_view>& lines) {
  // An empty paragraph still takes a line, so "a\n\nb" gives three lines, the middle one empty.
  if (begin == end) {
    lines.emplace_back();
    return;
  }
  const char* start = begin;
  while (start < end) {
    const char* stop = font.CalcWordWrapPositionA(1.0f, start, end, std::max(width, 1.0f));
    // ImGui forces one byte onto a line too narrow for any word; keep whole characters.
    if (stop <= start) stop = start + 1;
    while (stop < end && is_continuation_byte(*stop)) ++stop;
    // Blanks at a break belong to neither line: "ab  cd" broken after "ab" gives "ab" and "cd".
    // They are trimmed here from the end of this line and skipped below before the next.
    const char* last = stop;
    while (last > start && is_blank(last[-1])) --last;
    lines.emplace_back(start, static_cast<size_t>(last - start));
    start = stop;
    while (start < end && is_blank(*start)) ++start;
  }
}

}  // namespace

float line_height(FontSpec font) {
  return font_for(font)->FontSize;
}

// The returned views point into `text`, whose bytes must outlive them. A final line feed adds no
// line, so "a\n" gives one line, and empty text gives none.
std::vector<std::string_view> wrapped_lines(std::string_view text, FontSpec font, float width) {
  std::vector<std::string_view> lines;
  const ImFont& f = *font_for(font);
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
    const char* paragraph_end = feed != nullptr ? feed : end;
    wrap_paragraph(f, at, paragraph_end, width, lines);
    at = feed != nullptr ? feed + 1 : end;
  }
  return lines;
}

void wrapped_text(std::string_view text, FontSpec font, ImU32 colour, bool centred) {
  std::string storage;
  note_text(text);
  const std::string_view shown = drawable_text(text, storage);
  const float width = ImGui::GetContentRegionAvail().x;
  // Taken once, because drawing a line moves the cursor; each line is placed from this same edge.
  const float left = ImGui::GetCursorPosX();
  ImFont* f = font_for(font);
  // The lines of one text follow each other without the spacing between items.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  for (std::string_view line : wrapped_lines(shown, font, width)) {
    if (centred) {
      const float line_width =
          f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x;
      ImGui::SetCursorPosX(left + std::max(0.0f, std::floor((width - line_width) * 0.5f)));
    } else {
      ImGui::SetCursorPosX(left);
    }
    morrowtide::text(line, font, colour);
  }
  ImGui::PopStyleVar();
}

float wrapped_text_height(std::string_view text, FontSpec font, float width) {
  std::string storage;
  const std::string_view shown = drawable_text(text, storage);
  return static_cast<float>(wrapped_lines(shown, font, width).size()) * line_height(font);
}

void centre_next(float width) {
  const float free = ImGui::GetContentRegionAvail().x - width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, std::floor(free * 0.5f)));
}

bool link(int id, std::string_view label, FontSpec font, ImU32 colour, bool always_underlined) {
  const ImVec2 size = text_size(label, font);
  const ImVec2 position = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  // InvisibleButton asserts that its size is not zero, and an empty label measures 0 wide.
  const bool clicked = ImGui::InvisibleButton("link", ImVec2(std::max(size.x, 1.0f), size.y));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList& list = *ImGui::GetWindowDrawList();
  paint_text(list, position, label, font, colour);
  if (always_underlined || hovered) {
    // On a whole pixel: ImGui centres a line of one pixel on the pixel's middle.
    const float y = std::floor(position.y + font_for(font)->Ascent + pt(1.5f));
    list.AddLine(ImVec2(position.x, y), ImVec2(position.x + size.x, y), colour, pt(1.0f));
  }
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

void spinner(float size, ImU32 colour) {
  const ImVec2 position = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
  const float thickness = pt(2.5f);
  const ImVec2 centre(position.x + size * 0.5f, position.y + size * 0.5f);
  // The fraction of the current second sets the angle: at 12.25 s the arc starts a quarter turn
  // round.
  const float start = std::fmod(static_cast<float>(ImGui::GetTime()), 1.0f) * kTurn;
  ImDrawList& list = *ImGui::GetWindowDrawList();
  // The radius is that of the stroke's middle, so taking off the whole thickness keeps the outer
  // edge inside the square. The arc covers 270 degrees.
  list.PathArcTo(centre, size * 0.5f - thickness, start, start + 0.75f * kTurn, 32);
  list.PathStroke(colour, 0, thickness);
}

}  // namespace morrowtide
