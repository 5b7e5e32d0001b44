// The Data View table's cost per frame and the time from a scroll to the rows on screen.
//
// table_frame_ms: one frame of the table with 40 visible rows of 12 data columns (plus the
// "Row" column) built into ImGui draw lists without a GPU; the median over many frames.
//
// scroll_to_rows_ms: against the real background runtime, a Data View range of 50 M rows is
// set, then the table is scrolled to a row near the middle of the range and frames are drawn
// as the window would, each after the runtime's repaint signal, until the rows show instead of
// placeholders: the page request, its answer as an event, and the frame that draws it. The
// median over --scrolls scrolls to different pages. The runtime builds its cache from a CSV
// source of --rows rows (X every 10 ms) kept in --dir; the first run writes that source.
//
// Prints key=value lines.

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_bench.h"
#include "platform/clock.h"
#include "stats.h"
#include "ui/draw_state.h"
#include "ui/imgui_headless.h"
#include "ui/table/data_view_panel_ui.h"
#include "ui/table/data_view_table_ui.h"
#include "view_source.h"

namespace {

using namespace morrowtide;

constexpr int kDataColumns = 12;
constexpr int kVisibleRows = 40;
constexpr int kWarmupFrames = 30;
constexpr int kFrames = 600;
constexpr uint64_t kRangeRows = 50'000'000;
const ImVec2 kDisplay(2560, 1440);

struct Options {
  uint64_t rows = 100'000'000;
  int scrolls = 9;
  std::filesystem::path dir;
  bool runtime = true;
};

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_data_view: {}\n", message);
  std::exit(1);
}

// Pages of rows shaped like a wide CSV: times, counts, measures and short labels.
PageSnapshot sample_pages(uint64_t first_page, uint64_t pages) {
  PageSnapshot snapshot;
  for (uint64_t p = first_page; p < first_page + pages; ++p) {
    auto page = std::make_shared<TablePageResult>();
    page->page = p;
    page->page_size = kTablePageRows;
    for (uint64_t i = 0; i < kTablePageRows; ++i) {
      const uint64_t r = p * kTablePageRows + i;
      TableRow row;
      row.row_index = static_cast<int64_t>(r);
      for (int c = 0; c < kDataColumns; ++c) {
        switch (c % 4) {
          case 0:
            row.values.push_back(fmt::format("{}", bench::kStartMs + static_cast<int64_t>(r) * 10));
            break;
          case 1:
            row.values.push_back(fmt::format("{:.4f}", static_cast<double>(r % 9973) * 0.731));
            break;
          case 2:
            row.values.push_back(fmt::format("{}", r * 7 % 100'003));
            break;
          default:
            row.values.push_back(fmt::format("sensor-{:03}/channel-{:02}/long-label", r % 997, c));
            break;
        }
      }
      page->rows.push_back(std::move(row));
    }
    snapshot.emplace(p, std::move(page));
  }
  return snapshot;
}

void run_table_frames() {
  testing::ImGuiHeadless ui(kDisplay);
  GuiFonts fonts;
  ui.use_gui_fonts(fonts);
  constexpr uint64_t first_row = 500'100;
  const PageSnapshot pages = sample_pages(first_row / kTablePageRows, 2);
  std::vector<Field> columns;
  std::vector<ColumnWidthSpec> specs{{88, 64, 150}};
  for (int c = 0; c < kDataColumns; ++c) {
    columns.push_back({fmt::format("column_{:02}", c), DataType::Utf8, true});
    specs.push_back({160, 80, 480});
  }
  DrawState state;
  DataViewTable table;
  table.id = 0x7ab1e;
  table.specs = &specs;
  table.widths = &state.column_widths.stored(table.id, specs);
  table.grips = &state.scratch.data_view_grips;
  table.offsets = &state.scratch.data_view_offsets;
  table.columns = columns;
  table.available_height_points = kTableHeaderHeight + kVisibleRows * kTableRowHeight;
  table.total_rows = 1'000'000'000;
  table.pages = &pages;
  table.scroll_points = static_cast<int64_t>(first_row) * kTableRowHeight;
  ui.mouse_move(ImVec2(600, 400));  // over a row: its hover fill and a cut text's tooltip

  std::vector<double> frame_ms;
  size_t vertices = 0;
  size_t pages_shown = 0;
  PageUse use;
  table.use = &use;
  for (int frame = 0; frame < kWarmupFrames + kFrames; ++frame) {
    const auto start = MonotonicClock::now();
    ui.new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kDisplay);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    use.clear();
    data_view_table(table);
    ImGui::End();
    const ImDrawData* data = ui.render();
    if (frame >= kWarmupFrames) frame_ms.push_back(elapsed_ms(start));
    vertices = static_cast<size_t>(data->TotalVtxCount);
    pages_shown = use.visible_cached.size();
  }
  fmt::print("table_visible_rows={}\ntable_data_columns={}\nframes={}\n", kVisibleRows,
             kDataColumns, kFrames);
  fmt::print("table_frame_ms={:.3f}\ntable_frame_p90_ms={:.3f}\n", median(frame_ms),
             percentile(frame_ms, 0.9));
  fmt::print("table_vertices={}\ntable_pages_shown={}\n", vertices, pages_shown);
  std::fflush(stdout);
}

// Counts the runtime's repaint requests, so that frames are drawn only when something came.
struct RepaintSignal {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;

  // Waits for a repaint request after `seen`; false after the deadline.
  bool wait(uint64_t& seen, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, timeout, [&] { return count != seen; })) return false;
    seen = count;
    return true;
  }
};

