#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lifecycle/app_icon.h"
#include "gui/fonts.h"
#include "gui/key_queue.h"
#include "gui/text_ui.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "runtime/worker/named_mutex.h"

struct GLFWwindow;

namespace morrowtide {

struct RunnerOptions {
  std::string title = "Morrowtide";
  float inner_width_points = 1400.0f;
  float inner_height_points = 900.0f;
  bool maximized = false;
  // The smallest inner size the window system lets the user make; 0 leaves it free.
  float min_inner_width_points = 0.0f;
  float min_inner_height_points = 0.0f;
  std::shared_ptr<const AppIcon> icon;  // none: the window manager's default
};

// The application the runner drives; built by the runner's factory once the window, its
// OpenGL context and the ImGui context exist.
class RunnerApp {
 public:
  // Runs when the window has been asked to close, after it has been hidden and before the
  // ImGui context, the window and GLFW are torn down.
  virtual ~RunnerApp() = default;
  // Builds one frame; the runner calls ImGui::NewFrame before and ImGui::Render after.
  virtual void frame() = 0;
};

// Wakes the runner for a frame. Any thread may call request() any number of times, also
// after the window has gone: the runner closes the signal before it ends GLFW, and a closed
// signal does nothing.
class RepaintSignal {
 public:
  void request();
  // UI thread: whether a request came since the last call.
  bool take();
  // UI thread, before GLFW ends.
  void close();

 private:
  struct State {
    bool open = true;
    bool requested = false;
  };
  Guarded<State> state_{"repaint signal mutex"};
};

// The window's inner size in points and whether it is maximized.
struct WindowState {
  float inner_width_points = 0.0f;
  float inner_height_points = 0.0f;
  bool maximized = false;
};

// The event-driven window loop: a GLFW window with an OpenGL 3 context and ImGui with its
// GLFW and OpenGL 3 back ends. It sleeps until input arrives, a repaint is requested from any
// thread, or the earliest requested repaint time comes; after input it draws a few frames so
// that ImGui settles; an idle window draws nothing. ImGui works in pixels; points are pixels
// divided by the window's content scale, and fonts and style sizes are scaled to match.
//
// Everything here runs on the thread that called run_window, except repaint_signal().
class Runner {
 public:
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner();

  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }
  // One more frame after `delay`, even when nothing else happens.
  void request_repaint_after(std::chrono::milliseconds delay);
  // Closes the window at the end of the current frame; the application then shuts down.
  void close();
  WindowState window_state() const;
  float pixels_per_point() const { return services_.pixels_per_point; }

  GuiFonts& fonts() { return fonts_; }
  KeyQueue& keys() { return keys_; }
  // Installs a style given in points, scaled to the window's pixels now and whenever the
  // content scale changes.
  void set_style(const ImGuiStyle& style_points);
  // Uploads unmultiplied RGBA pixels, rows top down, as a texture with linear filtering,
  // clamped edges and no mipmaps. It lives as long as the window.
  ImTextureID upload_texture(const uint8_t* rgba, uint32_t width, uint32_t height);

 private:
  friend Status run_window(const RunnerOptions&,
                           const std::function<std::unique_ptr<RunnerApp>(Runner&)>&);
  struct Callbacks;

  Runner() = default;
  Status open(const RunnerOptions& options);
  void run(const std::function<std::unique_ptr<RunnerApp>(Runner&)>& create_app);
  void wait_for_work();
  void collect_wake_ups();
  void draw_frame();
  void present();
  void rebuild_fonts();
  void apply_scale(float scale);
  void apply_size_limits();

  GLFWwindow* window_ = nullptr;
  bool glfw_ready_ = false;
  bool imgui_glfw_ready_ = false;
  bool imgui_gl_ready_ = false;
  bool font_texture_uploaded_ = false;
  ImGuiContext* context_ = nullptr;
  std::shared_ptr<RepaintSignal> repaint_ = std::make_shared<RepaintSignal>();
  GuiFonts fonts_;
  KeyQueue keys_;
  GuiServices services_;
  ImGuiStyle style_points_;
  ImVec2 min_size_points_;
  std::vector<unsigned int> textures_;
  std::unique_ptr<RunnerApp> app_;
  bool input_seen_ = false;
  int frames_due_ = 0;
  std::optional<MonotonicClock::time_point> repaint_at_;
};

using RunnerAppFactory = std::function<std::unique_ptr<RunnerApp>(Runner&)>;

// Opens the window, builds the application with `create_app` and runs the loop until the
// window closes. Fails when there is no display or no OpenGL 3 context; the application is
// then never built.
Status run_window(const RunnerOptions& options, const RunnerAppFactory& create_app);

}  // namespace morrowtide
