// Heap allocations of whole window frames in which nothing changes: after warm-up, a frame
// drawn again over the same state, with the pointer resting on a chart, should allocate
// nothing, neither in our code nor in ImGui's. The counted frames must also have drawn what
// the scenario claims: both charts' lines and the rows of the tables.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_counter.h"
#include "app/desktop/desktop_fixture.h"
#include "app/desktop/layout_ui.h"
#include "gui/look.h"
#include "gui/palette.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/table_page.h"
#include "ui/imgui_alloc_counter.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::AllocationCounter;
using testing::AllocationCounts;
using testing::FakeHost;
using testing::ImGuiHeadless;
using testing::kSource;
using testing::TempDir;

constexpr int kWarmUpFrames = 60;
constexpr int kCountedFrames = 50;
constexpr int kChartPoints = 2'001;
constexpr int64_t kStartMs = 1'700'000'000'000;
constexpr int64_t kEndMs = kStartMs + (kChartPoints - 1) * 1'000;
// 50 frames a second: the frame statistics are computed once within the counted frames.
constexpr std::chrono::milliseconds kFrameInterval{20};

struct Scenario {
  const char* name;
  int extra_columns = 0;  // float columns besides time_ms, value and count
  bool data_view = false;
  const char* column_search = "";
  std::vector<std::string_view> rows_shown;  // texts of table rows the frames must show
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// One frame as the program's runner makes it.
void run_frame(ImGuiHeadless& gui, FakeHost& host, DesktopApp& app, const FrameUi& draw) {
  host.advance(kFrameInterval);
  gui.new_frame(std::chrono::duration<float>(kFrameInterval).count());
  app.update(draw);
  gui.render();
}

// The vertices in the series' colour that the charts' scroll area drew: the lines' and the
// headers' swatches.
size_t chart_line_vertices(const ImDrawData& data) {
  size_t count = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    if (std::strstr(list._OwnerName, "/charts-scroll_") == nullptr) continue;
    for (const ImDrawVert& vertex : list.VtxBuffer) count += vertex.col == palette::kDefaultSeries;
  }
  return count;
}

SchemaRef schema_with(int extra_columns) {
  Schema schema{{{"time_ms", DataType::Int64, true},
                 {"value", DataType::Float64, true},
                 {"count", DataType::Int64, true}}};
  for (int i = 0; i < extra_columns; ++i) {
    schema.fields.push_back({"extra_" + std::to_string(i), DataType::Float32, true});
  }
  return std::make_shared<const Schema>(std::move(schema));
}

