// Time to build one frame of nine line charts of 5,000 points each (what M4 returns for a
// 1,240-point-wide plot) into ImGui draw lists, on one thread and without a GPU, with the
// pointer over one chart so that every chart draws the shared cursor: first the plots alone,
// then the same charts as the chart grid draws them, each with its header, swatch and label,
// in one column. Also counts the heap allocations of the timed frames, ours (operator new)
// and ImGui's, which steady frames should not make. Prints key=value lines; the times are
// medians over many frames.

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "gui/chart_format.h"
#include "gui/plot_widget_ui.h"
#include "platform/clock.h"
#include "stats.h"
#include "ui/charts/charts_grid_ui.h"
#include "ui/imgui_alloc_counter.h"
#include "ui/imgui_headless.h"

namespace {

using namespace morrowtide;

constexpr int kCharts = 9;
constexpr int kPoints = 5'000;
constexpr float kPlotWidth = 1'240.0f;
constexpr float kPlotHeight = 260.0f;
constexpr float kSpacing = 8.0f;
constexpr int kWarmupFrames = 20;
constexpr int kFrames = 300;
constexpr double kStartMs = 1.7e12;

// Sorted X about a second apart and a random walk of values.
std::vector<PlotPoint> random_walk(std::mt19937_64& random) {
  std::uniform_real_distribution<double> gap(500.0, 1'500.0);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<PlotPoint> points;
  points.reserve(kPoints);
  double x = kStartMs;
  double value = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    points.emplace_back(x, value);
    x += gap(random);
    value += step(random);
  }
  return points;
}

struct Chart {
  std::vector<PlotPoint> points;
  PlotLine line;
  PlotMarker marker;
};

PlotSpec chart_spec(const Chart& chart, int index, AxisRange view) {
  PlotSpec spec;
  spec.id = static_cast<ImGuiID>(1 + index);
  spec.size = ImVec2(kPlotWidth, kPlotHeight);
  spec.x_link = 100;
  spec.cursor_link = 101;
  spec.x = PlotAxis{AxisBounds::Initial, view, 0.0, AxisTicks::Time, axis_time_formatter};
  spec.y = PlotAxis{AxisBounds::Fit, {}, 0.08, AxisTicks::Values, {}};
  spec.min_y_axis_width = 56.0f;
  spec.hover = write_chart_hover_text;
  spec.lines = std::span(&chart.line, 1);
  spec.markers = std::span(&chart.marker, 1);
  return spec;
}

struct FrameFigures {
  double median_ms = 0.0;
  double p90_ms = 0.0;
  size_t vertices = 0;
  size_t commands = 0;
  double allocations_per_frame = 0.0;
};

// Times `draw` inside a window that fills the display, after warm-up frames.
template <class Draw>
FrameFigures time_frames(testing::ImGuiHeadless& gui, Draw draw) {
  std::vector<double> frame_ms;
  frame_ms.reserve(kFrames);
  FrameFigures figures;
  std::optional<testing::AllocationCounter> counter;
  for (int frame = 0; frame < kWarmupFrames + kFrames; ++frame) {
    if (frame == kWarmupFrames) counter.emplace();
    const auto start = MonotonicClock::now();
    gui.new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("charts", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    const ImDrawData* data = gui.render();
    if (frame >= kWarmupFrames) frame_ms.push_back(elapsed_ms(start));
    if (frame + 1 == kWarmupFrames + kFrames) {
      const testing::AllocationCounts counts = counter->counts();
      figures.allocations_per_frame = static_cast<double>(counts.heap + counts.imgui) / kFrames;
      figures.vertices = static_cast<size_t>(data->TotalVtxCount);
      figures.commands = testing::drawn_commands(data).size();
    }
  }
  figures.median_ms = median(frame_ms);
  figures.p90_ms = percentile(frame_ms, 0.9);
  return figures;
}

}  // namespace

int main() {
  const testing::CountingImGuiAllocator imgui_allocator;  // before the context
  // Tall enough for the charts with their 26-point headers, so that every chart is drawn.
  const float height = kCharts * (kPlotHeight + 26.0f + 4.0f + 10.0f);
  testing::ImGuiHeadless gui(ImVec2(kPlotWidth + 20.0f, height + 20.0f));
  std::mt19937_64 random(42);
  std::vector<Chart> charts(kCharts);
  for (Chart& chart : charts) {
    chart.points = random_walk(random);
    chart.line = PlotLine{"sensor", chart.points, IM_COL32(37, 99, 168, 255), 1.2f};
    chart.marker = PlotMarker{chart.points[kPoints / 2].first, IM_COL32(244, 63, 94, 255), 1.6f};
  }
  const AxisRange view{charts.front().points.front().first, charts.front().points.back().first};
  gui.mouse_move(ImVec2(kPlotWidth * 0.5f, 4 * (kPlotHeight + kSpacing) + kPlotHeight * 0.5f));

  const FrameFigures plots = time_frames(gui, [&] {
    for (int i = 0; i < kCharts; ++i) draw_line_plot(chart_spec(charts[i], i, view));
  });

  std::vector<M4Series> series;
  std::set<size_t> ticked;
  SeriesColumns series_columns;
  std::vector<ColumnDescriptor> descriptors;
  for (int i = 0; i < kCharts; ++i) {
    series.push_back(
        M4Series{fmt::format("s{:04}", i), fmt::format("sensor {}", i), charts[i].points});
    series_columns.emplace(series.back().id, descriptors.size());
    ticked.insert(descriptors.size());
    descriptors.emplace_back().name = series.back().source_column_name;
  }
  const std::vector<uint64_t> series_ordinals(descriptors.size(), 0);
  const std::map<std::string, std::pair<double, double>> y_bounds;
  const ChartGridItems items{
      .view = {.viewport_change_counter = 1,
               .cell_width_points = kPlotWidth,
               .vertical_layout = true,
               .view_range = {static_cast<int64_t>(view.min), static_cast<int64_t>(view.max)},
               .y_bounds = &y_bounds,
               .chart_tool = ChartTool::ZoomXY,
               .selected_row_x_ms = static_cast<int64_t>(charts[0].points[kPoints / 2].first)},
      .series = series,
      .ticked = ticked,
      .series_columns = series_columns,
      .series_ordinals = series_ordinals,
      .descriptors = descriptors,
      .columns = 1,
  };
  std::vector<size_t> in_sight;
  M4Series waiting;
  const FrameFigures panels = time_frames(gui, [&] {
    ChartFrameExchange exchange;
    in_sight.clear();
    charts_grid(items, {in_sight, waiting}, exchange);
  });

  const double points = static_cast<double>(kCharts) * kPoints;
  fmt::print("charts={}\npoints_per_chart={}\nframes={}\n", kCharts, kPoints, kFrames);
  fmt::print("charts_frame_ms={:.3f}\n", plots.median_ms);
  fmt::print("charts_frame_p90_ms={:.3f}\n", plots.p90_ms);
  fmt::print("vertices={}\ndraw_commands={}\n", plots.vertices, plots.commands);
  fmt::print("vertices_per_point={:.3f}\n", static_cast<double>(plots.vertices) / points);
  fmt::print("chart_panels_frame_ms={:.3f}\n", panels.median_ms);
  fmt::print("chart_panels_frame_p90_ms={:.3f}\n", panels.p90_ms);
  fmt::print("chart_panels_vertices_per_point={:.3f}\n",
             static_cast<double>(panels.vertices) / points);
  fmt::print("charts_allocations_per_frame={:.2f}\n", plots.allocations_per_frame);
  fmt::print("chart_panels_allocations_per_frame={:.2f}\n", panels.allocations_per_frame);
  return 0;
}
