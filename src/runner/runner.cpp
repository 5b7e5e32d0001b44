#include "runner/runner.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>

#include "gui/palette.h"
#include "platform/saturating.h"
#include "runner/file_dialog.h"

namespace morrowtide {

namespace {

// Frames drawn after input: a click released within one wait needs a frame for the press,
// one for the release and one to show what the click changed; a popup measures itself in
// its first frame and shows in its second.
constexpr int kFramesAfterInput = 3;
// Frames drawn after a repaint request: the state that changed, and one more so that a
// window it opened settles.
constexpr int kFramesAfterRepaint = 2;
// A frame that asked for glyphs not in the atlas is drawn again with them, at most this often.
constexpr int kFrameAttempts = 3;

// The root fill shows wherever the application draws nothing.
constexpr Rgba kClearColour = palette::kCentralBackground;

// GLFW reports failures through a callback on the failing thread.
thread_local std::string glfw_error_text;

void remember_glfw_error(int, const char* description) {
  glfw_error_text = description != nullptr ? description : "unknown GLFW error";
}

Error glfw_error(std::string context) {
  Error error(glfw_error_text.empty() ? std::string("unknown GLFW error") : glfw_error_text);
  glfw_error_text.clear();
  return std::move(error.context(std::move(context)));
}

int points_to_pixels(float points, float scale) {
  return std::max(1, saturating_cast<int>(std::round(static_cast<double>(points) * scale)));
}

}  // namespace

void RepaintSignal::request() {
  state_.with([](State& state) {
    if (!state.open) return;
    state.requested = true;
    // Under the lock, so GLFW cannot end between the test and the post.
    glfwPostEmptyEvent();
  });
}

bool RepaintSignal::take() {
  return state_.with([](State& state) { return std::exchange(state.requested, false); });
}

void RepaintSignal::close() {
  state_.with([](State& state) { state.open = false; });
}

// GLFW's callbacks, which find the runner through the window's user pointer. Those that
// ImGui's back end also uses are installed first, so that the back end chains to them.
struct Runner::Callbacks {
  static Runner& of(GLFWwindow* window) {
    return *static_cast<Runner*>(glfwGetWindowUserPointer(window));
  }
  static void input(GLFWwindow* window) { of(window).input_seen_ = true; }

  static void key(GLFWwindow* window, int key, int, int action, int mods) {
    of(window).keys_.on_key(key, action, mods);
    input(window);
  }
  static void character(GLFWwindow* window, unsigned int code_point) {
    Runner& runner = of(window);
    runner.keys_.on_char(code_point);
    // Typed text lands in text fields; its glyphs are baked for the frames that show it.
    runner.fonts_.note_code_point(code_point);
    input(window);
  }
  static void mouse_button(GLFWwindow* window, int, int, int) { input(window); }
  static void scroll(GLFWwindow* window, double, double) { input(window); }
  static void cursor_position(GLFWwindow* window, double, double) { input(window); }
  static void cursor_enter(GLFWwindow* window, int) { input(window); }
  static void focus(GLFWwindow* window, int) { input(window); }
  static void size(GLFWwindow* window, int, int) { input(window); }
  static void maximize(GLFWwindow* window, int) { input(window); }
  static void refresh(GLFWwindow* window) { input(window); }
  static void content_scale(GLFWwindow* window, float x, float) {
    of(window).apply_scale(x);
    input(window);
  }

  static void install(GLFWwindow* window) {
    glfwSetKeyCallback(window, key);
    glfwSetCharCallback(window, character);
    glfwSetMouseButtonCallback(window, mouse_button);
    glfwSetScrollCallback(window, scroll);
    glfwSetCursorEnterCallback(window, cursor_enter);
    glfwSetWindowFocusCallback(window, focus);
    glfwSetCursorPosCallback(window, cursor_position);
    glfwSetWindowSizeCallback(window, size);
    glfwSetFramebufferSizeCallback(window, size);
    glfwSetWindowMaximizeCallback(window, maximize);
    glfwSetWindowRefreshCallback(window, refresh);
    glfwSetWindowContentScaleCallback(window, content_scale);
  }
};

Runner::~Runner() {
  app_.reset();
  if (imgui_gl_ready_) {
    if (!textures_.empty()) {
      glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }
    ImGui_ImplOpenGL3_Shutdown();
  }
  if (imgui_glfw_ready_) ImGui_ImplGlfw_Shutdown();
  if (context_ != nullptr) ImGui::DestroyContext(context_);
  if (window_ != nullptr) glfwDestroyWindow(window_);
  repaint_->close();
  if (glfw_ready_) glfwTerminate();
}

Status Runner::open(const RunnerOptions& options) {
  glfwSetErrorCallback(remember_glfw_error);
  if (glfwInit() != GLFW_TRUE) return fail(glfw_error("initialise GLFW"));
  glfw_ready_ = true;

  float scale = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    float y_scale = 1.0f;
    glfwGetMonitorContentScale(monitor, &scale, &y_scale);
  }
  if (!(scale > 0.0f)) scale = 1.0f;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_MAXIMIZED, options.maximized ? GLFW_TRUE : GLFW_FALSE);
  min_size_points_ = ImVec2(options.min_inner_width_points, options.min_inner_height_points);
  window_ = glfwCreateWindow(
      points_to_pixels(std::max(options.inner_width_points, min_size_points_.x), scale),
      points_to_pixels(std::max(options.inner_height_points, min_size_points_.y), scale),
      options.title.c_str(), nullptr, nullptr);
  if (window_ == nullptr) return fail(glfw_error("create a window with an OpenGL 3.2 context"));
  glfwSetWindowUserPointer(window_, this);
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    std::vector<unsigned char> pixels(options.icon->rgba.begin(), options.icon->rgba.end());
    const GLFWimage image{static_cast<int>(options.icon->width),
                          static_cast<int>(options.icon->height), pixels.data()};
    glfwSetWindowIcon(window_, 1, &image);
  }
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the application keeps its own layout
  io.LogFilename = nullptr;
  // An idle window draws no frames, so a blinking cursor could stop while hidden.
  io.ConfigInputTextCursorBlink = false;
  services_.fonts = &fonts_;
  services_.keys = &keys_;
  install_gui_services(&services_);

  Callbacks::install(window_);
  imgui_glfw_ready_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
  imgui_gl_ready_ = ImGui_ImplOpenGL3_Init("#version 150");
  if (!imgui_glfw_ready_ || !imgui_gl_ready_) {
    return fail(Error("ImGui back end initialisation failed").context("set up the GUI renderer"));
  }
  float x_scale = scale;
  float y_scale = scale;
  glfwGetWindowContentScale(window_, &x_scale, &y_scale);
  apply_scale(x_scale > 0.0f ? x_scale : scale);
  return {};
}