// The two charts' answer: a point a second over the whole extent.
std::shared_ptr<const M4Result> chart_result(const CacheManifest& manifest, uint64_t generation) {
  auto result = std::make_shared<M4Result>();
  result->source_id = kSource;
  result->generation = generation;
  result->view_min_ms = manifest.x_min_ms;
  result->view_max_ms = manifest.x_max_ms;
  for (const SeriesEntry& entry : manifest.series) {
    M4Series series{entry.id, entry.source_column_name, {}};
    for (int i = 0; i < kChartPoints; ++i) {
      series.points.emplace_back(static_cast<double>(kStartMs + i * 1'000), (i % 97) * 0.25);
    }
    result->series.push_back(std::move(series));
  }
  result->output_points = 2 * kChartPoints;
  return result;
}

std::shared_ptr<const TablePageResult> table_page(const TablePageRange& range) {
  auto page = std::make_shared<TablePageResult>();
  page->start_ms = range.start_ms;
  page->end_ms = range.end_ms;
  page->page = range.page;
  page->page_size = range.page_size;
  page->total_rows = kChartPoints;
  for (uint64_t i = 0; i < range.page_size; ++i) {
    const auto row = static_cast<int64_t>(range.page * range.page_size + i);
    const int64_t x_ms = kStartMs + row * 1'000;
    page->rows.push_back(TableRow{
        {std::to_string(x_ms), std::to_string(row * 0.25), std::to_string(row)}, row, x_ms});
  }
  return page;
}

// The window over a source whose two series are charted and, as the scenario asks, more
// columns and the Data View with its first page.
class SteadyFrames {
 public:
  explicit SteadyFrames(const Scenario& scenario) : gui_(ImVec2(1400, 900)) {
    gui_.use_gui_fonts(fonts_);
    ImGui::GetStyle() = light_style_points();
    app_ = make_app();
    host_.dialog_answers.push_back({"/data/a.csv"});
    app_->open_sources();
    app_->dataset_key = kSource;
    deliver(WorkerEvent::Inspected{kSource, {}, schema_with(scenario.extra_columns), 10});
    app_->run_load_action();
    auto manifest = testing::make_manifest(kStartMs, kEndMs, {"value", "count"});
    deliver(WorkerEvent::DatasetReady{kSource, "/cache/datasets", manifest,
                                      app_->controller.generation});
    app_->column_search = scenario.column_search;
    if (scenario.data_view) {
      app_->view_mode = ViewMode::ChartsWithDataView;
      app_->set_data_view_range(kStartMs, kEndMs);
    }
    frames(2);  // the charts and the Data View ask for their data
    EXPECT_FALSE(host_.runtime->queries.empty());
    deliver(WorkerEvent::M4Done{kSource, chart_result(*manifest, app_->controller.generation),
                                app_->controller.generation});
    for (const auto& asked : host_.runtime->pages) {
      deliver(WorkerEvent::TablePage{kSource, table_page(asked.range), asked.request_id});
    }
    // The pointer rests on the first chart.
    gui_.mouse_move(ImVec2(900, 250));
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) run_frame(gui_, host_, *app_, draw_);
  }

  // The allocations of all the counted frames together, after the warm-up. What the last of
  // them drew stays in ImGui's draw data until the next frame.
  AllocationCounts count_steady_frames() {
    frames(kWarmUpFrames);
    AllocationCounter counter;
    frames(kCountedFrames);
    return counter.counts();
  }

  DesktopApp& app() { return *app_; }

 private:
  std::unique_ptr<DesktopApp> make_app() {
    AppSettings settings;
    settings.check_updates = false;
    return testing::make_app(host_, temp_, std::move(settings));
  }

  void deliver(WorkerEvent::Variant event) {
    host_.runtime->events.push_back(WorkerEvent{std::move(event)});
    app_->drain_worker_events();
  }

  testing::CountingImGuiAllocator allocator_;  // before the context, which it allocates
  TempDir temp_;
  FakeHost host_;
  GuiFonts fonts_;
  ImGuiHeadless gui_;
  std::unique_ptr<DesktopApp> app_;
  DrawState draw_state_;
  FrameUi draw_ = window_frame_ui(draw_state_);
};

class SteadyFrameAlloc : public ::testing::TestWithParam<Scenario> {};

TEST_P(SteadyFrameAlloc, AFrameWithNothingChangingAllocatesNothing) {
  if (!testing::allocation_counting_available()) {
    GTEST_SKIP() << "the sanitizers' allocators replace the counting operator new";
  }
  const Scenario& scenario = GetParam();
  SteadyFrames window(scenario);
  const AllocationCounts counts = window.count_steady_frames();
  ASSERT_EQ(window.app().controller.accepted_results.size(), 1u);
  if (scenario.data_view) {
    ASSERT_FALSE(window.app().table_pages.empty());
  }
  EXPECT_EQ(counts.imgui, 0u);
  EXPECT_EQ(counts.heap, 0u);

  // The last counted frame: both charts drew their whole line (one opaque vertex or more per
  // point), and the tables their rows.
  const ImDrawData* drawn = ImGui::GetDrawData();
  EXPECT_GE(chart_line_vertices(*drawn), 2u * kChartPoints);
  for (const std::string_view row : scenario.rows_shown) {
    EXPECT_TRUE(testing::drew_text(drawn, row)) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, SteadyFrameAlloc,
    ::testing::Values(Scenario{"TwoChartsReady", 0, false, "", {"time_ms", "value", "count"}},
                      // Row 1's time and value, from the page that arrived.
                      Scenario{"DataViewOpenWithRows", 0, true, "", {"1700000001000", "0.250000"}},
                      Scenario{
                          "ColumnPanelWith1000Columns", 997, false, "", {"extra_0", "extra_9"}},
                      // Only the matching columns: extra_19 is the eleventh.
                      Scenario{"ColumnPanelWith20000ColumnsSearched",
                               19'997,
                               false,
                               " Extra_1",
                               {"extra_1", "extra_19"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morrowtide
