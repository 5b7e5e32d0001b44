#include "ui/charts/central_rules.h"

#include <algorithm>
#include <utility>

#include "platform/saturating.h"

namespace morrowtide {
namespace {

double width_of(TimeRange range) {
  return static_cast<double>(static_cast<__int128>(range.end_ms) - range.start_ms);
}

__int128 distance(int64_t a, int64_t b) {
  const __int128 difference = static_cast<__int128>(a) - b;
  return difference < 0 ? -difference : difference;
}

void apply_colour_changes(DesktopApp& app,
                          const std::vector<std::pair<std::string, Rgba>>& changes) {
  for (const auto& [name, colour] : changes) {
    const auto column = std::find_if(app.columns.begin(), app.columns.end(),
                                     [&](const ColumnDescriptor& c) { return c.name == name; });
    if (column != app.columns.end()) column->colour = colour;
  }
}

// Stores or requests a finished box selection; true when it changed the view.
bool apply_box_zoom(DesktopApp& app, const BoxZoomResult& zoom, const ViewRegion& region) {
  bool y_changed = false;
  if (zoom.apply_y) {
    const auto stored = app.y_bounds.find(zoom.series_id);
    y_changed = stored == app.y_bounds.end() || stored->second != zoom.y_range;
    if (y_changed) app.y_bounds.insert_or_assign(zoom.series_id, zoom.y_range);
  }
  if (zoom.apply_x) {
    app.request_viewport(saturating_round<int64_t>(zoom.x_range.first),
                         saturating_round<int64_t>(zoom.x_range.second), region);
    return true;
  }
  if (y_changed) {
    app.viewport_change_counter += 1;
    return true;
  }
  return false;
}

// The charts' own pan or zoom: follows the first chart's range once it moved far enough.
void follow_plot_range(DesktopApp& app, const ChartFrameReport::PlotRange& reported,
                       const ViewRegion& region) {
  if (!app.dataset || app.chart_queries_paused()) return;
  const int64_t start = std::max(reported.start_ms, app.dataset->x_min_ms);
  const int64_t end = std::min(reported.end_ms, app.dataset->x_max_ms);
  if (end <= start) return;
  if (app.viewport) {
    const __int128 threshold = std::max<__int128>(1, distance(end, start) / 1000);
    if (distance(start, app.viewport->start_ms) <= threshold &&
        distance(end, app.viewport->end_ms) <= threshold) {
      return;
    }
    app.viewport_history.push(app.viewport->start_ms, app.viewport->end_ms);
  }
  app.request_charts(start, end, reported.plot_width_points, region.pixels_per_point);
}

}  // namespace

TimeRange zoomed_in(TimeRange viewport) {
  const double width = width_of(viewport);
  const double centre = static_cast<double>(viewport.start_ms) + width / 2.0;
  return {saturating_round<int64_t>(centre - width / 4.0),
          saturating_round<int64_t>(centre + width / 4.0)};
}

TimeRange zoomed_out(TimeRange viewport) {
  const double width = width_of(viewport);
  const double centre = static_cast<double>(viewport.start_ms) + width / 2.0;
  return {saturating_round<int64_t>(centre - width), saturating_round<int64_t>(centre + width)};
}

void apply_chart_shortcuts(DesktopApp& app, const ChartShortcuts& keys, const ViewRegion& region) {
  if (keys.s) app.chart_tool = ChartTool::ZoomXY;
  if (keys.h) app.chart_tool = ChartTool::Pan;
  if (keys.t) app.chart_tool = ChartTool::DataRange;
  if (keys.plus_or_equals && app.viewport) {
    const TimeRange range = zoomed_in(*app.viewport);
    app.request_viewport(range.start_ms, range.end_ms, region);
  }
  if (keys.minus && app.viewport) {
    const TimeRange range = zoomed_out(*app.viewport);
    app.request_viewport(range.start_ms, range.end_ms, region);
  }
  if (keys.left && keys.alt_held) app.viewport_back(region);
  if (keys.right && keys.alt_held) app.viewport_forward(region);
  if (keys.zero) app.restore_full_extent(region);
  if (keys.g) app.vertical_layout = false;
  if (keys.v) app.vertical_layout = true;
}

void take_pending_chart_request(DesktopApp& app, const ViewRegion& region) {
  const std::optional<TimeRange> pending = std::exchange(app.pending_chart_request, std::nullopt);
  if (!pending || pending->start_ms >= pending->end_ms) return;
  app.request_charts(pending->start_ms, pending->end_ms,
                     chart_plot_width(region.available_width_points, app.vertical_layout),
                     region.pixels_per_point);
}

CentralContent central_content(const DesktopApp& app) {
  if (!app.dataset_key) return CentralContent::NoSource;
  if (!app.controller.accepted_results.contains(*app.dataset_key)) {
    return CentralContent::WaitingForData;
  }
  return CentralContent::Charts;  // NoCharts is decided once the series are known
}

ChartGridLayout chart_grid_layout(float available_width_points, size_t charts,
                                  bool vertical_layout) {
  size_t columns = 1;
  if (!vertical_layout && available_width_points >= 720.0f) {
    columns =
        std::min<size_t>(std::max<size_t>(charts, 1), available_width_points < 1240.0f ? 2 : 3);
  }
  const float gaps = static_cast<float>(columns - 1) * 10.0f;
  const float cell = (available_width_points - gaps) / static_cast<float>(columns);
  return {columns, std::max(cell, 260.0f)};
}

std::map<std::string, uint64_t> chart_numbers(const DesktopApp& app) {
  std::map<std::string, uint64_t> numbers;
  uint64_t next = 1;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    const ColumnDescriptor& column = app.columns[i];
    if (!column.is_numeric || i == app.time_axis_column) continue;
    numbers.emplace(column.name, next++);
  }
  return numbers;
}

