/*
 * Draws text and the basic input widgets in the application's look on top of ImGui. Fonts and the
 * pixel scale come from a GuiServices pointer kept in the ImGui context's user data; without it
 * the helpers use the current font and one pixel per point. Text is first noted with the fonts and
 * freed of variation selectors, then measured or drawn. The widgets either run ImGui's own control
 * with its border switched off or build on ButtonBehavior, and then paint a stroke chosen by the
 * item's state.
 */
#include "gui/text_ui.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "gui/look.h"
#include "gui/paint_ui.h"

namespace morrowtide {

namespace {

constexpr std::string_view kVariationSelector16 = "\xEF\xB8\x8F";  // U+FE0F

// The text noted and ready to draw.
std::string_view prepared(std::string_view text, std::string& storage) {
  note_text(text);
  return drawable_text(text, storage);
}

// ImGui writes selected text of a field in the text colour over the selection fill; this
// paints the selection of the field `id` (whose frame is `frame`) again and writes its text
// in the selected text colour, as ImGui lays out a single line.
void paint_text_selection(ImDrawList& list, ImGuiID id, const ImRect& frame) {
  // Null unless this is the field whose editing state ImGui holds, so other fields are left as
  // ImGui drew them.
  const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (state == nullptr || !state->HasSelection()) return;
  const ImWchar* wide = state->TextW.Data;
  // The start lies after the end when the selection was made leftwards, so the two are put in
  // order.
  const int first = std::min(state->GetSelectionStart(), state->GetSelectionEnd());
  const int last = std::max(state->GetSelectionStart(), state->GetSelectionEnd());
  std::string line(static_cast<size_t>(ImTextCountUtf8BytesFromStr(wide, wide + state->CurLenW)),
                   '\0');
  // The function also writes a terminating zero, hence the size + 1; that zero lands on the
  // string's own terminator.
  ImTextStrToUtf8(line.data(), static_cast<int>(line.size()) + 1, wide, wide + state->CurLenW);
  // The selection counts ImWchar units while the line is UTF-8, so both ends are turned into byte
  // offsets. In "héllo", selecting the second character is 1 to 2 in units but 1 to 3 in bytes.
  const size_t begin = static_cast<size_t>(ImTextCountUtf8BytesFromStr(wide, wide + first));
  const size_t end = static_cast<size_t>(ImTextCountUtf8BytesFromStr(wide, wide + last));
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // A scrolled field starts its text left of the frame: with the frame at 100, a padding of 8 and
  // a scroll of 30, the text starts at 78.
  const ImVec2 origin(frame.Min.x + padding.x - state->ScrollX, frame.Min.y + padding.y);
  const char* text = line.data();
  const float left = origin.x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text, text + begin).x;
  const float right = left + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text + begin, text + end).x;
  ImRect selection(left, origin.y - 1.0f, right, origin.y + size + 2.0f);
  // Scrolling can put part of the selection, or all of it, outside the frame. What is left may be
  // empty or inverted, and then nothing is painted.
  selection.ClipWith(frame);
  if (selection.Min.x >= selection.Max.x || selection.Min.y >= selection.Max.y) return;
  const WidgetLook look = widget_look(WidgetState::Selected);
  list.AddRectFilled(selection.Min, selection.Max, ImGui::GetColorU32(look.fill));
  const ImVec4 clip(selection.Min.x, selection.Min.y, selection.Max.x, selection.Max.y);
  // The whole line is drawn again from its own origin but clipped to the selection, so the glyphs
  // land on those ImGui drew and only the selected part changes colour.
  list.AddText(font, size, origin, ImGui::GetColorU32(look.text), text, text + line.size(), 0.0f,
               &clip);
}

}  // namespace

// Only the pointer is stored, so the services must stay alive for as long as this context uses
// them. gui_services() casts the user data back without a check, so nothing else may be kept
// there.
void install_gui_services(GuiServices* services) {
  ImGui::GetIO().UserData = services;
}

GuiServices* gui_services() {
  // GetIO needs a current context, so its absence is treated like missing services.
  return ImGui::GetCurrentContext() != nullptr ? static_cast<GuiServices*>(ImGui::GetIO().UserData)
                                               : nullptr;
}

float pt(float points) {
  const GuiServices* services = gui_services();
  return services != nullptr ? points * services->pixels_per_point : points;
}

