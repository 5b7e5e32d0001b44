#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/desktop/chart_report.h"
#include "app/desktop/view_records.h"
#include "gui/palette.h"
#include "gui/plot_widget_ui.h"
#include "pipeline/m4/m4.h"

namespace morrowtide {

// What every chart of one frame is drawn with.
struct ChartFrameView {
  uint64_t viewport_change_counter = 0;  // part of every plot's and link group's identity
  float cell_width_points = 0.0f;
  bool vertical_layout = false;
  TimeRange view_range;  // the X range a new plot starts from
  const std::map<std::string, std::pair<double, double>>* y_bounds = nullptr;  // by series id
  ChartTool chart_tool = ChartTool::ZoomXY;
  std::optional<int64_t> selected_row_x_ms;
};

// What the charts of one frame read and write: the gestures running across frames and the
// frame's report, which the central panel applies once every chart is drawn.
struct ChartFrameExchange {
  std::optional<BoxSelection> box_zoom_drag;
  std::optional<int64_t> range_drag_start_ms;
  ChartFrameReport report;
};

// One chart at the cursor: the header with the colour swatch and label, then the plot, then
// the gestures of the active tool. `colour` is the chart's copy for this frame; a colour
// picked in its menu is used at once and reported. `position` counts the charts drawn before
// it in this frame; the first one reports its X range and secondary clicks. Returns what the
// plot was drawn with.
PlotFrame chart_panel_ui(const M4Series& series, uint64_t chart_number, Rgba& colour,
                         size_t position, const ChartFrameView& view, ChartFrameExchange& exchange);

// The body of an open colour menu: the ten palette colours in rows of five. A primary click
// on one makes it the chart colour. Widget ids derive from `id`.
void series_colour_menu(Rgba& colour, ImGuiID id);

// The plot's items: the series line, drawn from the series' points in place, and the dashed
// "selected row" marker when a row is selected.
struct SeriesPlotItems {
  PlotLine line;
  std::optional<PlotMarker> marker;
};
SeriesPlotItems series_plot_items(const M4Series& series, Rgba colour,
                                  std::optional<int64_t> selected_row_x_ms);

}  // namespace morrowtide
