#pragma once

#include <optional>

#include "app/desktop/chart_report.h"
#include "app/desktop/view_records.h"

namespace morrowtide {

class DesktopApp;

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

// Takes the chart request a newly ready dataset left and makes it over the whole extent.
void take_pending_chart_request(DesktopApp& app, const ViewRegion& region);

// Applies what the charts reported after they were drawn, with the drag state they left.
// True when a Data View range was drawn, which opens the Data View.
bool apply_chart_report(DesktopApp& app, const ChartFrameReport& report,
                        std::optional<BoxSelection> box_zoom_drag,
                        std::optional<int64_t> range_drag_start_ms, const ViewRegion& region);

}  // namespace morrowtide
