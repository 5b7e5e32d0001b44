#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/chart_actions.h"
#include "app/desktop/chart_report.h"
#include "app/desktop/data_view_actions.h"
#include "app/desktop/view_records.h"
#include "platform/utc_parts.h"

namespace morrowtide {

// The Data View's range inputs, which its text fields and date-time popups edit in place.
struct RangeInputs {
  std::string& start_text;
  std::string& end_text;
  UtcDateTimeParts& start_parts;
  UtcDateTimeParts& end_parts;
};

// The few values of the application that widgets edit in place while they are drawn: the
// column search text and the range inputs. Everything else drawing code only reads.
struct BoundInputs {
  std::string& column_search;
  RangeInputs range;
};

// A tick of one column's row in the column table: set by its tick box, toggled by a click
// elsewhere on the row.
struct SeriesTick {
  size_t index = 0;
  std::optional<bool> ticked;  // absent: toggle
};

// A toolbar button that moves the view, with the region whose width the request uses.
struct ViewStep {
  enum class Kind : uint8_t { Back, Forward, FullExtent };
  Kind kind = Kind::Back;
  ViewRegion region;
};

// What the charts of a frame left behind: their report and the gestures running across
// frames.
struct ChartsOutcome {
  ChartFrameReport report;
  std::optional<BoxSelection> box_zoom_drag;
  std::optional<int64_t> range_drag_start_ms;
};

// What the user did in one frame, as drawing code reports it. The keys are read before
// anything is drawn, and DesktopApp::apply_key_actions carries them out before the panels
// draw, so that the frame that reads a shortcut already shows its effect; everything else
// DesktopApp::apply_actions carries out after the frame is drawn. Drawing code reaches
// nothing outside the application: a link it opens and a frame it wants later are entries
// here too. The record is kept from frame to frame and cleared before each, so its lists
// keep their room.
struct UserActions {
  // Keys, and the central panel's region, where the shortcuts and the charts' report act;
  // both are known from the window before anything is drawn.
  ChartShortcuts shortcuts;
  std::optional<ViewRegion> central_region;

  // The About and Software Update windows, for the state they were drawn with.
  bool about_closed = false;
  struct UpdateWindowOutcome {
    bool dismissed = false;  // one of its buttons
    bool open = true;        // false once its title-bar button closed it
  };
  std::optional<UpdateWindowOutcome> update_window;  // present when the window was shown

  // Header, and the links of the status bar and the windows.
  bool check_for_updates = false;
  bool open_about = false;
  std::optional<std::string> open_url;  // opened only when it is an https address

  // Column panel.
  bool open_csv = false;
  std::optional<size_t> time_axis;
  std::optional<bool> all_series;
  std::vector<SeriesTick> series_ticks;
  bool load = false;

  // Central panel: the toolbar, the pending chart request and the charts' report.
  std::optional<ChartTool> tool;
  std::optional<ViewStep> view_step;
  std::optional<bool> vertical_layout;
  bool toggle_data_view = false;
  std::optional<ViewRegion> chart_request_region;  // where the pending chart request is made
  bool charts_drawn = false;
  ChartsOutcome charts;
  std::vector<size_t> charts_in_sight;  // the columns of the charts drawn in sight, in order

  // Data View.
  struct HeightChange {
    HeightBounds bounds;
    float dy_points = 0.0f;  // the grip's movement; 0 only keeps the height in its bounds
  };
  std::optional<HeightChange> data_view_height;
  bool close_data_view = false;
  std::optional<ViewRegion> load_range;  // "Load Range", with the panel's region
  std::optional<uint64_t> selected_row;
  std::optional<int64_t> table_scroll_points;  // the wheel or the scroll bar moved the rows
  PageUse page_use;

  // A frame wanted after this long, for what turns without input (a spinner); the shortest
  // of the frame's wishes.
  std::optional<std::chrono::milliseconds> repaint_after;
  void repaint_within(std::chrono::milliseconds delay);

  // Empties the record for the next frame, keeping the room of its lists.
  void clear();
};

}  // namespace morrowtide
