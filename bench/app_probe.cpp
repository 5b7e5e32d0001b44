// The helper of bench_app.sh: what a shell script cannot time to a few milliseconds. It talks
// to the X server of $DISPLAY (XTest for input, XGetImage for pixels, DAMAGE for presented
// frames) and builds a cache with the library as the program does. Every command prints
// key=value lines; wall-clock instants are Unix microseconds, so that they compare with the
// timestamps of the program's log lines.
//
//   bench_app_probe first-frame TITLE TIMEOUT_S X,Y,R,G,B...
//       Waits for a viewable window named TITLE whose pixels at each X,Y have those colours.
//   bench_app_probe wait-unmapped WINDOW TIMEOUT_S
//       Waits until the window is no longer on the screen.
//   bench_app_probe wait-colour WINDOW GEOMETRY R,G,B MIN TIMEOUT_S [X,Y]
//       Clicks at X,Y of the window when given, then waits until at least MIN pixels of the
//       region GEOMETRY (WxH+X+Y) are near the colour; x= and y= give the middle of what
//       shows in that colour.
//   bench_app_probe act WINDOW GEOMETRY LOG SETTLE_MS ACTION
//       Performs ACTION (key:equal, key:alt+Left, drag:X1,Y1,X2,Y2,STEPS, click:X,Y) while it
//       watches the region, until the log has gained a line with stage="m4_complete" and
//       neither the region nor the log's answers changed for SETTLE_MS: the region's last
//       change is the frame that shows the answer. Times count from the key's or the button's
//       press, or from the drag's release.
//   bench_app_probe frame-log WINDOW STOP_FILE
//       Prints the instant of every frame presented in the window until STOP_FILE exists.
//   bench_app_probe plain-build CSV DIR
//       Inspects the CSV and builds its cache into DIR as the program's build does.
//   bench_app_probe frame-stats LOG FRAMES FROM_US TO_US
//       Sums up the program's "ui_frame_stats" lines logged between two instants, with the
//       frame instants that frame-log wrote to FRAMES. Each line describes the program's last
//       `samples` frames; a line is clean when all of them were drawn after FROM_US.
//   bench_app_probe write-source CSV ROWS
//       Writes the view benchmarks' generated source of ROWS rows.

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/cache/build_job.h"
#include "data/inspection/csv_inspection.h"
#include "platform/clock.h"
#include "stats.h"
#include "view_source.h"

// After the project's headers: Xlib defines Status as a macro, which names a type there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace morrowtide;
using SystemClock = std::chrono::system_clock;

// The pause between two looks at the pixels.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
// How long a key is held: ImGui's key state would lose a shorter press within one frame.
constexpr auto kKeyHold = std::chrono::milliseconds(30);
constexpr auto kDragStepPause = std::chrono::milliseconds(15);
// Two frames closer than this in the DAMAGE stream are one frame put in parts.
constexpr int64_t kSameFrameUs = 1500;

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_app_probe: {}\n", message);
  std::exit(1);
}

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             SystemClock::now().time_since_epoch())
      .count();
}

double ms_between(int64_t from_us, int64_t to_us) {
  return static_cast<double>(to_us - from_us) / 1000.0;
}

struct Colour {
  int r = 0, g = 0, b = 0;
};

struct Point {
  int x = 0, y = 0;
  Colour colour;
};

struct Geometry {
  int width = 0, height = 0, x = 0, y = 0;
};

std::vector<int> numbers(std::string_view text, char separator) {
  std::vector<int> out;
  std::string part;
  std::istringstream in{std::string(text)};
  while (std::getline(in, part, separator)) out.push_back(std::atoi(part.c_str()));
  return out;
}

Colour parse_colour(std::string_view text) {
  const std::vector<int> v = numbers(text, ',');
  if (v.size() != 3) die(fmt::format("not a colour R,G,B: {}", text));
  return {v[0], v[1], v[2]};
}

Point parse_point(std::string_view text) {
  const std::vector<int> v = numbers(text, ',');
  if (v.size() != 5) die(fmt::format("not a point X,Y,R,G,B: {}", text));
  return {v[0], v[1], {v[2], v[3], v[4]}};
}

