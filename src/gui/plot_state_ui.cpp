#include "gui/plot_state_ui.h"

#include <memory>

namespace morrowtide {
namespace {

// Frames a plot or link group may go undrawn before its state is dropped.
constexpr int kKeepFrames = 120;

// The widget state lives as long as its ImGui context: it hangs on a shutdown hook of the
// context, which deletes it when the context is destroyed. The hook is told apart from other
// hooks of the context by this owner id, "PLOT" in ASCII.
constexpr ImGuiID kPlotStateHookOwner = 0x504C4F54;

void delete_widget_context(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<WidgetContext*>(hook->UserData);
  hook->UserData = nullptr;
}

}  // namespace

WidgetContext* find_widget_context() {
  for (const ImGuiContextHook& hook : GImGui->Hooks) {
    if (hook.Owner == kPlotStateHookOwner && hook.Type == ImGuiContextHookType_Shutdown &&
        hook.UserData != nullptr) {
      return static_cast<WidgetContext*>(hook.UserData);
    }
  }
  return nullptr;
}

WidgetContext& widget_context() {
  if (WidgetContext* found = find_widget_context()) return *found;
  auto created = std::make_unique<WidgetContext>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = kPlotStateHookOwner;
  hook.Callback = delete_widget_context;
  hook.UserData = created.get();
  ImGui::AddContextHook(GImGui, &hook);
  return *created.release();
}

void sweep_plot_states(WidgetContext& ctx, int frame) {
  if (ctx.swept_frame == frame) return;
  ctx.swept_frame = frame;
  const auto stale = [frame](const auto& entry) {
    return frame - entry.second.last_frame > kKeepFrames;
  };
  std::erase_if(ctx.plots, stale);
  std::erase_if(ctx.x_links, stale);
  std::erase_if(ctx.cursor_links, stale);
  for (auto& [id, link] : ctx.cursor_links) {
    std::erase_if(link.members, [&](ImGuiID member) { return !ctx.plots.contains(member); });
  }
}

}  // namespace morrowtide
