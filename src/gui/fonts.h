#pragma once

#include <imgui.h>

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morrowtide {

enum class FontFamily { Proportional, Monospace };

// The five text styles of the interface.
enum class TextStyle { Heading, Body, Button, Monospace, Small };

struct FontSpec {
  FontFamily family = FontFamily::Proportional;
  float size_points = 13.5f;
};

FontSpec text_style_font(TextStyle style);

// Every font the interface draws text in: the five text styles and the other sizes its
// panels and windows name. Each is baked ahead; a size outside the list is added on first use.
std::span<const FontSpec> baked_font_specs();

// The font files that stand in for the proportional and monospace families.
struct FontFaces {
  std::filesystem::path proportional;
  std::filesystem::path monospace;
};
FontFaces dejavu_faces();

// The CJK font files tried, in this order, for the fallback font "system-cjk".
std::span<const std::filesystem::path> cjk_font_paths();

// The fonts of one ImGui context. ImGui bakes glyphs into its atlas ahead of drawing, and
// baking every CJK glyph at every size makes a huge atlas and a slow start; so only the
// glyphs of the texts actually drawn are baked: note_text records the code points a text
// needs, and between frames the runner rebuilds the atlas when any are new.
//
// Sizes are in points; the atlas holds them times the pixels per point.
class GuiFonts {
 public:
  // Reads both face files whole. A face that cannot be read is replaced by ImGui's own font.
  explicit GuiFonts(const FontFaces& faces = dejavu_faces());

  // Reads the first of `paths` that can be read whole and opened as a font, and adds it as
  // "system-cjk", the last fallback of both families. The path read, if any.
  std::optional<std::filesystem::path> add_cjk_fallback(
      std::span<const std::filesystem::path> paths = cjk_font_paths());
  bool has_cjk_fallback() const { return !cjk_.data.empty(); }

  void set_pixels_per_point(float scale);
  float pixels_per_point() const { return scale_; }

  // The font baked for this family and size. A size not baked yet is added at the next
  // rebuild; until then the nearest baked size of the family stands in. Null before the
  // first build.
  ImFont* font(FontSpec spec);
  ImFont* font(TextStyle style) { return font(text_style_font(style)); }

  // Records the code points of a text about to be drawn. Code points above U+FFFF cannot be
  // baked (ImGui's characters are 16 bits wide) and are left out.
  void note_text(std::string_view utf8);
  void note_code_point(char32_t code_point);
  // Whether a code point has been asked for (baked, or found in none of the fonts).
  bool requested(char32_t code_point) const;

  // Whether glyphs, sizes or the scale changed since the last build.
  bool needs_rebuild() const { return dirty_; }
  // Clears the current ImGui context's font atlas and bakes every font again with every code
  // point asked for so far; the body style becomes the default font. Must run between frames;
  // the caller uploads the new atlas texture.
  void build();

 private:
  using SizeKey = std::pair<FontFamily, int>;  // size in hundredths of a point

  // A font file's bytes and its line height per em; no bytes stands for ImGui's own font.
  struct Face {
    std::string data;
    float line_per_em = 1.0f;
    const char* name = "";
  };
  static Face read_face(const std::filesystem::path& path, const char* name, bool warn);
  // Adds `face` for text of `line_pixels` line height, or as a fallback of `primary`, whose
  // em it then matches.
  void add_face(ImFontAtlas& atlas, Face& face, float line_pixels, const Face* primary,
                int oversample);
  static SizeKey key(FontSpec spec);

  Face proportional_;
  Face monospace_;
  Face cjk_;
  float scale_ = 1.0f;
  std::map<SizeKey, ImFont*> fonts_;  // every size wanted; null until baked
  std::bitset<0x10000> requested_;
  std::vector<ImWchar> ranges_;  // the atlas refers to it until the next build
  bool dirty_ = true;
};

}  // namespace morrowtide
