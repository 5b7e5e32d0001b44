#pragma once

#include "app/desktop/desktop_host.h"
#include "runner/runner.h"

namespace morrowtide {

// The desktop host of the real program: the window of the runner, GTK's file dialog and the
// desktop's web browser. Built in the runner's application factory; lives as long as the
// application object it serves.
class GuiHost : public DesktopHost {
 public:
  explicit GuiHost(Runner& runner) : runner_(runner) {}

  TextureHandle set_up_look(const AppIcon& icon) override;
  RepaintCallback repaint_callback() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;
  void close_main_window() override;
  void open_url(const std::string& url) override;
  WindowGeometry window_geometry() override;
  std::vector<std::filesystem::path> pick_csv_files() override;

 private:
  Runner& runner_;
};

}  // namespace morrowtide
