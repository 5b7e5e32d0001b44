#pragma once

#include <cstdint>

namespace morrowtide {

// One chart view as the UI requests it. Not checked when built or submitted: the view may
// be empty or inverted, and the level choice and the reduction define what that yields.
struct ViewportRequest {
  int64_t view_min_ms = 0;  // inclusive
  int64_t view_max_ms = 0;  // inclusive
  double plot_width_points = 0.0;
  double pixels_per_point = 0.0;

  friend bool operator==(const ViewportRequest&, const ViewportRequest&) = default;
};

// One Data View page as the UI requests it. Only the page query checks the range and the
// page size.
struct TablePageRange {
  int64_t start_ms = 0;  // inclusive
  int64_t end_ms = 0;    // inclusive
  uint64_t page = 0;     // from 0
  uint64_t page_size = 0;

  friend bool operator==(const TablePageRange&, const TablePageRange&) = default;
};

}  // namespace morrowtide