void note_text(std::string_view text) {
  GuiServices* services = gui_services();
  if (services != nullptr && services->fonts != nullptr) services->fonts->note_text(text);
}

// Falls back to ImGui's current font both without services and when they have no font for the
// spec, which is why callers use the result without a null check.
ImFont* font_for(FontSpec spec) {
  GuiServices* services = gui_services();
  ImFont* font = nullptr;
  if (services != nullptr && services->fonts != nullptr) font = services->fonts->font(spec);
  return font != nullptr ? font : ImGui::GetFont();
}

// Pushes and pops go by scope, so scopes must end in the reverse order of their start, before the
// window they were opened in ends.
FontScope::FontScope(FontSpec spec) {
  ImGui::PushFont(font_for(spec));
}
FontScope::~FontScope() {
  ImGui::PopFont();
}

// The result points into `text`, into `storage` or at a literal, so both arguments must outlive
// it. Text without the selector is returned as it is, with no copy; `storage` is written only when
// something has to be removed.
std::string_view drawable_text(std::string_view text, std::string& storage) {
  // ImGui reads a null end as "up to the terminating zero"; an empty view may have no data.
  if (text.empty()) return std::string_view("");
  if (text.find(kVariationSelector16) == std::string_view::npos) return text;
  storage.clear();
  for (size_t pos = 0; pos < text.size();) {
    const size_t next = text.find(kVariationSelector16, pos);
    // For "A", the selector and "B", the first pass appends "A" and moves to byte 4. The second
    // finds no selector, and substr cuts the huge count down to the rest, "B".
    storage.append(text.substr(pos, next - pos));
    if (next == std::string_view::npos) break;
    pos = next + kVariationSelector16.size();
  }
  return storage;
}

void text(std::string_view s, FontSpec font, ImU32 colour) {
  std::string storage;
  const std::string_view shown = prepared(s, storage);
  FontScope scope(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // TextUnformatted gets an explicit end, so percent signs and "##" are drawn as they stand and
  // the view needs no terminating zero.
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
}

void text_wrapped(std::string_view s, FontSpec font, ImU32 colour) {
  // A wrap position of 0 means the right end of the window's content region.
  ImGui::PushTextWrapPos(0.0f);
  text(s, font, colour);
  ImGui::PopTextWrapPos();
}

// Only paints: no item is submitted and the cursor stays where it is, so callers reserve the space
// themselves.
void paint_text(ImDrawList& list, ImVec2 position, std::string_view s, FontSpec font,
                ImU32 colour) {
  std::string storage;
  const std::string_view shown = prepared(s, storage);
  ImFont* f = font_for(font);
  list.AddText(f, f->FontSize, position, colour, shown.data(), shown.data() + shown.size());
}

ImVec2 text_size(std::string_view s, FontSpec font) {
  std::string storage;
  const std::string_view shown = prepared(s, storage);
  ImFont* f = font_for(font);
  ImVec2 size =
      f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
  // Rounds up to a whole pixel: 40.2 becomes 41, while 40.0 stays 40.
  size.x = std::floor(size.x + 0.99999f);  // as ImGui rounds the widths of its own texts
  return size;
}

// Reads the data of the item submitted last, so it must be called before another item is drawn.
// With `pressable`, an item held while the pointer has left it no longer counts as active; without
// it, as for a field being edited, it stays active wherever the pointer is.
WidgetState last_item_state(bool pressable) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = g.LastItemData.ID;
  // ImGui marks a disabled item hovered all the same, but fills it as at rest.
  if (id == 0 || (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0) {
    return WidgetState::Inactive;
  }
  const bool hovered = g.HoveredId == id;
  if (g.ActiveId == id && (hovered || !pressable)) return WidgetState::Active;
  return hovered ? WidgetState::Hovered : WidgetState::Inactive;
}

void paint_frame_stroke(ImDrawList& list, ImVec2 min, ImVec2 max, WidgetState state) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // GetColorU32 applies the style's global alpha, so the stroke fades together with the rest of
  // the widget.
  add_inner_border(list, ImRect(min, max), ImGui::GetColorU32(widget_look(state).stroke),
                   style.FrameRounding, pt(1.0f));
}