Geometry parse_geometry(const std::string& text) {
  Geometry g;
  if (std::sscanf(text.c_str(), "%dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y) != 4) {
    die(fmt::format("not a geometry WxH+X+Y: {}", text));
  }
  return g;
}

bool near(Colour a, Colour b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class Display {
 public:
  Display() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) die("cannot open the display");
    // A grab of a window that is being unmapped fails; that is an answer, not an end.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() { XCloseDisplay(display_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  ::Display* get() const { return display_; }

  // The first viewable window named `title`, searched depth first from the root.
  std::optional<Window> find_window(const std::string& title) {
    return find_under(DefaultRootWindow(display_), title);
  }

  // The region's pixels, or nothing when the window cannot be read.
  std::optional<std::vector<Colour>> pixels(Window window, Geometry g) {
    XImage* image = XGetImage(display_, window, g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::vector<Colour> out;
    out.reserve(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        out.push_back({static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff),
                       static_cast<int>(p & 0xff)});
      }
    }
    XDestroyImage(image);
    return out;
  }

  // A fingerprint of the region's bytes, or nothing when the window cannot be read.
  std::optional<size_t> fingerprint(Window window, Geometry g) {
    XImage* image = XGetImage(display_, window, g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(g.height);
    const size_t hash = std::hash<std::string_view>{}(std::string_view(image->data, bytes));
    XDestroyImage(image);
    return hash;
  }

  void move_pointer(Window window, int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y,
                          &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XFlush(display_);
  }

  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
  }

  void key(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) die(fmt::format("no key code for key sym {}", sym));
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  std::optional<Window> find_under(Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attributes{};
      if (match && XGetWindowAttributes(display_, window, &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) found = find_under(children[i], title);
    if (children != nullptr) XFree(children);
    return found;
  }

  ::Display* display_;
};

Window parse_window(const char* text) {
  return static_cast<Window>(std::strtoul(text, nullptr, 0));
}

void sleep_poll() {
  std::this_thread::sleep_for(kPollInterval);
}

int first_frame(int argc, char** argv) {
  if (argc < 5) die("first-frame TITLE TIMEOUT_S X,Y,R,G,B...");
  const std::string title = argv[2];
  const int64_t deadline = now_us() + std::atoll(argv[3]) * 1'000'000;
  std::vector<Point> points;
  for (int i = 4; i < argc; ++i) points.push_back(parse_point(argv[i]));
  Display display;
  while (now_us() < deadline) {
    if (const std::optional<Window> window = display.find_window(title)) {
      bool shown = true;
      for (const Point& p : points) {
        const auto pixel = display.pixels(*window, {1, 1, p.x, p.y});
        shown = shown && pixel && near((*pixel)[0], p.colour, 4);
      }
      if (shown) {
        fmt::print("window={}\nseen_us={}\n", *window, now_us());
        return 0;
      }
    }
    sleep_poll();
  }
  die("the first frame did not appear");
}

int wait_unmapped(int argc, char** argv) {
  if (argc != 4) die("wait-unmapped WINDOW TIMEOUT_S");
  const Window window = parse_window(argv[2]);
  const int64_t deadline = now_us() + std::atoll(argv[3]) * 1'000'000;
  Display display;
  while (now_us() < deadline) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      fmt::print("gone_us={}\n", now_us());
      return 0;
    }
    sleep_poll();
  }
  die("the window stayed on the screen");
}

