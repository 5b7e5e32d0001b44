/*
 * Derives from the application state what the central panel shows and what its charts start from,
 * without drawing or changing that state. The panel asks central_content first; once a result is
 * accepted, chart_count supplies the number of charts from which chart_grid_layout picks its
 * columns.
 */
#include "ui/charts/central_rules.h"

#include <algorithm>

#include "pipeline/query/viewport.h"

namespace morrowtide {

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
    // Zero charts count as one, so the division below never sees zero columns.
    columns =
        std::min<size_t>(std::max<size_t>(charts, 1), available_width_points < 1240.0f ? 2 : 3);
  }
  const float gaps = static_cast<float>(columns - 1) * 10.0f;
  // For example, 1300 points and five charts give three columns, 20 points of gaps and cells of
  // about 426.7 points.
  const float cell = (available_width_points - gaps) / static_cast<float>(columns);
  return {columns, std::max(cell, 260.0f)};
}

std::optional<int64_t> selected_row_x_ms(const DesktopApp& app) {
  if (!app.data_view_selected_row) return std::nullopt;
  const uint64_t row = *app.data_view_selected_row;
  const auto page = app.table_pages.find(row / kTablePageRows);
  // The quotient picks the page and the remainder the row in it; a page may hold fewer rows than
  // kTablePageRows, hence the size check.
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

const CacheManifest* wide_dataset(const DesktopApp& app) {
  // The pointer is borrowed from app.dataset and must not outlive it.
  return app.dataset != nullptr && !reads_every_series(*app.dataset) ? app.dataset.get() : nullptr;
}

size_t chart_count(const DesktopApp& app, const std::vector<M4Series>& series) {
  const auto ticked = [&](const auto& s) {
    // A series whose id maps to no column is not counted.
    const std::optional<size_t> column = series_column(app.series_columns, s.id);
    return column && app.checked_series.contains(*column);
  };
  if (const CacheManifest* wide = wide_dataset(app)) {
    return static_cast<size_t>(std::ranges::count_if(wide->series, ticked));
  }
  return static_cast<size_t>(std::ranges::count_if(series, ticked));
}

}  // namespace morrowtide
