#include "gui/text_ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/look.h"

namespace morrowtide {

namespace {

constexpr std::string_view kVariationSelector16 = "\xEF\xB8\x8F";  // U+FE0F

// The text noted and ready to draw.
std::string_view prepared(std::string_view text, std::string& storage) {
  note_text(text);
  return drawable_text(text, storage);
}

}  // namespace

void install_gui_services(GuiServices* services) {
  ImGui::GetIO().UserData = services;
}

GuiServices* gui_services() {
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

ImFont* font_for(FontSpec spec) {
  GuiServices* services = gui_services();
  ImFont* font = nullptr;
  if (services != nullptr && services->fonts != nullptr) font = services->fonts->font(spec);
  return font != nullptr ? font : ImGui::GetFont();
}

FontScope::FontScope(FontSpec spec) {
  ImGui::PushFont(font_for(spec));
}
FontScope::~FontScope() {
  ImGui::PopFont();
}

std::string_view drawable_text(std::string_view text, std::string& storage) {
  // ImGui reads a null end as "up to the terminating zero"; an empty view may have no data.
  if (text.empty()) return std::string_view("");
  if (text.find(kVariationSelector16) == std::string_view::npos) return text;
  storage.clear();
  for (size_t pos = 0; pos < text.size();) {
    const size_t next = text.find(kVariationSelector16, pos);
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
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
}

void text_wrapped(std::string_view s, FontSpec font, ImU32 colour) {
  ImGui::PushTextWrapPos(0.0f);
  text(s, font, colour);
  ImGui::PopTextWrapPos();
}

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
  size.x = std::floor(size.x + 0.99999f);  // as ImGui rounds the widths of its own texts
  return size;
}

bool button(const char* label, ImVec2 min_size_points) {
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const float width = std::max(pt(min_size_points.x), label_size.x + 2.0f * padding.x);
  const float height = std::max(pt(std::max(min_size_points.y, kMinInteractHeightPoints)),
                                label_size.y + 2.0f * padding.y);
  return ImGui::Button(label, ImVec2(width, height));
}

}  // namespace morrowtide
