#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/colour.h"

namespace morrowtide {

// The active chart tool; it is not saved between runs.
enum class ChartTool : uint8_t {
  ZoomXY = 0,     // box zoom on both axes
  ZoomX = 1,      // box zoom on the X axis only
  ZoomY = 2,      // box zoom on the Y axis only
  Pan = 3,        // drag the time axis
  DataRange = 4,  // a drag on a chart selects the Data View's time range
};

// The box selection in progress, shared by all charts across frames. Only the chart whose
// series started it draws and finishes it; its tool is the selection's mode for the whole drag.
struct BoxSelection {
  std::string series_id;
  float start_x = 0.0f;  // pointer position in screen points where the drag started
  float start_y = 0.0f;
  ChartTool tool = ChartTool::ZoomXY;
  friend bool operator==(const BoxSelection&, const BoxSelection&) = default;
};

// A finished box selection.
struct BoxZoomResult {
  std::string series_id;
  bool apply_x = false;
  std::pair<double, double> x_range;  // Unix ms, smaller first
  bool apply_y = false;
  std::pair<double, double> y_range;  // smaller first
};

// What the charts of one frame report to the central panel, which applies it after all
// charts are drawn.
struct ChartFrameReport {
  struct PlotRange {
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    double plot_width_points = 0.0;
  };
  std::optional<PlotRange> plot_range;  // the first chart's X bounds, every frame
  bool step_back = false;               // a secondary click on the first chart
  std::optional<std::pair<int64_t, int64_t>> data_view_selection;  // start < end
  std::optional<BoxZoomResult> box_zoom;
  std::vector<std::pair<std::string, Rgba>> colour_changes;  // series id, new colour
};

}  // namespace morrowtide