// The window's side of the application, without a window: the real runtime, the CSV source
// as the file dialog's answer, and no update check.
class BenchHost final : public WindowlessHost {
 public:
  BenchHost(std::filesystem::path csv, std::shared_ptr<RepaintSignal> signal)
      : csv_(std::move(csv)), signal_(std::move(signal)) {}

  RepaintCallback repaint_callback() override {
    return std::make_shared<const std::function<void()>>([signal = signal_] {
      std::lock_guard lock(signal->mutex);
      ++signal->count;
      signal->changed.notify_all();
    });
  }
  std::vector<std::filesystem::path> pick_csv_files() override { return {csv_}; }

 private:
  std::filesystem::path csv_;
  std::shared_ptr<RepaintSignal> signal_;
};

// Drains the events after each repaint request until `done` holds.
template <class Done>
void drain_until(DesktopApp& app, RepaintSignal& signal, uint64_t& seen, std::string_view what,
                 Done done) {
  while (true) {
    app.drain_worker_events();
    if (done()) return;
    if (!signal.wait(seen, std::chrono::seconds(900))) die(fmt::format("timed out: {}", what));
  }
}

void run_scrolls(const Options& options) {
  const std::filesystem::path csv = options.dir / "source.csv";
  if (!std::filesystem::exists(options.dir / "source-ready")) {
    std::filesystem::create_directories(options.dir);
    const auto start = MonotonicClock::now();
    if (Status written = bench::write_view_csv(csv, options.rows); !written) {
      die(written.error().to_string());
    }
    std::FILE* ready = std::fopen((options.dir / "source-ready").c_str(), "w");
    if (ready == nullptr) die("cannot write the ready marker");
    std::fclose(ready);
    fmt::print("source_write_ms={:.0f}\n", elapsed_ms(start));
  }
  auto signal = std::make_shared<RepaintSignal>();
  uint64_t seen = 0;
  BenchHost host(csv, signal);
  const std::filesystem::path home = options.dir / "app";
  Result<std::unique_ptr<DesktopApp>> created = windowless_app(host, home);
  if (!created) die(created.error().to_string());
  DesktopApp* app = created->get();

  app->open_sources();
  drain_until(*app, *signal, seen, "inspection",
              [&] { return app->status != DatasetStatus::Inspecting; });
  if (app->status != DatasetStatus::AwaitingLoad) die(app->status_text);
  auto start = MonotonicClock::now();
  app->run_load_action();
  drain_until(*app, *signal, seen, "build", [&] {
    return app->status == DatasetStatus::Ready || app->status == DatasetStatus::Failed;
  });
  if (app->status != DatasetStatus::Ready) die(app->status_text);
  fmt::print("runtime_build_ms={:.0f}\n", elapsed_ms(start));

  // 50 M rows from the row at a quarter of the source, or the whole of a smaller source.
  const uint64_t range_rows = std::min(kRangeRows, options.rows);
  const int64_t range_start =
      bench::kStartMs + static_cast<int64_t>((options.rows - range_rows) / 2) * bench::kStepMs;
  const int64_t range_end = range_start + static_cast<int64_t>(range_rows) * bench::kStepMs - 1;
  start = MonotonicClock::now();
  app->set_data_view_range(range_start, range_end);
  drain_until(*app, *signal, seen, "first page", [&] { return app->data_view_total_rows; });
  if (*app->data_view_total_rows != range_rows) die("the range holds another number of rows");
  fmt::print("range_rows={}\nfirst_page_ms={:.3f}\n", range_rows, elapsed_ms(start));

  testing::ImGuiHeadless ui(ImVec2(1400, 900));
  GuiFonts fonts;
  ui.use_gui_fonts(fonts);
  app->view_mode = ViewMode::ChartsWithDataView;
  DrawState state;
  // One frame as the window draws it; whether any row still waits for its page.
  const auto frame = [&] {
    app->drain_worker_events();
    ui.new_frame();
    testing::TextCapture capture;
    app->draw_and_apply(
        {.draw = [&](const DesktopApp& shown, BoundInputs inputs, UserActions& actions) {
          draw_data_view_overlay(shown, inputs.range, actions, state, ImVec2(0, 0), ImVec2(1400, 900));
        }});
    const bool loading = capture.finish().find("Loading") != std::string::npos;
    ui.render();
    return loading;
  };
  for (int i = 0; i < kWarmupFrames; ++i) frame();

  std::vector<double> scroll_ms, answer_ms, query_ms;
  for (int s = 0; s < options.scrolls; ++s) {
    // Near the middle, a different page each time, so that every scroll waits for a page.
    const uint64_t row = range_rows / 2 + static_cast<uint64_t>(s) * 7919 * kTablePageRows;
    app->data_view_scroll_points = static_cast<int64_t>(row) * kTableRowHeight;
    const uint64_t page = row / kTablePageRows;
    start = MonotonicClock::now();
    bool loading = frame();
    while (loading) {
      if (!signal->wait(seen, std::chrono::seconds(60))) die("timed out: a page");
      app->drain_worker_events();
      if (answer_ms.size() == scroll_ms.size() && app->table_pages.contains(page)) {
        answer_ms.push_back(elapsed_ms(start));
        query_ms.push_back(app->table_pages.at(page)->query_ms);
      }
      loading = frame();
    }
    scroll_ms.push_back(elapsed_ms(start));
  }
  fmt::print("scrolls={}\nscroll_to_rows_ms={:.3f}\nscroll_to_rows_max_ms={:.3f}\n",
             scroll_ms.size(), median(scroll_ms), percentile(scroll_ms, 1.0));
  // From the scroll to the page's arrival in the cache, without the frame that draws it.
  fmt::print("scroll_to_page_ms={:.3f}\n", median(answer_ms));
  // The page query alone, as the runtime timed it.
  fmt::print("page_query_ms={:.3f}\n", median(query_ms));
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--no-runtime") {
      options.runtime = false;
    } else if (i + 1 < argc && flag == "--rows") {
      options.rows = std::strtoull(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && flag == "--scrolls") {
      options.scrolls = std::atoi(argv[++i]);
    } else if (i + 1 < argc && flag == "--dir") {
      options.dir = argv[++i];
    } else {
      die(fmt::format("unknown option {}", flag));
    }
  }
  if (options.rows < 1'000'000 || options.scrolls < 1) {
    die("--rows must be >= 1000000, --scrolls >= 1");
  }
  if (options.dir.empty()) {
    options.dir = std::filesystem::temp_directory_path() /
                  fmt::format("morrowtide-bench-data-view-{}", options.rows);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  run_table_frames();
  if (options.runtime) run_scrolls(options);
  return 0;
}