std::map<std::string, Rgba> chart_colours(const DesktopApp& app) {
  std::map<std::string, Rgba> colours;
  for (const std::string& name : app.checked_series) {
    const auto column = std::find_if(app.columns.begin(), app.columns.end(),
                                     [&](const ColumnDescriptor& c) { return c.name == name; });
    colours.emplace(name, column == app.columns.end() ? kDefaultSeriesColour : column->colour);
  }
  return colours;
}

std::optional<int64_t> selected_row_x_ms(const DesktopApp& app) {
  if (!app.data_view_selected_row) return std::nullopt;
  const uint64_t row = *app.data_view_selected_row;
  const auto page = app.table_pages.find(row / kTablePageRows);
  if (page == app.table_pages.end() || row % kTablePageRows >= page->second->rows.size()) {
    return std::nullopt;
  }
  return page->second->rows[row % kTablePageRows].x_ms;
}

TimeRange chart_view_range(const DesktopApp& app, const M4Result& result) {
  if (app.viewport) return *app.viewport;
  return {result.view_min_ms, result.view_max_ms};
}

std::optional<BoxSelection> box_zoom_drag_for_charts(const DesktopApp& app) {
  const bool box_tool = app.chart_tool == ChartTool::ZoomXY || app.chart_tool == ChartTool::ZoomX ||
                        app.chart_tool == ChartTool::ZoomY;
  return box_tool ? app.box_zoom_drag : std::nullopt;
}

size_t chart_count(const DesktopApp& app, const std::vector<M4Series>& series) {
  return static_cast<size_t>(std::count_if(series.begin(), series.end(), [&](const M4Series& s) {
    return app.checked_series.contains(s.source_column_name);
  }));
}

bool apply_chart_report(DesktopApp& app, ChartFrameReport report,
                        std::optional<BoxSelection> box_zoom_drag,
                        std::optional<int64_t> range_drag_start_ms, const ViewRegion& region) {
  apply_colour_changes(app, report.colour_changes);
  app.range_drag_start_ms = range_drag_start_ms;
  app.box_zoom_drag = std::move(box_zoom_drag);
  if (report.step_back) app.viewport_back(region);
  const bool handled = report.box_zoom && apply_box_zoom(app, *report.box_zoom, region);
  if (report.data_view_selection) {
    const auto [start, end] = *report.data_view_selection;
    app.request_viewport(start, end, region);
    app.set_data_view_range(start, end);
    app.view_mode = ViewMode::ChartsWithDataView;
    return true;
  }
  if (!handled && report.plot_range) follow_plot_range(app, *report.plot_range, region);
  return false;
}

}  // namespace morrowtide
