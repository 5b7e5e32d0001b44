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
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display_size;
  io.DisplayFramebufferScale = ImVec2(1, 1);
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
  ImGui::PopStyleVar();
}

void ImGuiHeadless::mouse_move(ImVec2 position) {
  ImGui::GetIO().MousePos = position;
}
void ImGuiHeadless::mouse_button(int button, bool down) {
  ImGui::GetIO().MouseDown[button] = down;
}
void ImGuiHeadless::mouse_wheel(float vertical) {
  ImGui::GetIO().MouseWheel = vertical;
}
void ImGuiHeadless::key(int key_index, bool down) {
  ImGui::GetIO().KeysDown[key_index] = down;
}
void ImGuiHeadless::modifiers(bool ctrl, bool shift, bool alt) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
}

TextCapture::TextCapture() {
  // ImGui empties a buffer log when it ends the log; a log to a file is only closed, and a
  // stream in memory keeps what was written to it.
  std::FILE* sink = open_memstream(&buffer_, &size_);
  ImGui::LogBegin(ImGuiLogType_File, 0);
  ImGui::GetCurrentContext()->LogFile = sink;
}

TextCapture::~TextCapture() {
  finish();
  std::free(buffer_);
}

std::string TextCapture::finish() {
  if (!finished_) {
    ImGui::LogFinish();  // closes the sink unless a window's end has already
    finished_ = true;
  }
  return std::string(buffer_ != nullptr ? buffer_ : "", size_);
}

std::vector<DrawnCommand> drawn_commands(const ImDrawData* data) {
  std::vector<DrawnCommand> out;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawCmd& command : list->CmdBuffer) {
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
  ImRect bounds(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for_each_vertex_with_colour(data, colour,
                              [&](const ImDrawVert& vertex) { bounds.Add(vertex.pos); });
  return bounds;
}

}  // namespace morrowtide::testing
