#include "gui/fonts.h"

#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "gui/gui_log.h"
#include "observability/observability.h"
#include "platform/fs.h"
#include "platform/utf8.h"

namespace morrowtide {

namespace fs = std::filesystem;

namespace {

constexpr FontSpec kBakedFonts[] = {
    // The five text styles.
    {FontFamily::Proportional, 17.0f},
    {FontFamily::Proportional, 13.5f},
    {FontFamily::Proportional, 13.0f},
    {FontFamily::Monospace, 12.0f},
    {FontFamily::Proportional, 11.5f},
    // Sizes named by the panels and windows.
    {FontFamily::Monospace, 11.0f},
    {FontFamily::Monospace, 17.0f},
    {FontFamily::Proportional, 12.0f},
    {FontFamily::Proportional, 12.5f},
    {FontFamily::Proportional, 14.0f},
    {FontFamily::Proportional, 15.0f},
    {FontFamily::Proportional, 16.0f},
    {FontFamily::Proportional, 18.0f},
};

// Code points baked from the start: printable ASCII, Latin-1, general punctuation (dashes,
// quotes, the ellipsis ImGui uses when it clips), the warning sign of the time-axis notice
// and the replacement character, which ImGui draws for text it cannot decode. With them every
// text of the interface's own is baked ahead, so only outside text can make the atlas grow.
constexpr std::pair<char32_t, char32_t> kInitialRanges[] = {
    {0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x2000, 0x206F}, {0x26A0, 0x26A0}, {0xFFFD, 0xFFFD}};

uint32_t big_endian(const std::string& data, size_t at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

// Face 0 of the file opened as a font, or nothing. ImGui cannot build an atlas from data that
// is not a font, and would be left without any; and stb_truetype reads the tables the file's
// directory names without checking them against its length, so they are checked here.
std::optional<stbtt_fontinfo> open_font(const std::string& data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 16) return std::nullopt;
  const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
  if (offset < 0 || static_cast<size_t>(offset) + 12 > data.size()) return std::nullopt;
  const size_t tables = big_endian(data, static_cast<size_t>(offset) + 4, 2);
  const size_t directory = static_cast<size_t>(offset) + 12;
  if (directory + 16 * tables > data.size()) return std::nullopt;
  for (size_t i = 0; i < tables; ++i) {
    const uint64_t start = big_endian(data, directory + 16 * i + 8, 4);
    const uint64_t length = big_endian(data, directory + 16 * i + 12, 4);
    if (start + length > data.size()) return std::nullopt;
  }
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, bytes, offset) == 0) return std::nullopt;
  return info;
}

}  // namespace

FontSpec text_style_font(TextStyle style) {
  switch (style) {
    case TextStyle::Heading:
      return {FontFamily::Proportional, 17.0f};
    case TextStyle::Body:
      return {FontFamily::Proportional, 13.5f};
    case TextStyle::Button:
      return {FontFamily::Proportional, 13.0f};
    case TextStyle::Monospace:
      return {FontFamily::Monospace, 12.0f};
    case TextStyle::Small:
      return {FontFamily::Proportional, 11.5f};
  }
  return {};
}

std::span<const FontSpec> baked_font_specs() {
  return kBakedFonts;
}

FontFaces dejavu_faces() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
}

std::span<const fs::path> cjk_font_paths() {
  static const fs::path paths[] = {
      "/System/Library/Fonts/Hiragino Sans GB.ttc",
      "/System/Library/Fonts/STHeiti Light.ttc",
      "C:\\Windows\\Fonts\\msyh.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
  };
  return paths;
}

GuiFonts::Face GuiFonts::read_face(const fs::path& path, const char* name, bool warn) {
  Result<std::string> data = read_file(path);
  std::optional<stbtt_fontinfo> font;
  if (data) font = open_font(*data);
  if (!font) {
    if (warn) {
      log_event(LogLevel::Warn, kGuiTarget, "font file unreadable; using the built-in font",
                {{"path", LogValue::quoted(path_text(path))}});
    }
    return {};
  }
  // ImGui sizes a font by its line height (ascent to descent); fonts differ in how that
  // compares with their em.
  const float line_per_em =
      stbtt_ScaleForMappingEmToPixels(&*font, 1.0f) / stbtt_ScaleForPixelHeight(&*font, 1.0f);
  return {std::move(*data), line_per_em > 0.0f ? line_per_em : 1.0f, name};
}

GuiFonts::GuiFonts(const FontFaces& faces)
    : proportional_(read_face(faces.proportional, "proportional", true)),
      monospace_(read_face(faces.monospace, "monospace", true)) {
  for (const FontSpec& spec : kBakedFonts) fonts_.emplace(key(spec), nullptr);
  for (auto [first, last] : kInitialRanges) {
    for (char32_t c = first; c <= last; ++c) requested_.set(c);
  }
}

