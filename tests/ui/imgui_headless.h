#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "gui/key_queue.h"
#include "gui/text_ui.h"

namespace morrowtide::testing {

// An ImGui context that builds frames into draw lists without a window or a GPU, for tests
// and benchmarks of drawing code. Input is fed by hand; each frame is begun with new_frame
// and ended with render. The font atlas is built (ImGui's own font unless a TTF path is
// given) and given a dummy texture id, as a renderer would.
class ImGuiHeadless {
 public:
  explicit ImGuiHeadless(ImVec2 display_size = ImVec2(1400, 900), const char* ttf_path = nullptr,
                         float font_size = 13.5f);
  ~ImGuiHeadless();
  ImGuiHeadless(const ImGuiHeadless&) = delete;
  ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

  void new_frame(float delta_seconds = 1.0f / 60.0f);
  ImDrawData* render();

  // Input for the next frame.
  void mouse_move(ImVec2 position);
  void mouse_button(int button, bool down);
  void mouse_wheel(float vertical);
  void key(int key_index, bool down);  // an index into io.KeysDown
  void modifiers(bool ctrl, bool shift, bool alt);

  // Gives the context the interface's fonts and a key queue, as the window's runner does:
  // text helpers then draw in them at `pixels_per_point`, and every new_frame first rebuilds
  // the atlas when the fonts ask for it. The fonts must outlive the context.
  void use_gui_fonts(GuiFonts& fonts, float pixels_per_point = 1.0f);
  KeyQueue& keys() { return keys_; }

  // Begins a window without decoration or padding that fills the display; End() closes it.
  static void begin_display_window(const char* name);

  // Runs one whole frame around `body`.
  template <class Body>
  ImDrawData* frame(Body&& body) {
    new_frame();
    body();
    return render();
  }

  ImGuiContext* context() const { return context_; }

 private:
  void upload_fonts();

  ImGuiContext* context_;
  GuiServices services_;
  KeyQueue keys_;
};

// The texts ImGui draws from its construction on, one line per screen row with the texts of a
// row separated by spaces, as ImGui's log captures them. ImGui ends its log when a top-level
// window (a tooltip or a popup among them) ends, so a capture begun before a window's Begin
// holds what that window drew up to its End. Begin it within a frame.
class TextCapture {
 public:
  TextCapture();
  ~TextCapture();
  TextCapture(const TextCapture&) = delete;
  TextCapture& operator=(const TextCapture&) = delete;

  // Ends the capture, if ImGui has not, and returns the text.
  std::string finish();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  bool finished_ = false;
};

// One drawn triangle list command with the vertices it uses, for looking at draw output.
struct DrawnCommand {
  const ImDrawList* list;
  const ImDrawCmd* command;
};
std::vector<DrawnCommand> drawn_commands(const ImDrawData* data);

// Whether any vertex of the frame has exactly this colour (ImGui packed ABGR).
bool any_vertex_with_colour(const ImDrawData* data, ImU32 colour);
// The positions of the vertices with exactly this colour.
std::vector<ImVec2> vertices_with_colour(const ImDrawData* data, ImU32 colour);

// Screen-space bounding box of the vertices with exactly this colour; empty (min > max) when
// there are none.
ImRect vertices_bounds(const ImDrawData* data, ImU32 colour);

// Whether a font of the atlas drew `text` (ASCII without spaces, which draw nothing) whole, its
// glyphs one after another, anywhere in the frame. It reads the glyphs' texture coordinates, so
// it sees text painted straight into draw lists, which ImGui's log does not capture.
bool drew_text(const ImDrawData* data, std::string_view text);

}  // namespace morrowtide::testing
