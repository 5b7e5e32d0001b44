/*
 * Connects the application's desktop requests to the runner, the file dialog and the web browser.
 * Window, font and repaint calls are passed to the runner, while opening an address starts a
 * separate program whose outcome is only logged.
 */
#include "runner/gui_host.h"

#include "gui/look.h"
#include "observability/observability.h"
#include "platform/spawn.h"
#include "runner/file_dialog.h"
#include "runner/runner_log.h"

namespace morrowtide {

TextureHandle GuiHost::set_up_look(const AppIcon& icon) {
  // The CJK font joins both families as their last fallback; with none readable the fonts
  // stay as they are, silently.
  runner_.fonts().add_cjk_fallback();
  runner_.set_style(light_style_points());
  const ImTextureID texture = runner_.upload_texture(icon.rgba.data(), icon.width, icon.height);
  return reinterpret_cast<TextureHandle>(texture);
}

RepaintCallback GuiHost::repaint_callback() {
  // Captures the repaint signal and not the host or runner; once the runner has closed the signal,
  // a request does nothing.
  return std::make_shared<const std::function<void()>>(
      [signal = runner_.repaint_signal()] { signal->request(); });
}

void GuiHost::request_repaint_after(std::chrono::milliseconds delay) {
  // The earliest pending time wins, so a later request never postpones a repaint.
  runner_.request_repaint_after(delay);
}

void GuiHost::close_main_window() {
  runner_.close();
}

void GuiHost::open_url(const std::string& url) {
  // Captures nothing, because it may run on the spawn thread after this call has returned. An exit
  // status, even a non-zero one, is not logged.
  auto report = [](Result<int> status) {
    if (!status) {
      log_event(LogLevel::Warn, kRunnerTarget, "failed to open address in the web browser",
                {{"error", LogValue::error(status.error())}});
    }
  };
  Status spawned = spawn_detached({"xdg-open", url}, report);
  if (!spawned) report(std::unexpected(std::move(spawned.error())));
}

WindowGeometry GuiHost::window_geometry() {
  const WindowState state = runner_.window_state();
  return {state.inner_width_points, state.inner_height_points, state.maximized};
}

std::vector<std::filesystem::path> GuiHost::pick_csv_files() {
  return pick_csv_files_dialog();
}

}  // namespace morrowtide
