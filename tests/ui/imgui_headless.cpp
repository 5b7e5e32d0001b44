/*
 * Drives ImGui without a window and reads back what it drew. The constructor makes a context and
 * builds its font atlas; after that new_frame and render bracket each frame, and input is written
 * straight into the context's IO before a frame begins. The vertex queries scan the draw data that
 * render returns, which ImGui owns and which holds only until the next frame begins. TextCapture
 * takes another path and diverts ImGui's log into a memory stream.
 */
#include "ui/imgui_headless.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>

namespace morrowtide::testing {

ImGuiHeadless::ImGuiHeadless(ImVec2 display_size, const char* ttf_path, float font_size) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini file no window layout is loaded or saved, so one run cannot affect the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display_size;
  io.DisplayFramebufferScale = ImVec2(1, 1);
  // Lets a draw list grow past 65,536 vertices with 16-bit indices; its commands then carry a
  // vertex offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  if (ttf_path != nullptr) {
    io.Fonts->AddFontFromFileTTF(ttf_path, font_size);
  } else {
    io.Fonts->AddFontDefault();
  }
  upload_fonts();
}

void ImGuiHeadless::upload_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // The pixels go unused, but asking for them builds the atlas, which must be done before
  // NewFrame.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

void ImGuiHeadless::use_gui_fonts(GuiFonts& fonts, float pixels_per_point) {
  ImGui::SetCurrentContext(context_);
  services_ = GuiServices{&fonts, &keys_, pixels_per_point};
  install_gui_services(&services_);
  fonts.set_pixels_per_point(pixels_per_point);
}

ImGuiHeadless::~ImGuiHeadless() {
  ImGui::DestroyContext(context_);
}

void ImGuiHeadless::new_frame(float delta_seconds) {
  ImGui::SetCurrentContext(context_);
  keys_.begin_frame();
  // The rebuild has to come before NewFrame, because ImGui locks the atlas for the length of a
  // frame.
  if (services_.fonts != nullptr && services_.fonts->needs_rebuild()) {
    services_.fonts->build();
    upload_fonts();
  }
  ImGui::GetIO().DeltaTime = delta_seconds;
  ImGui::NewFrame();
}

ImDrawData* ImGuiHeadless::render() {
  ImGui::Render();
  return ImGui::GetDrawData();
}

void ImGuiHeadless::begin_display_window(const char* name) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  // Begin has already taken the padding, so popping it here keeps it from windows begun inside
  // this one.
  ImGui::PopStyleVar();
}

// Input goes to this context's IO, whichever context is current.
void ImGuiHeadless::mouse_move(ImVec2 position) {
  context_->IO.MousePos = position;
}
void ImGuiHeadless::mouse_button(int button, bool down) {
  context_->IO.MouseDown[button] = down;
}
void ImGuiHeadless::mouse_wheel(float vertical) {
  context_->IO.MouseWheel = vertical;
}
void ImGuiHeadless::key(int key_index, bool down) {
  context_->IO.KeysDown[key_index] = down;
}
void ImGuiHeadless::modifiers(bool ctrl, bool shift, bool alt) {
  ImGuiIO& io = context_->IO;
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
}

TextCapture::TextCapture() {
  // ImGui empties a buffer log when it ends the log; a log to a file is only closed, and a
  // stream in memory keeps what was written to it.
  std::FILE* sink = open_memstream(&buffer_, &size_);
  // Depth 0 keeps the log from opening collapsed tree nodes, which would change what is drawn.
  ImGui::LogBegin(ImGuiLogType_File, 0);
  ImGui::GetCurrentContext()->LogFile = sink;
}

TextCapture::~TextCapture() {
  // The stream must be closed before its buffer is freed, and the buffer is the caller's to free.
  finish();
  std::free(buffer_);
}

std::string TextCapture::finish() {
  if (!finished_) {
    ImGui::LogFinish();  // closes the sink unless a window's end has already
    finished_ = true;
  }
  // Closing the stream is what makes the buffer and size final, so they are read after that; later
  // calls return the same text.
  return std::string(buffer_ != nullptr ? buffer_ : "", size_);
}

std::vector<DrawnCommand> drawn_commands(const ImDrawData* data) {
  std::vector<DrawnCommand> out;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      // A command with a user callback draws no triangles.
      if (command.UserCallback == nullptr) out.push_back({list, &command});
    }
  }
  return out;
}

namespace {

template <class Visit>
void for_each_vertex_with_colour(const ImDrawData* data, ImU32 colour, Visit visit) {
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
      if (vertex.col == colour) visit(vertex);
    }
  }
}

}  // namespace

std::vector<ImVec2> vertices_with_colour(const ImDrawData* data, ImU32 colour) {
  std::vector<ImVec2> out;
  for_each_vertex_with_colour(data, colour,
                              [&](const ImDrawVert& vertex) { out.push_back(vertex.pos); });
  return out;
}

bool any_vertex_with_colour(const ImDrawData* data, ImU32 colour) {
  bool found = false;
  for_each_vertex_with_colour(data, colour, [&](const ImDrawVert&) { found = true; });
  return found;
}

ImRect vertices_bounds(const ImDrawData* data, ImU32 colour) {
  // The box starts inside out so that the first vertex sets both corners: a lone vertex at (10,
  // 20) gives Min and Max of (10, 20).
  ImRect bounds(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for_each_vertex_with_colour(data, colour,
                              [&](const ImDrawVert& vertex) { bounds.Add(vertex.pos); });
  return bounds;
}

namespace {

// Whether the glyph quads from `first` on draw the glyphs of `text` in `font`. A glyph's quad
// is four vertices whose first has the glyph's top left texture coordinates and whose third
// its bottom right ones.
bool quads_draw(const ImVector<ImDrawVert>& vertices, int first, const ImFont& font,
                std::string_view text) {
  // Glyph k starts 4 * k vertices after the first, so the third glyph of a text is looked for at
  // first + 8. A character the font lacks fails the match instead of matching the fallback glyph.
  // The coordinates are compared exactly because ImGui copies them from the glyph to the vertices.
  for (size_t k = 0; k < text.size(); ++k) {
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(text[k]));
    const int at = first + 4 * static_cast<int>(k);
    if (glyph == nullptr || at + 3 >= vertices.Size) return false;
    const ImDrawVert& top_left = vertices[at];
    const ImDrawVert& bottom_right = vertices[at + 2];
    if (top_left.uv.x != glyph->U0 || top_left.uv.y != glyph->V0 ||
        bottom_right.uv.x != glyph->U1 || bottom_right.uv.y != glyph->V1) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool drew_text(const ImDrawData* data, std::string_view text) {
  if (text.empty()) return true;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImVector<ImDrawVert>& vertices = data->CmdLists[i]->VtxBuffer;
      // Every vertex is tried as a start, not just every fourth, since other shapes in the buffer
      // may use vertex counts that are not multiples of four. A text must lie within one draw list
      // and one font to be found.
      for (int first = 0; first < vertices.Size; ++first) {
        if (quads_draw(vertices, first, *font, text)) return true;
      }
    }
  }
  return false;
}

}  // namespace morrowtide::testing