int wait_colour(int argc, char** argv) {
  if (argc != 7 && argc != 8) die("wait-colour WINDOW GEOMETRY R,G,B MIN TIMEOUT_S [X,Y]");
  const Window window = parse_window(argv[2]);
  const Geometry region = parse_geometry(argv[3]);
  const Colour colour = parse_colour(argv[4]);
  const long minimum = std::atol(argv[5]);
  Display display;
  const int64_t start_us = now_us();
  if (argc == 8) {
    const std::vector<int> at = numbers(argv[7], ',');
    if (at.size() != 2) die(fmt::format("not a point X,Y: {}", argv[7]));
    display.move_pointer(window, at[0], at[1]);
    display.button(true);
    std::this_thread::sleep_for(kKeyHold);
    display.button(false);
  }
  const int64_t deadline = start_us + std::atoll(argv[6]) * 1'000'000;
  while (now_us() < deadline) {
    if (const auto pixels = display.pixels(window, region)) {
      long count = 0;
      int left = region.width, right = -1, top = region.height, bottom = -1;
      for (int y = 0; y < region.height; ++y) {
        for (int x = 0; x < region.width; ++x) {
          if (!near((*pixels)[static_cast<size_t>(y * region.width + x)], colour, 24)) continue;
          ++count;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      if (count >= minimum) {
        const int64_t seen_us = now_us();
        fmt::print("start_us={}\nseen_us={}\nelapsed_ms={:.1f}\npixels={}\n", start_us, seen_us,
                   ms_between(start_us, seen_us), count);
        fmt::print("x={}\ny={}\n", region.x + (left + right) / 2, region.y + (top + bottom) / 2);
        return 0;
      }
    }
    // The region may be large; a slower look leaves the cores to the program.
    std::this_thread::sleep_for(5 * kPollInterval);
  }
  die("the colour did not appear");
}

// Reads the lines appended to a log since the last call.
class LogTail {
 public:
  explicit LogTail(std::string path) : path_(std::move(path)) {
    offset_ = std::filesystem::exists(path_) ? std::filesystem::file_size(path_) : 0;
  }

  std::vector<std::string> new_lines() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = chunk.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(chunk.substr(start, end - start));
    }
    offset_ += start;  // a partial last line is read again, whole, next time
    return lines;
  }

 private:
  std::string path_;
  uint64_t offset_ = 0;
};

// The Unix microseconds of a log line's leading "YYYY-MM-DDTHH:MM:SS.ffffffZ" timestamp.
std::optional<int64_t> line_time_us(const std::string& line) {
  struct tm t {};
  int micros = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &micros) != 7) {
    return std::nullopt;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&t)) * 1'000'000 + micros;
}

struct KeyChord {
  std::vector<KeySym> keys;  // modifiers first
};

KeyChord parse_chord(const std::string& text) {
  KeyChord chord;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, '+')) {
    const std::string name = part == "alt" ? "Alt_L" : part == "ctrl" ? "Control_L" : part;
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) die(fmt::format("unknown key {}", part));
    chord.keys.push_back(sym);
  }
  return chord;
}

// Performs the action on its own connection; `trigger_us` becomes the instant from which
// its answer is timed: a key's or a click's press, or a drag's release (the chart follows
// the pointer while it moves).
void perform(Window window, const std::string& action, std::atomic<int64_t>& trigger_us) {
  Display display;
  if (action.starts_with("key:")) {
    const KeyChord chord = parse_chord(action.substr(4));
    for (size_t i = 0; i < chord.keys.size(); ++i) {
      if (i + 1 == chord.keys.size()) trigger_us = now_us();
      display.key(chord.keys[i], true);
    }
    std::this_thread::sleep_for(kKeyHold);
    for (auto it = chord.keys.rbegin(); it != chord.keys.rend(); ++it) display.key(*it, false);
    return;
  }
  if (action.starts_with("click:")) {
    const std::vector<int> v = numbers(action.substr(6), ',');
    if (v.size() != 2) die(fmt::format("not a click X,Y: {}", action));
    display.move_pointer(window, v[0], v[1]);
    std::this_thread::sleep_for(kDragStepPause);
    trigger_us = now_us();
    display.button(true);
    std::this_thread::sleep_for(kKeyHold);
    display.button(false);
    return;
  }
  if (action.starts_with("drag:")) {
    const std::vector<int> v = numbers(action.substr(5), ',');
    if (v.size() != 5 || v[4] < 1) die(fmt::format("not a drag X1,Y1,X2,Y2,STEPS: {}", action));
    display.move_pointer(window, v[0], v[1]);
    std::this_thread::sleep_for(kDragStepPause);
    display.button(true);
    for (int step = 1; step <= v[4]; ++step) {
      std::this_thread::sleep_for(kDragStepPause);
      display.move_pointer(window, v[0] + (v[2] - v[0]) * step / v[4],
                           v[1] + (v[3] - v[1]) * step / v[4]);
    }
    std::this_thread::sleep_for(kDragStepPause);
    trigger_us = now_us();
    display.button(false);
    return;
  }
  die(fmt::format("unknown action {}", action));
}

