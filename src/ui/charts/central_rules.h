#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/desktop/chart_report.h"
#include "app/desktop/desktop_app.h"

namespace morrowtide {

// What the central panel shows below the toolbar.
enum class CentralContent : uint8_t { NoSource, WaitingForData, NoCharts, Charts };
CentralContent central_content(const DesktopApp& app);

struct ChartGridLayout {
  size_t columns = 1;
  float cell_width_points = 0.0f;
};
// One column when narrower than 720 points or stacked; else up to two below 1240 points and
// three above, never more than there are charts. Cells are at least 260 points wide.
ChartGridLayout chart_grid_layout(float available_width_points, size_t charts,
                                  bool vertical_layout);

// The X of the selected Data View row while its page is cached.
std::optional<int64_t> selected_row_x_ms(const DesktopApp& app);
// The X range the charts start from: the viewport, else the accepted result's view.
TimeRange chart_view_range(const DesktopApp& app, const M4Result& result);
// The charts' copy of the box selection: only the box-zoom tools continue one.
std::optional<BoxSelection> box_zoom_drag_for_charts(const DesktopApp& app);
// The dataset of a source too wide to read every series at each view, whose charts stand for
// every ticked series, read or not; null for any other source.
const CacheManifest* wide_dataset(const DesktopApp& app);
// The number of charts: series whose column is ticked (of the dataset, for a wide source).
size_t chart_count(const DesktopApp& app, const std::vector<M4Series>& series);

}  // namespace morrowtide
