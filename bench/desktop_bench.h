#pragma once

// The application object without a window, for the benchmarks that drive it: a host whose
// window-side calls do nothing, and the application over fresh directories.

#include <filesystem>
#include <memory>
#include <string>

#include "app/controller/controller.h"
#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_host.h"

namespace morrowtide {

// A host without a window, a browser or update checks; benchmarks add the repaint callback
// and the file dialog's answer, and may replace the runtime.
class WindowlessHost : public DesktopHost {
 public:
  TextureHandle set_up_look(const AppIcon&) override { return 0; }
  void request_repaint_after(std::chrono::milliseconds) override {}
  void close_main_window() override {}
  void open_url(const std::string&) override {}
  WindowGeometry window_geometry() override { return {}; }
  Result<Receiver<UpdateCheckResult>> spawn_update_check(UpdateRepaintCallback) override {
    return fail("no update check in the benchmark");
  }
};

// The application object over fresh directories below `home`, without update checks and
// without restoring a layout.
inline Result<std::unique_ptr<DesktopApp>> windowless_app(DesktopHost& host,
                                                          const std::filesystem::path& home) {
  const AppDirs dirs{home / "config", home / "session", home / "logs", home / "cache"};
  if (Status created = dirs.create_all(); !created) return fail(created.error());
  AppSettings settings;
  settings.check_updates = false;
  settings.restore_layout = false;
  return DesktopApp::create(host, Controller(dirs, settings), std::make_shared<AppIcon>());
}

}  // namespace morrowtide