int act(int argc, char** argv) {
  if (argc != 7) die("act WINDOW GEOMETRY LOG SETTLE_MS ACTION");
  const Window window = parse_window(argv[2]);
  const Geometry region = parse_geometry(argv[3]);
  const int64_t settle_us = std::atoll(argv[5]) * 1000;
  const std::string action = argv[6];
  Display display;
  LogTail log(argv[4]);
  std::optional<size_t> shown = display.fingerprint(window, region);
  if (!shown) die("cannot read the window");

  std::atomic<int64_t> trigger_us = 0;
  std::atomic<bool> performed = false;
  std::thread performer([&] {
    perform(window, action, trigger_us);
    performed = true;
  });
  const int64_t deadline = now_us() + 120'000'000;
  std::vector<int64_t> change_us;
  std::optional<int64_t> last_answer_us;
  int answers = 0;
  int64_t quiet_since = 0;
  int64_t polls = 0, poll_us = 0;
  while (true) {
    const int64_t look_us = now_us();
    if (look_us > deadline) die(fmt::format("no settled answer to {}", action));
    for (const std::string& line : log.new_lines()) {
      if (line.find("stage=\"m4_complete\"") == std::string::npos) continue;
      ++answers;
      last_answer_us = line_time_us(line);
      quiet_since = look_us;
    }
    // A change is dated by the start of the look that saw it: the frame came before.
    const std::optional<size_t> seen = display.fingerprint(window, region);
    poll_us += now_us() - look_us;
    ++polls;
    if (seen && *seen != *shown) {
      shown = seen;
      change_us.push_back(look_us);
      quiet_since = look_us;
    }
    if (performed && answers > 0 &&
        look_us - std::max(quiet_since, trigger_us.load()) >= settle_us) {
      break;
    }
    sleep_poll();
  }
  performer.join();
  const int64_t from = trigger_us;
  fmt::print("changes={}\nanswers={}\n", change_us.size(), answers);
  std::string at;
  for (int64_t change : change_us)
    at += fmt::format("{}{:.1f}", at.empty() ? "" : ",", ms_between(from, change));
  fmt::print("changes_at_ms={}\n", at);
  if (!change_us.empty()) {
    fmt::print("first_change_ms={:.1f}\nlast_change_ms={:.1f}\n",
               ms_between(from, change_us.front()), ms_between(from, change_us.back()));
  }
  if (last_answer_us) fmt::print("answer_logged_ms={:.1f}\n", ms_between(from, *last_answer_us));
  fmt::print("look_ms={:.2f}\ntrigger_us={}\n",
             static_cast<double>(poll_us) / 1000.0 / static_cast<double>(polls), from);
  return 0;
}

int frame_log(int argc, char** argv) {
  if (argc != 4) die("frame-log WINDOW STOP_FILE");
  const Window window = parse_window(argv[2]);
  const std::filesystem::path stop = argv[3];
  Display display;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(display.get(), &event_base, &error_base)) die("no DAMAGE extension");
  const Damage damage = XDamageCreate(display.get(), window, XDamageReportNonEmpty);
  XFlush(display.get());
  const int fd = ConnectionNumber(display.get());
  int64_t last_us = 0;
  while (!std::filesystem::exists(stop)) {
    while (XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      if (event.type != event_base + XDamageNotify) continue;
      XDamageSubtract(display.get(), damage, None, None);
      const int64_t at = now_us();
      if (at - last_us >= kSameFrameUs) fmt::print("{}\n", at);
      last_us = at;
    }
    std::fflush(stdout);
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(fd, &read_set);
    timeval timeout{0, 100'000};
    select(fd + 1, &read_set, nullptr, nullptr, &timeout);
  }
  return 0;
}