void Runner::apply_scale(float scale) {
  services_.pixels_per_point = scale;
  fonts_.set_pixels_per_point(scale);
  set_style(style_points_);
  apply_size_limits();
}

void Runner::apply_size_limits() {
  const float scale = services_.pixels_per_point;
  const auto limit = [scale](float points) {
    return points > 0.0f ? points_to_pixels(points, scale) : GLFW_DONT_CARE;
  };
  glfwSetWindowSizeLimits(window_, limit(min_size_points_.x), limit(min_size_points_.y),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void Runner::set_style(const ImGuiStyle& style_points) {
  style_points_ = style_points;
  ImGuiStyle scaled = style_points;
  const float scale = services_.pixels_per_point;
  scaled.ScaleAllSizes(scale);
  // ScaleAllSizes leaves stroke widths alone.
  for (float* border : {&scaled.WindowBorderSize, &scaled.ChildBorderSize, &scaled.PopupBorderSize,
                        &scaled.FrameBorderSize, &scaled.TabBorderSize}) {
    *border *= scale;
  }
  ImGui::GetStyle() = scaled;
}

void Runner::request_repaint_after(std::chrono::milliseconds delay) {
  const auto at = MonotonicClock::now() + std::max(delay, std::chrono::milliseconds(0));
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void Runner::close() {
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

WindowState Runner::window_state() const {
  int width = 0;
  int height = 0;
  glfwGetWindowSize(window_, &width, &height);
  const float scale = services_.pixels_per_point;
  return {static_cast<float>(width) / scale, static_cast<float>(height) / scale,
          glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE};
}

ImTextureID Runner::upload_texture(const uint8_t* rgba, uint32_t width, uint32_t height) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  textures_.push_back(texture);
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
}

void Runner::run(const RunnerAppFactory& create_app) {
  app_ = create_app(*this);
  frames_due_ = kFramesAfterInput;
  while (app_ && glfwWindowShouldClose(window_) != GLFW_TRUE) {
    wait_for_work();
    if (glfwWindowShouldClose(window_) == GLFW_TRUE) break;
    collect_wake_ups();
    if (frames_due_ == 0) continue;
    draw_frame();
    --frames_due_;
  }
  // Hide first: shutting the application down (saving, joining its workers) may take a
  // moment, and a window that no longer answers must not stay on the screen meanwhile.
  glfwHideWindow(window_);
  app_.reset();
}

void Runner::wait_for_work() {
  if (frames_due_ > 0) {
    glfwPollEvents();
    return;
  }
  if (!repaint_at_) {
    glfwWaitEvents();
    return;
  }
  const double seconds =
      std::chrono::duration<double>(*repaint_at_ - MonotonicClock::now()).count();
  if (seconds > 0.0) {
    glfwWaitEventsTimeout(seconds);
  } else {
    glfwPollEvents();
  }
}

void Runner::collect_wake_ups() {
  if (std::exchange(input_seen_, false)) frames_due_ = std::max(frames_due_, kFramesAfterInput);
  if (repaint_->take()) frames_due_ = std::max(frames_due_, kFramesAfterRepaint);
  if (repaint_at_ && MonotonicClock::now() >= *repaint_at_) {
    repaint_at_.reset();
    frames_due_ = std::max(frames_due_, 1);
  }
}

void Runner::rebuild_fonts() {
  fonts_.build();
  // Before the first frame the back end uploads the atlas itself.
  if (font_texture_uploaded_) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
}

void Runner::draw_frame() {
  for (int attempt = 1;; ++attempt) {
    if (fonts_.needs_rebuild()) rebuild_fonts();
    keys_.begin_frame();
    ImGui_ImplOpenGL3_NewFrame();
    font_texture_uploaded_ = true;
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1e-6f;
    ImGui::NewFrame();
    app_->frame();
    ImGui::Render();
    // A frame that met text without glyphs is not shown: it is drawn again with them, so
    // no text ever appears as placeholder boxes. Its input has been handled already.
    if (!fonts_.needs_rebuild() || attempt == kFrameAttempts) break;
  }
  present();
  if (fonts_.needs_rebuild()) frames_due_ = std::max(frames_due_, 2);
}

void Runner::present() {
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  if (width <= 0 || height <= 0) return;  // minimised
  glViewport(0, 0, width, height);
  const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(kClearColour);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window_);
}

Status run_window(const RunnerOptions& options, const RunnerAppFactory& create_app) {
  prepare_file_dialog_environment();  // before the application starts its threads
  Runner runner;
  if (Status opened = runner.open(options); !opened) return opened;
  runner.run(create_app);
  return {};
}

}  // namespace morrowtide
