#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/desktop/view_records.h"

namespace morrowtide {

class DesktopApp;

// The Data View panel's usual lowest height and its highest share of the free area.
inline constexpr float kDataViewMinHeightPoints = 180.0f;
inline constexpr float kDataViewMaxShare = 0.7f;

// The bounds of the Data View panel's height in a free area `free_height` points high: at
// most 0.7 of it but at least 180, never more than the area; at least 180 or the whole area.
struct HeightBounds {
  float min_height = 0.0f;
  float max_height = 0.0f;
};
HeightBounds data_view_height_bounds(float free_height);
// The panel's height after the grip moved `dy_points` down (dragging up makes it taller),
// kept within the bounds; a `dy_points` of 0 only clamps.
float dragged_panel_height(float height_points, float dy_points, HeightBounds bounds);

// A signed 64-bit decimal: one optional leading "+" or "-", then ASCII digits and nothing
// else; out-of-range values do not parse.
std::optional<int64_t> parse_unix_ms(std::string_view text);
// Whether the ready dataset's X column holds date-time text.
bool date_time_x(const DesktopApp& app);
// "Load Range": validates the inputs of the form shown, moves the charts to the range and
// makes it the Data View range; an invalid range only sets the status text.
void submit_data_view_range(DesktopApp& app, const ViewRegion& region);

// "Close" of the Data View, and the toolbar's "Data View" toggle.
void close_data_view(DesktopApp& app);
void toggle_data_view(DesktopApp& app);

// The pages of the rows the Data View table showed in one frame, each once, in the order
// they were first met: those to request and those found in the cache.
struct PageUse {
  std::vector<uint64_t> to_request;
  std::vector<uint64_t> visible_cached;

  void clear() {
    to_request.clear();
    visible_cached.clear();
  }
};
// After the table was drawn: touches the cached pages it showed, then requests the others.
void apply_page_use(DesktopApp& app, const PageUse& use);

}  // namespace morrowtide
