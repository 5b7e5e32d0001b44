// The Morrowtide program: decodes the icon, runs the start-up sequence, then opens the window
// and runs the application object in it until the window closes.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/desktop/desktop_app.h"
#include "app/desktop/layout_ui.h"
#include "app/lifecycle/app_icon.h"
#include "app/lifecycle/bootstrap.h"
#include "runner/gui_host.h"
#include "runner/runner.h"

// The window tests build a second copy of the program whose update checks go to their own
// loopback server; the program itself is always built without it.
#ifdef MORROWTIDE_WINDOW_TEST_UPDATES
#include "update_test_host.h"
#endif

namespace morrowtide {
namespace {

#ifdef MORROWTIDE_WINDOW_TEST_UPDATES
using ProgramHost = TestUpdateHost;
#else
using ProgramHost = GuiHost;
#endif

// The application the runner drives. The host is declared first so that it outlives the
// application object, whose destruction saves the layout and stops the workers.
class MorrowtideApp final : public RunnerApp {
 public:
  MorrowtideApp(Runner& runner, Controller controller, std::shared_ptr<const AppIcon> icon)
      : host_(runner), app_(DesktopApp::create(host_, std::move(controller), std::move(icon))) {}

  void frame() override { app_->update(ui_); }

 private:
  ProgramHost host_;
  std::unique_ptr<DesktopApp> app_;
  DrawState draw_state_;
  FrameUi ui_ = window_frame_ui(draw_state_);
};

// A start that failed before or in the window: "Error: " and the whole error chain.
int report_failure(const Error& error) {
  const Error application_error(error.to_string());
  fmt::print(stderr, "Error: {}\n", application_error.debug());
  return 1;
}

int run() {
  Result<std::shared_ptr<const AppIcon>> icon = decode_app_icon();
  if (!icon) return report_failure(icon.error());
  Result<Bootstrapped> boot = bootstrap_app();
  if (!boot) return report_failure(boot.error());

  const LayoutSession& layout = boot->controller.layout;
  RunnerOptions options;
  options.inner_width_points = layout.window_width_points;
  options.inner_height_points = layout.window_height_points;
  options.maximized = layout.maximized;
  options.min_inner_width_points = kMinWindowWidthPoints;
  options.min_inner_height_points = kMinWindowHeightPoints;
  options.icon = *icon;
  Controller controller = std::move(boot->controller);
  const Status ran = run_window(options, [&](Runner& runner) {
    return std::make_unique<MorrowtideApp>(runner, std::move(controller), *icon);
  });
  if (!ran) return report_failure(ran.error());
  return 0;
}

}  // namespace
}  // namespace morrowtide

int main() {
  const int status = morrowtide::run();
  // An update check may still be running on its detached thread; ending here without the
  // static destructors and exit handlers keeps them from running under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
