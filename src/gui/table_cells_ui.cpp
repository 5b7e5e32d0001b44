/*
 * Paints the cells of a table strip straight onto a draw list: text areas, clipped text, selected
 * labels and grid lines. Column offsets come in points and are scaled by pt(), while rectangles
 * and strip edges are screen pixels. A label paints its selection fill first and then goes through
 * paint_cell_text, which cuts text that does not fit, passes the whole of it to ImGui's text log
 * when that is on, and may show a tooltip.
 */
#include "gui/table_cells_ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "gui/look.h"
#include "gui/palette.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view kDots = "...";
// How far a selected label's fill reaches beyond its text, in points.
constexpr float kLabelMarginPoints = 4.0f;

// The text up to its first line break.
std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

// `offsets` needs one entry more than there are columns, since the right edge is read from column
// + 1. At one pixel per point, left 100 and offsets 0 and 80 put the text of column 0 between 108
// and 172.
ImRect table_cell_rect(float left, const std::vector<float>& offsets, size_t column, float top,
                       float bottom) {
  return ImRect(left + pt(offsets[column] + kCellInsetXPoints), top + pt(kCellInsetYPoints),
                left + pt(offsets[column + 1] - kCellInsetXPoints), bottom - pt(kCellInsetYPoints));
}

void paint_cell_text(ImDrawList& list, const ImRect& cell, std::string_view text, FontSpec font,
                     ImU32 colour, bool pointer_over) {
  if (text.empty() || cell.GetWidth() <= 0.0f) return;
  std::string storage;
  note_text(text);
  const std::string_view shown = drawable_text(text, storage);
  const std::string_view line = first_line(shown);
  ImFont* face = font_for(font);
  const float size = face->FontSize;
  const ImVec2 position(cell.Min.x, std::floor(cell.Min.y + (cell.GetHeight() - size) * 0.5f));
  const ImVec4 clip(cell.Min.x, cell.Min.y, cell.Max.x, cell.Max.y);
  const char* begin = line.data();
  const char* end = begin + line.size();
  const float width = face->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
  // A first line that fits is still marked as cut when a line break dropped text after it.
  const bool cut = width > cell.GetWidth() || line.size() < shown.size();
  if (!cut) {
    list.AddText(face, size, position, colour, begin, end, 0.0f, &clip);
  } else {
    note_text(kEllipsis);
    // FindGlyphNoFallback gives null for a missing glyph rather than the font's substitute, so a
    // face without the ellipsis shows three dots.
    const std::string_view ellipsis =
        face->FindGlyphNoFallback(static_cast<ImWchar>(0x2026)) != nullptr ? kEllipsis : kDots;
    const float ellipsis_width =
        face->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis.data(), ellipsis.data() + ellipsis.size())
            .x;
    // CalcTextSizeA moves this to the first character that no longer fits. In a cell 100 wide with
    // an ellipsis 12 wide, the text keeps at most 88 pixels and the ellipsis follows directly
    // after the part kept.
    const char* fits = end;
    const float fitted = face->CalcTextSizeA(size, std::max(cell.GetWidth() - ellipsis_width, 0.0f),
                                             0.0f, begin, end, &fits)
                             .x;
    list.AddText(face, size, position, colour, begin, fits, 0.0f, &clip);
    list.AddText(face, size, ImVec2(position.x + fitted, position.y), colour, ellipsis.data(),
                 ellipsis.data() + ellipsis.size(), 0.0f, &clip);
  }
  if (ImGui::GetCurrentContext()->LogEnabled) {
    // ImGui's text log reads its text as a terminated string, past the end it is given.
    const std::string logged(shown);
    ImGui::LogRenderedText(&position, logged.c_str(), logged.c_str() + logged.size());
  }
  // IsMouseHoveringRect checks only the position, not whether another window covers the cell, so
  // the caller must bring that in through `pointer_over`.
  if (cut && pointer_over && ImGui::IsMouseHoveringRect(cell.Min, cell.Max)) {
    ImGui::BeginTooltip();
    // The original text is passed, as text() prepares it itself. The parameter hides the
    // function's name, hence the qualified call.
    morrowtide::text(text, font, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::EndTooltip();
  }
}

void paint_cell_label(ImDrawList& list, const ImRect& cell, std::string_view text, FontSpec font,
                      ImU32 colour, bool selected, bool pointer_over) {
  if (selected) {
    const WidgetLook look = widget_look(WidgetState::Selected);
    const float margin = pt(kLabelMarginPoints);
    // The fill follows the text but stops at the cell's right edge: text 50 wide starting at 108
    // with a margin of 4 fills from 104 to 162.
    const float right = std::min(cell.Min.x + text_size(text, font).x + margin, cell.Max.x);
    list.AddRectFilled(ImVec2(cell.Min.x - margin, cell.Min.y), ImVec2(right, cell.Max.y),
                       look.fill);
    colour = look.text;
  }
  paint_cell_text(list, cell, text, font, colour, pointer_over);
}

void paint_grid_lines(ImDrawList& list, const ImRect& strip, const std::vector<float>& offsets,
                      bool top_edge) {
  const ImU32 colour = palette::kBorder;
  const float line = pt(1.0f);
  const ImVec2 a = strip.Min;
  const ImVec2 b = strip.Max;
  if (top_edge) list.AddRectFilled(a, ImVec2(b.x, a.y + line), colour);
  // The edges are filled bands laid inward from the strip's bounds, so none of them reaches
  // outside it.
  list.AddRectFilled(ImVec2(a.x, b.y - line), b, colour);
  list.AddRectFilled(a, ImVec2(a.x + line, b.y), colour);
  list.AddRectFilled(ImVec2(b.x - line, a.y), b, colour);
  // The first and last offsets are the outer edges drawn above: offsets 0, 80 and 200 add one
  // line, at 80. Writing k + 1 on the left keeps the test right for an empty list, where size() -
  // 1 would wrap round.
  for (size_t k = 1; k + 1 < offsets.size(); ++k) {
    const float x = std::floor(a.x + pt(offsets[k]));
    list.AddRectFilled(ImVec2(x, a.y), ImVec2(x + line, b.y), colour);
  }
}

}  // namespace morrowtide
