// The column panel's cost per frame for sources of 100, 1,000 and 20,000 columns.
//
// columns_<n>_frame_ms: one frame of the column panel (search box, time-axis selector, header
// and the column table) drawn into ImGui draw lists without a GPU, in a window as large as the
// layout's panel, with the pointer resting on a row; nothing changes between frames. The
// median over many frames; _p90_ms the 90th percentile.
//
// columns_<n>_frame_vertices: the vertices of that frame, which show that its rows were drawn.
//
// columns_<n>_search_frame_ms: the same frame when the search text changed since the previous
// one, as while typing: each frame alternates between two search texts.
//
// columns_<n>_new_list_frame_ms: the first frame after an inspection delivered a new column
// list (the inspection itself not counted); the median over new_lists lists.
//
// Prints key=value lines.

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench.h"
#include "gui/look.h"
#include "platform/clock.h"
#include "stats.h"
#include "ui/columns/column_panel_ui.h"
#include "ui/imgui_headless.h"

namespace {

using namespace morrowtide;

constexpr int kWarmupFrames = 20;
constexpr int kFrames = 200;
constexpr int kNewLists = 20;
constexpr char kSource[] = "2222222222222222222222222222222222222222222222222222222222222222";
const ImVec2 kPanel(420, 900);

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_columns: {}\n", message);
  std::exit(1);
}

// A runtime that answers nothing but the events handed to it.
class QueuedRuntime final : public WorkerRuntime {
 public:
  Status start_inspection(const std::string&, std::vector<std::filesystem::path>) override {
    return {};
  }
  Status submit_build(const std::string&, uint64_t, BuildRequest) override { return {}; }
  void submit_query(const std::string&, uint64_t, const ViewportRequest&) override {}
  void submit_table_page(const std::string&, uint64_t, const TablePageRange&) override {}
  std::optional<WorkerEvent> try_recv_event() override {
    if (events.empty()) return std::nullopt;
    WorkerEvent event = std::move(events.back());
    events.pop_back();
    return event;
  }

  std::vector<WorkerEvent> events;
};

class BenchHost final : public WindowlessHost {
 public:
  RepaintCallback repaint_callback() override {
    return std::make_shared<const std::function<void()>>([] {});
  }
  std::vector<std::filesystem::path> pick_csv_files() override { return {}; }
  std::unique_ptr<WorkerRuntime> start_runtime(RepaintCallback) override {
    auto runtime = std::make_unique<QueuedRuntime>();
    queue = runtime.get();
    return runtime;
  }

  QueuedRuntime* queue = nullptr;
};

// A wide source: a time column, then sensors of three kinds and a few text columns.
SchemaRef wide_schema(int columns) {
  Schema schema{{{"time_ms", DataType::Int64, true}}};
  for (int i = 1; i < columns; ++i) {
    static constexpr const char* kKinds[] = {"temperature", "pressure", "flow_rate", "label"};
    const char* kind = kKinds[i % 4];
    const DataType type =
        i % 4 == 3 ? DataType::Utf8 : (i % 4 == 2 ? DataType::Int64 : DataType::Float64);
    schema.fields.push_back({fmt::format("sensor_{:05}_{}", i, kind), type, true});
  }
  return std::make_shared<const Schema>(std::move(schema));
}

struct Figures {
  double frame_ms = 0.0;
  double frame_p90_ms = 0.0;
  double search_frame_ms = 0.0;
  double new_list_frame_ms = 0.0;
  int frame_vertices = 0;
};

Figures run(int columns, const std::filesystem::path& home) {
  BenchHost host;
  Result<std::unique_ptr<DesktopApp>> created = windowless_app(host, home);
  if (!created) die(created.error().to_string());
  DesktopApp* app = created->get();
  app->dataset_key = kSource;
  const auto inspect = [&] {
    host.queue->events.push_back(
        WorkerEvent{WorkerEvent::Inspected{kSource, {}, wide_schema(columns), 10}});
    app->drain_worker_events();
    if (app->columns.size() != static_cast<size_t>(columns)) die("the inspection was lost");
  };
  inspect();

  testing::ImGuiHeadless ui(kPanel);
  GuiFonts fonts;
  ui.use_gui_fonts(fonts);
  ImGui::GetStyle() = light_style_points();
  ui.mouse_move(ImVec2(200, 300));  // on a row of the table
  DrawState state;
  const auto frame = [&] {
    ui.new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kPanel);
    ImGui::Begin("columns-panel", nullptr, ImGuiWindowFlags_NoDecoration);
    app->draw_and_apply(
        {.draw = [&](const DesktopApp& shown, BoundInputs inputs, UserActions& actions) {
          draw_columns_panel(shown, inputs.column_search, actions, state);
        }});
    ImGui::End();
    ui.render();
  };

  Figures figures;
  std::vector<double> frame_ms;
  for (int i = 0; i < kWarmupFrames; ++i) frame();
  for (int i = 0; i < kFrames; ++i) {
    const auto start = MonotonicClock::now();
    frame();
    frame_ms.push_back(elapsed_ms(start));
  }
  figures.frame_ms = median(frame_ms);
  figures.frame_p90_ms = percentile(frame_ms, 0.9);
  figures.frame_vertices = ImGui::GetDrawData()->TotalVtxCount;

  std::vector<double> search_ms;
  for (int i = 0; i < kFrames; ++i) {
    app->column_search = i % 2 == 0 ? "TEMP" : "pressure";
    const auto start = MonotonicClock::now();
    frame();
    search_ms.push_back(elapsed_ms(start));
  }
  figures.search_frame_ms = median(search_ms);

  std::vector<double> new_list_ms;
  app->column_search.clear();
  for (int i = 0; i < kNewLists; ++i) {
    inspect();
    const auto start = MonotonicClock::now();
    frame();
    new_list_ms.push_back(elapsed_ms(start));
  }
  figures.new_list_frame_ms = median(new_list_ms);
  return figures;
}

}  // namespace

int main() {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / fmt::format("morrowtide-bench-columns-{}", getpid());
  fmt::print("frames={}\nnew_lists={}\n", kFrames, kNewLists);
  for (const int columns : {100, 1'000, 20'000}) {
    const Figures figures = run(columns, home / std::to_string(columns));
    fmt::print("columns_{}_frame_ms={:.3f}\ncolumns_{}_frame_p90_ms={:.3f}\n", columns,
               figures.frame_ms, columns, figures.frame_p90_ms);
    fmt::print("columns_{}_frame_vertices={}\n", columns, figures.frame_vertices);
    fmt::print("columns_{}_search_frame_ms={:.3f}\n", columns, figures.search_frame_ms);
    fmt::print("columns_{}_new_list_frame_ms={:.3f}\n", columns, figures.new_list_frame_ms);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(home);
  return 0;
}