std::optional<fs::path> GuiFonts::add_cjk_fallback(std::span<const fs::path> paths) {
  for (const fs::path& path : paths) {
    Face face = read_face(path, "system-cjk", false);
    if (face.data.empty()) continue;
    cjk_ = std::move(face);
    dirty_ = true;
    return path;
  }
  return std::nullopt;
}

void GuiFonts::set_pixels_per_point(float scale) {
  if (!(scale > 0.0f) || scale == scale_) return;
  scale_ = scale;
  dirty_ = true;
}

GuiFonts::SizeKey GuiFonts::key(FontSpec spec) {
  return {spec.family, static_cast<int>(std::lround(spec.size_points * 100.0f))};
}

ImFont* GuiFonts::font(FontSpec spec) {
  const SizeKey wanted = key(spec);
  auto [it, inserted] = fonts_.emplace(wanted, nullptr);
  if (it->second != nullptr) return it->second;
  if (inserted) dirty_ = true;
  ImFont* nearest = nullptr;
  int best = 0;
  for (const auto& [other, font] : fonts_) {
    if (font == nullptr || other.first != wanted.first) continue;
    const int distance = std::abs(other.second - wanted.second);
    if (nearest == nullptr || distance < best) {
      nearest = font;
      best = distance;
    }
  }
  return nearest;
}

bool GuiFonts::requested(char32_t code_point) const {
  return code_point < requested_.size() && requested_.test(code_point);
}

void GuiFonts::note_code_point(char32_t code_point) {
  if (code_point >= requested_.size() || code_point < 0x20 || requested_.test(code_point)) return;
  requested_.set(code_point);
  dirty_ = true;
}

void GuiFonts::note_text(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      ++pos;  // printable ASCII is always baked; control characters draw nothing
      continue;
    }
    const int32_t code_point = decode_utf8(utf8, pos);
    if (code_point > 0) note_code_point(static_cast<char32_t>(code_point));
  }
}

void GuiFonts::add_face(ImFontAtlas& atlas, Face& face, float line_pixels, const Face* primary,
                        int oversample) {
  ImFontConfig config;
  // A fallback's glyphs take the em of the primary face, not its line height: CJK faces
  // have tall lines, and at the same line height their characters would come out small.
  config.SizePixels =
      primary != nullptr ? line_pixels / primary->line_per_em * face.line_per_em : line_pixels;
  config.MergeMode = primary != nullptr;
  config.GlyphRanges = ranges_.data();
  config.OversampleH = oversample;
  config.OversampleV = 1;
  if (face.data.empty()) {
    atlas.AddFontDefault(&config);
    return;
  }
  config.FontData = face.data.data();
  config.FontDataSize = static_cast<int>(face.data.size());
  config.FontNo = 0;
  std::snprintf(config.Name, sizeof config.Name, "%s", face.name);
  // ImGui copies font data it does not own, once per font: 13 copies of a 20 MB CJK file.
  // Claiming ownership skips the copy; handing it back at once keeps the atlas from ever
  // freeing the buffer, which stays ours.
  config.FontDataOwnedByAtlas = true;
  atlas.AddFont(&config);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

void GuiFonts::build() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  ranges_.clear();
  for (char32_t c = 1; c < requested_.size(); ++c) {
    if (!requested_.test(c)) continue;
    if (!ranges_.empty() && ranges_.back() == static_cast<ImWchar>(c - 1)) {
      ranges_.back() = static_cast<ImWchar>(c);
    } else {
      ranges_.push_back(static_cast<ImWchar>(c));
      ranges_.push_back(static_cast<ImWchar>(c));
    }
  }
  ranges_.push_back(0);

  for (auto& [size_key, font] : fonts_) {
    const float size_pixels = static_cast<float>(size_key.second) / 100.0f * scale_;
    Face& primary = size_key.first == FontFamily::Proportional ? proportional_ : monospace_;
    add_face(atlas, primary, size_pixels, nullptr, 2);
    if (&primary == &monospace_ && !proportional_.data.empty()) {
      add_face(atlas, proportional_, size_pixels, &primary, 2);
    }
    // CJK glyphs are wide and many; horizontal oversampling would triple their atlas area.
    if (!cjk_.data.empty()) add_face(atlas, cjk_, size_pixels, &primary, 1);
    font = atlas.Fonts.back();
  }
  atlas.Build();
  ImGui::GetIO().FontDefault = fonts_.at(key(text_style_font(TextStyle::Body)));
  dirty_ = false;
}

}  // namespace morrowtide