bool button(const char* label, ImVec2 min_size_points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  // The last argument leaves out whatever follows "##" in the label, which counts towards the ID
  // but is not drawn.
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 size(std::max(pt(min_size_points.x), label_size.x + 2.0f * style.FramePadding.x),
                    std::max(pt(std::max(min_size_points.y, kMinInteractHeightPoints)),
                             label_size.y + 2.0f * style.FramePadding.y));
  const ImVec2 at = window->DC.CursorPos;
  const ImRect rect(at, ImVec2(at.x + size.x, at.y + size.y));
  // ItemSize moves the cursor on before ItemAdd may report the button as clipped, so the layout
  // below stays the same whether or not it is visible.
  ImGui::ItemSize(size, style.FramePadding.y);
  if (!ImGui::ItemAdd(rect, id)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
  // Held with the pointer moved off the button shows the resting look, as a release there does not
  // press it.
  const WidgetState state = held && hovered ? WidgetState::Active
                            : hovered       ? WidgetState::Hovered
                                            : WidgetState::Inactive;
  const ImGuiCol fill = state == WidgetState::Active    ? ImGuiCol_ButtonActive
                        : state == WidgetState::Hovered ? ImGuiCol_ButtonHovered
                                                        : ImGuiCol_Button;
  ImGui::RenderNavHighlight(rect, id);
  // The draw list paints in order, so the fill comes first, then the stroke, then the label on
  // top.
  window->DrawList->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(fill),
                                  style.FrameRounding);
  paint_frame_stroke(*window->DrawList, rect.Min, rect.Max, state);
  ImGui::RenderTextClipped(
      ImVec2(rect.Min.x + style.FramePadding.x, rect.Min.y + style.FramePadding.y),
      ImVec2(rect.Max.x - style.FramePadding.x, rect.Max.y - style.FramePadding.y), label, nullptr,
      &label_size, style.ButtonTextAlign, &rect);
  return pressed;
}

bool tick_box(const char* label, bool& ticked) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  // ImGui's own frame border is switched off, since paint_frame_stroke draws the outline
  // afterwards.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  const bool changed = ImGui::Checkbox(label, &ticked);
  ImGui::PopStyleVar();
  // The box is the item's square left end; the label follows it.
  const ImVec2 min = ImGui::GetItemRectMin();
  const float side = ImGui::GetFrameHeight();
  paint_frame_stroke(*window->DrawList, min, ImVec2(min.x + side, min.y + side),
                     last_item_state(true));
  return changed;
}

bool text_field(const char* id, const char* hint, std::string& value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kTextFieldFill);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  const bool changed = ImGui::InputTextWithHint(id, hint, &value);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Painted after the field, because it has to cover the selection ImGui has just drawn; the
  // stroke then goes over both.
  paint_text_selection(*window->DrawList, ImGui::GetItemID(), frame);
  paint_frame_stroke(*window->DrawList, frame.Min, frame.Max, last_item_state(false));
  return changed;
}

// `value`, `low` and `high` must all point at numbers of the kind `type` names, since ImGui reads
// them through untyped pointers.
bool drag_number(const char* id, ImGuiDataType type, void* value, float speed, const void* low,
                 const void* high, const char* format) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  // A number being typed shows on the text field fill. (The frame in which a click starts
  // the typing still shows the pressed field.)
  const bool typing = ImGui::TempInputIsActive(window->GetID(id));
  if (typing) ImGui::PushStyleColor(ImGuiCol_FrameBg, kTextFieldFill);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // At least the minimum interactive height: ImGui sizes the frame from the font and padding.
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The frame is the font size plus twice the padding, so for a minimum of, say, 24 pixels and a
  // font of 14 the padding becomes at least 5.
  ImGui::PushStyleVar(
      ImGuiStyleVar_FramePadding,
      ImVec2(padding.x,
             std::max(padding.y, (pt(kMinInteractHeightPoints) - ImGui::GetFontSize()) / 2.0f)));
  // ImGui turns a click released without a drag into typing when this is set; it reads it
  // while the field is drawn, so the setting holds for these fields alone.
  ImGuiIO& io = ImGui::GetIO();
  const bool click_to_type = std::exchange(io.ConfigDragClickToInputText, true);
  // AlwaysClamp holds typed numbers to the limits too, not only dragged ones.
  const bool changed =
      ImGui::DragScalar(id, type, value, speed, low, high, format, ImGuiSliderFlags_AlwaysClamp);
  io.ConfigDragClickToInputText = click_to_type;
  const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Asked again after the drawing, since the state may have changed in it. The selection is
  // painted before the style variables are popped because it places the text by the current frame
  // padding.
  if (ImGui::TempInputIsActive(ImGui::GetItemID())) {
    paint_text_selection(*window->DrawList, ImGui::GetItemID(), frame);
  }
  ImGui::PopStyleVar(2);
  if (typing) ImGui::PopStyleColor();
  paint_frame_stroke(*window->DrawList, frame.Min, frame.Max, last_item_state(false));
  return changed;
}

