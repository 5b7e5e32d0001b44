#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/worker_runtime.h"
#include "app/lifecycle/app_icon.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "update/update_check.h"

namespace morrowtide {

// A texture of the GUI toolkit, opaque to the application's rules.
using TextureHandle = std::uintptr_t;

// What the window reports about itself in one frame; either part may be unknown.
struct WindowGeometry {
  std::optional<float> inner_width_points;
  std::optional<float> inner_height_points;
  std::optional<bool> maximized;
};

// Everything the application object reaches outside itself: the window, the clocks, the
// background runtime, the update check and the file dialog. The real program implements it
// over GLFW, ImGui and GTK; tests implement it with fakes. It outlives the application object.
class DesktopHost {
 public:
  virtual ~DesktopHost() = default;

  // Clocks: the monotonic one for intervals within a run, the system one in Unix ms.
  virtual MonotonicClock::time_point now() { return MonotonicClock::now(); }
  virtual int64_t unix_now_ms() { return morrowtide::unix_now_ms(); }

  // Sets up the look of the interface (light theme, fonts, visuals, spacing, text sizes) and
  // uploads the icon as the brand texture, which it returns.
  virtual TextureHandle set_up_look(const AppIcon& icon) = 0;
  // A repaint request that any thread may call any number of times, also after the window
  // has gone.
  virtual RepaintCallback repaint_callback() = 0;
  // Asks for one more frame after `delay`, even when nothing else happens.
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
  // Asks the runner to close the main window; the application then shuts down normally.
  virtual void close_main_window() = 0;
  // Opens an address in the default web browser; reports nothing.
  virtual void open_url(const std::string& url) = 0;
  virtual WindowGeometry window_geometry() = 0;
  // Shows the native multi-file dialog filtered to "CSV" files and waits for it; empty when
  // it was cancelled.
  virtual std::vector<std::filesystem::path> pick_csv_files() = 0;

  // Starts the background runtime; the real one unless a test replaces it.
  virtual std::unique_ptr<WorkerRuntime> start_runtime(RepaintCallback repaint);
  // Starts one update check on its own detached thread and returns its receiving end.
  virtual Result<Receiver<UpdateCheckResult>> spawn_update_check(UpdateRepaintCallback repaint);
};

}  // namespace morrowtide