int plain_build(int argc, char** argv) {
  if (argc != 4) die("plain-build CSV DIR");
  const std::filesystem::path csv = argv[2];
  const std::filesystem::path dir = argv[3];
  const auto start = MonotonicClock::now();
  Result<CsvInspection> inspection = inspect_csv(csv, 2048);
  if (!inspection) die(inspection.error().to_string());
  const double inspect_ms = elapsed_ms(start);
  BuildRequest request;
  request.source_paths = {csv};
  request.datasets_dir = dir / "datasets";
  request.schema = inspection->schema;
  request.x_column_index = 0;
  BuildProgressReporter reporter([] { return true; }, [](float) {});
  const auto build_start = MonotonicClock::now();
  Result<BuildOutcome> outcome = build_dataset_cache(std::move(request), reporter);
  const double build_ms = elapsed_ms(build_start);
  if (!outcome) die(outcome.error().to_string());
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("plain_inspect_ms={:.0f}\nplain_build_ms={:.0f}\nplain_build_peak_rss_mib={:.0f}\n",
             inspect_ms, build_ms, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

// The number after `key` (such as "p95_ms=") in a log line.
std::optional<double> field(const std::string& line, std::string_view key) {
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    if (at > 0 && line[at - 1] != ' ') continue;
    return std::strtod(line.c_str() + at + key.size(), nullptr);
  }
  return std::nullopt;
}

int frame_stats(int argc, char** argv) {
  if (argc != 6) die("frame-stats LOG FRAMES FROM_US TO_US");
  const int64_t from_us = std::atoll(argv[4]);
  const int64_t to_us = std::atoll(argv[5]);
  std::vector<int64_t> frames;
  std::ifstream frame_file(argv[3]);
  for (int64_t at; frame_file >> at;) frames.push_back(at);
  std::vector<int64_t> in_phase;
  for (int64_t at : frames) {
    if (at > from_us && at <= to_us) in_phase.push_back(at);
  }
  double gap_max_ms = 0.0;
  for (size_t i = 1; i < in_phase.size(); ++i) {
    gap_max_ms = std::max(gap_max_ms, ms_between(in_phase[i - 1], in_phase[i]));
  }

  std::vector<double> all_p95, all_max, clean_p95, clean_max;
  std::ifstream log(argv[2]);
  for (std::string line; std::getline(log, line);) {
    if (line.find("stage=\"ui_frame_stats\"") == std::string::npos) continue;
    const std::optional<int64_t> at = line_time_us(line);
    const auto samples = field(line, "samples=");
    const auto p95 = field(line, "p95_ms=");
    const auto max = field(line, "max_ms=");
    if (!at || !samples || !p95 || !max || *at < from_us || *at > to_us) continue;
    all_p95.push_back(*p95);
    all_max.push_back(*max);
    // The frame that logs the line is presented just after it; the others before it.
    const auto drawn = std::count_if(in_phase.begin(), in_phase.end(),
                                     [&](int64_t frame) { return frame <= *at; });
    if (static_cast<double>(drawn) + 1.0 >= *samples) {
      clean_p95.push_back(*p95);
      clean_max.push_back(*max);
    }
  }
  const bool clean = !clean_p95.empty();
  const std::vector<double>& p95s = clean ? clean_p95 : all_p95;
  const std::vector<double>& maxes = clean ? clean_max : all_max;
  fmt::print(
      "frames={}\nframes_per_s={:.1f}\nframe_gap_max_ms={:.1f}\n", in_phase.size(),
      static_cast<double>(in_phase.size()) / std::max(1e-6, ms_between(from_us, to_us) / 1000.0),
      gap_max_ms);
  fmt::print("stats_lines={}\nclean_stats_lines={}\n", all_p95.size(), clean_p95.size());
  if (!p95s.empty()) {
    fmt::print("frame_p95_ms={:.2f}\nframe_p95_median_ms={:.2f}\nframe_max_ms={:.2f}\n",
               percentile(p95s, 1.0), median(p95s), percentile(maxes, 1.0));
  }
  return 0;
}

int write_source(int argc, char** argv) {
  if (argc != 4) die("write-source CSV ROWS");
  const auto start = MonotonicClock::now();
  if (Status written = bench::write_view_csv(argv[2], std::strtoull(argv[3], nullptr, 10));
      !written) {
    die(written.error().to_string());
  }
  fmt::print("source_write_ms={:.0f}\n", elapsed_ms(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "first-frame") return first_frame(argc, argv);
  if (command == "wait-unmapped") return wait_unmapped(argc, argv);
  if (command == "wait-colour") return wait_colour(argc, argv);
  if (command == "act") return act(argc, argv);
  if (command == "frame-log") return frame_log(argc, argv);
  if (command == "plain-build") return plain_build(argc, argv);
  if (command == "frame-stats") return frame_stats(argc, argv);
  if (command == "write-source") return write_source(argc, argv);
  die("commands: first-frame, wait-unmapped, wait-colour, act, frame-log, frame-stats, "
      "plain-build, "
      "write-source");
}