// When this returns true the list is open, and the caller must fill it and close it with
// ImGui::EndCombo(); when false it must not.
bool begin_combo(const char* id, const char* preview) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID item = window->GetID(id);
  const ImVec2 at = window->DC.CursorPos;
  const float arrow = ImGui::GetFrameHeight();
  const ImRect rect(at, ImVec2(at.x + ImGui::CalcItemWidth(), at.y + arrow));
  ImGui::ItemSize(rect, style.FramePadding.y);
  if (!ImGui::ItemAdd(rect, item)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(rect, item, &hovered, &held);
  // Seeding the hash with the box's ID gives each box a popup of its own.
  const ImGuiID list_id = ImHashStr("##ComboPopup", 0, item);
  bool open = ImGui::IsPopupOpen(list_id, ImGuiPopupFlags_None);
  if (pressed && !open) {
    ImGui::OpenPopupEx(list_id, ImGuiPopupFlags_None);
    // Lets the list and the pressed look appear in the same frame as the click.
    open = true;
  }
  // The box is pressed while its list is open.
  const WidgetState state = open || (held && hovered) ? WidgetState::Active
                            : hovered                 ? WidgetState::Hovered
                                                      : WidgetState::Inactive;
  ImDrawList& list = *window->DrawList;
  ImGui::RenderNavHighlight(rect, item);
  list.AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(widget_look(state).fill),
                     style.FrameRounding);
  paint_frame_stroke(list, rect.Min, rect.Max, state);
  // Keeps a square at the right for the arrow; in a box narrower than that the text area shrinks
  // to nothing instead of turning inside out.
  const float text_right = std::max(rect.Min.x, rect.Max.x - arrow);
  ImGui::RenderTextClipped(
      ImVec2(rect.Min.x + style.FramePadding.x, rect.Min.y + style.FramePadding.y),
      ImVec2(text_right, rect.Max.y), preview, nullptr, nullptr);
  // With a frame height of 20 and a padding of 4, a box from 0 to 100 has its text end at 80, and
  // 96 fits, so the arrow is drawn. In a box 10 wide the sum is 16 and the arrow is left out.
  if (text_right + arrow - style.FramePadding.x <= rect.Max.x) {
    ImGui::RenderArrow(&list,
                       ImVec2(text_right + style.FramePadding.y, rect.Min.y + style.FramePadding.y),
                       ImGui::GetColorU32(ImGuiCol_Text), ImGuiDir_Down, 1.0f);
  }
  return open && ImGui::BeginComboPopup(list_id, rect, ImGuiComboFlags_None);
}

// The Selectable's label is constant so that the text never becomes an ID, which means callers
// drawing several entries must push a different ID for each.
bool selectable_text(std::string_view text, FontSpec font, bool selected) {
  // Saved first, because the Selectable moves the cursor and the text is painted over it
  // afterwards.
  const ImVec2 position = ImGui::GetCursorScreenPos();
  const WidgetLook look = widget_look(selected ? WidgetState::Selected : WidgetState::Inactive);
  if (selected) {
    // Selectable switches to these two colours while it is hovered or pressed; setting both to the
    // selected fill keeps the entry from changing under the pointer.
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, look.fill);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, look.fill);
  }
  // As wide as the text, so that a list widens for long texts, but selected across the list.
  const bool clicked = ImGui::Selectable(
      "##selectable", selected, ImGuiSelectableFlags_SpanAvailWidth, text_size(text, font));
  if (selected) ImGui::PopStyleColor(2);
  paint_text(*ImGui::GetWindowDrawList(), position, text, font,
             selected ? ImGui::GetColorU32(look.text) : ImGui::GetColorU32(ImGuiCol_Text));
  return clicked;
}

}  // namespace morrowtide
