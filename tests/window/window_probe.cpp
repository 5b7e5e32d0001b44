// A small program for the window tests: it opens the runner's window with the application
// icon and drives it through the desktop host. It fills the window with one colour, draws the
// icon texture at 128 x 128 pixels with its top-left corner at 300, 200, the same translucent
// colour once premultiplied (from 20, 300 to 120, 340) and once as straight alpha right after
// it (from 140, 300 to 240, 340), and reports on
// standard error what the tests look for: every frame, repaint requests, the files the
// dialog returned, and the steps of closing.
//
//   window_probe [--maximized] [--size WxH] [--min-size WxH] [--slow-close MS] [--linger MS]
//
// --min-size is the smallest inner size the window system lets the window take.
// --slow-close makes the application take that long to shut down; --linger keeps the
// process alive that long after the runner has ended GLFW.
// Standard input, one command a line, read on a thread of its own: "repaint" asks for a
// frame from that thread (also after the window has gone); "later" has the next frame ask
// for one 500 ms on.
// Keys in the window: Escape closes it from inside a frame, O opens the file dialog.

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "gui/draw_blend.h"
#include "gui/text_ui.h"
#include "runner/gui_host.h"
#include "runner/runner.h"

namespace morrowtide {
namespace {

constexpr ImU32 kFill = IM_COL32(18, 138, 92, 255);
constexpr ImU32 kTranslucent = IM_COL32(14, 165, 233, 30);

struct ProbeOptions {
  RunnerOptions runner;
  int slow_close_ms = 0;
  int linger_ms = 0;
};

// Shared with the thread that reads standard input, which lives until the process ends.
std::mutex repaint_mutex;
RepaintCallback repaint_callback;  // guarded by repaint_mutex
std::atomic<bool> repaint_later = false;

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

class Probe : public RunnerApp {
 public:
  Probe(Runner& runner, int slow_close_ms, const AppIcon& icon)
      : host_(runner), runner_(runner), slow_close_ms_(slow_close_ms) {
    icon_ = reinterpret_cast<ImTextureID>(host_.set_up_look(icon));
    std::lock_guard lock(repaint_mutex);
    repaint_callback = host_.repaint_callback();
  }

  ~Probe() override {
    say("app closing");
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_close_ms_));
    say("app closed");
  }

  void frame() override {
    const WindowGeometry geometry = host_.window_geometry();
    say("frame " + std::to_string(++frames_) + " " +
        std::to_string(static_cast<int>(geometry.inner_width_points.value_or(-1))) + "x" +
        std::to_string(static_cast<int>(geometry.inner_height_points.value_or(-1))) +
        " maximized=" + (geometry.maximized.value_or(false) ? "1" : "0"));
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), size, kFill);
    ImGui::GetBackgroundDrawList()->AddImage(icon_, ImVec2(300, 200), ImVec2(428, 328));
    ImDrawList& background = *ImGui::GetBackgroundDrawList();
    begin_premultiplied_blend(background);
    background.AddRectFilled(ImVec2(20, 300), ImVec2(120, 340), kTranslucent);
    end_premultiplied_blend(background);
    background.AddRectFilled(ImVec2(140, 300), ImVec2(240, 340), kTranslucent);
    paint_text(*ImGui::GetForegroundDrawList(), pt(ImVec2(20, 20)), "温度 Température",
               text_style_font(TextStyle::Heading), IM_COL32_WHITE);
    if (repaint_later.exchange(false)) {
      host_.request_repaint_after(std::chrono::milliseconds(500));
      say("repaint after 500 ms");
    }
    if (runner_.keys().pressed(GLFW_KEY_ESCAPE)) {
      say("close requested");
      host_.close_main_window();
    }
    if (runner_.keys().pressed(GLFW_KEY_O)) {
      for (const auto& path : host_.pick_csv_files()) say("picked " + path.string());
      say("dialog closed");
    }
  }

 private:
  GuiHost host_;
  Runner& runner_;
  int slow_close_ms_;
  ImTextureID icon_ = nullptr;
  int frames_ = 0;
};

ProbeOptions parse(int argc, char** argv) {
  ProbeOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--maximized") {
      options.runner.maximized = true;
    } else if (arg == "--size" && i + 1 < argc) {
      std::sscanf(argv[++i], "%fx%f", &options.runner.inner_width_points,
                  &options.runner.inner_height_points);
    } else if (arg == "--min-size" && i + 1 < argc) {
      std::sscanf(argv[++i], "%fx%f", &options.runner.min_inner_width_points,
                  &options.runner.min_inner_height_points);
    } else if (arg == "--slow-close" && i + 1 < argc) {
      options.slow_close_ms = std::atoi(argv[++i]);
    } else if (arg == "--linger" && i + 1 < argc) {
      options.linger_ms = std::atoi(argv[++i]);
    }
  }
  return options;
}

void read_commands() {
  std::string line;
  while (std::getline(std::cin, line)) {
    RepaintCallback repaint;
    {
      std::lock_guard lock(repaint_mutex);
      repaint = repaint_callback;
    }
    if (!repaint) continue;
    if (line == "later") repaint_later = true;
    say("repaint requested");
    (*repaint)();
  }
}

int run(int argc, char** argv) {
  ProbeOptions options = parse(argc, argv);
  auto icon = decode_app_icon();
  if (!icon) {
    std::fprintf(stderr, "Error: %s\n", icon.error().to_string().c_str());
    return 1;
  }
  options.runner.icon = *icon;
  std::thread(read_commands).detach();
  const Status status = run_window(options.runner, [&](Runner& runner) {
    return std::make_unique<Probe>(runner, options.slow_close_ms, **icon);
  });
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().to_string().c_str());
    return 1;
  }
  say("runner returned");
  std::this_thread::sleep_for(std::chrono::milliseconds(options.linger_ms));
  say("exiting");
  return 0;
}

}  // namespace
}  // namespace morrowtide

// The thread reading standard input may still be blocked in a read: end the process without
// running the destructors of what it uses.
int main(int argc, char** argv) {
  const int code = morrowtide::run(argc, argv);
  std::fflush(stderr);
  std::_Exit(code);
}
