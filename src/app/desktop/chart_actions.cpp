// What the chart area's keys, its toolbar and the charts themselves ask of the view.

#include "app/desktop/chart_actions.h"

#include <algorithm>
#include <utility>

#include "app/desktop/desktop_app.h"
#include "platform/saturating.h"

namespace morrowtide {
namespace {

// An id that matches no column, or an index past the column list, is skipped; for a repeated
// series the last change wins.
void apply_colour_changes(DesktopApp& app,
                          const std::vector<std::pair<std::string, Rgba>>& changes) {
  for (const auto& [series_id, colour] : changes) {
    const std::optional<size_t> column = series_column(app.series_columns, series_id);
    if (column && *column < app.columns.size()) app.columns[*column].colour = colour;
  }
}

// Stores or requests a finished box selection; true when it changed the view.
bool apply_box_zoom(DesktopApp& app, const BoxZoomResult& zoom, const ViewRegion& region) {
  bool y_changed = false;
  if (zoom.apply_y) {
    const auto stored = app.y_bounds.find(zoom.series_id);
    // Selecting exactly the stored bounds again counts as no change.
    y_changed = stored == app.y_bounds.end() || stored->second != zoom.y_range;
    if (y_changed) app.y_bounds.insert_or_assign(zoom.series_id, zoom.y_range);
  }
  if (zoom.apply_x) {
    // The Y bounds are already stored here, so a selection on both axes needs just this one
    // request.
    app.request_viewport(saturating_round<int64_t>(zoom.x_range.first),
                         saturating_round<int64_t>(zoom.x_range.second), region);
    return true;
  }
  if (y_changed) {
    // A change of Y alone requests no chart data; the counter records it instead.
    app.viewport_change_counter += 1;
    return true;
  }
  return false;
}

// The charts' own pan or zoom: follows the first chart's range once it moved far enough.
void follow_plot_range(DesktopApp& app, const ChartFrameReport::PlotRange& reported,
                       const ViewRegion& region) {
  if (!app.dataset || app.chart_queries_paused()) return;
  const auto [start, end] = clamp_to_extent(reported.start_ms, reported.end_ms, *app.dataset);
  // Clamping can leave an empty range, which is not worth a request.
  if (end <= start) return;
  if (app.viewport) {
    // Both ends must stay within a thousandth of the range: 3,600 ms for a visible hour. Below
    // 1,000 ms the division gives 0 and the minimum of 1 ms applies. The comparison is with the
    // current viewport, not the last report, so a slow pan still adds up until it passes the
    // threshold.
    const uint64_t threshold = std::max<uint64_t>(1, absolute_difference(end, start) / 1000);
    if (absolute_difference(start, app.viewport->start_ms) <= threshold &&
        absolute_difference(end, app.viewport->end_ms) <= threshold) {
      return;
    }
    // The range being left enters the history before the new one is requested, so a step back can
    // return to it.
    app.viewport_history.push(app.viewport->start_ms, app.viewport->end_ms);
  }
  // The width is the one the chart reported; only the pixel density comes from the region.
  app.request_charts(start, end, reported.plot_width_points, region.pixels_per_point);
}

}  // namespace

// The keys are tested independently, so a later test overrides an earlier one: S, H and T together
// leave DataRange, and G with V leaves the vertical layout.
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
  // The request is cleared before it is checked, so it is tried once at most, even when its range
  // turns out empty.
  const std::optional<TimeRange> pending = std::exchange(app.pending_chart_request, std::nullopt);
  if (!pending || pending->start_ms >= pending->end_ms) return;
  // The plot width is worked out from the panel and the layout, not taken from a chart's report.
  app.request_charts(pending->start_ms, pending->end_ms,
                     chart_plot_width(region.available_width_points, app.vertical_layout),
                     region.pixels_per_point);
}

bool apply_chart_report(DesktopApp& app, const ChartFrameReport& report,
                        std::optional<BoxSelection> box_zoom_drag,
                        std::optional<int64_t> range_drag_start_ms, const ViewRegion& region) {
  apply_colour_changes(app, report.colour_changes);
  // Both drag states are overwritten on every call, so an empty value ends a drag even when the
  // function returns early below.
  app.range_drag_start_ms = range_drag_start_ms;
  app.box_zoom_drag = std::move(box_zoom_drag);
  if (report.step_back) app.viewport_back(region);
  // After a step back the charts still report the range they were drawn with, which would
  // undo the step; so would it a box zoom's.
  const bool box_zoomed = report.box_zoom && apply_box_zoom(app, *report.box_zoom, region);
  // A box zoom that only repeats the stored Y bounds is not handled, and the plot range is then
  // followed as usual.
  const bool handled = report.step_back || box_zoomed;
  if (report.data_view_selection) {
    const auto [start, end] = *report.data_view_selection;
    app.request_viewport(start, end, region);
    app.set_data_view_range(start, end);
    app.view_mode = ViewMode::ChartsWithDataView;
    // Returning here skips the reported plot range, which predates the viewport just requested.
    return true;
  }
  if (!handled && report.plot_range) follow_plot_range(app, *report.plot_range, region);
  return false;
}

}  // namespace morrowtide
