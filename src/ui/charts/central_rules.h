#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/desktop/chart_report.h"
#include "app/desktop/desktop_app.h"

namespace morrowtide {

// The chart shortcuts pressed in one frame (each acts at most once per frame) and the Alt
// state of the input at that moment.
struct ChartShortcuts {
  bool s = false;
  bool h = false;
  bool t = false;
  bool plus_or_equals = false;
  bool minus = false;
  bool left = false;
  bool right = false;
  bool zero = false;
  bool g = false;
  bool v = false;
  bool alt_held = false;
};

// Applies the shortcuts in their fixed order: tools, zoom in, zoom out, history, full
// extent, layout. Requests use `region`, the central panel's.
void apply_chart_shortcuts(DesktopApp& app, const ChartShortcuts& keys, const ViewRegion& region);

// The view around the middle of a viewport: half as wide (zoom in) or twice as wide (zoom
// out), rounded to whole milliseconds.
TimeRange zoomed_in(TimeRange viewport);
TimeRange zoomed_out(TimeRange viewport);

// Takes the chart request a newly ready dataset left and makes it over the whole extent.
void take_pending_chart_request(DesktopApp& app, const ViewRegion& region);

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

// Each chartable column's 1-based position among the numeric columns other than the time
// axis, in column order.
std::map<std::string, uint64_t> chart_numbers(const DesktopApp& app);
// The colour of each ticked name: its first column's, or the default series colour.
std::map<std::string, Rgba> chart_colours(const DesktopApp& app);
// The X of the selected Data View row while its page is cached.
std::optional<int64_t> selected_row_x_ms(const DesktopApp& app);
// The X range the charts start from: the viewport, else the accepted result's view.
TimeRange chart_view_range(const DesktopApp& app, const M4Result& result);
// The charts' copy of the box selection: only the box-zoom tools continue one.
std::optional<BoxSelection> box_zoom_drag_for_charts(const DesktopApp& app);
// The number of charts: series whose column is ticked.
size_t chart_count(const DesktopApp& app, const std::vector<M4Series>& series);

// Applies what the charts reported after they were drawn. True when a Data View range was
// drawn, which opens the Data View.
bool apply_chart_report(DesktopApp& app, ChartFrameReport report,
                        std::optional<BoxSelection> box_zoom_drag,
                        std::optional<int64_t> range_drag_start_ms, const ViewRegion& region);

}  // namespace morrowtide
