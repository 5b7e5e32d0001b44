#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace morrowtide {

// One chart view as the UI requests it. Not checked when built or submitted: the view may
// be empty or inverted, and the level choice and the reduction define what that yields.
struct ViewportRequest {
  ViewportRequest() = default;
  ViewportRequest(int64_t min_ms, int64_t max_ms, double width_points, double pixels_per_pt,
                  std::vector<uint32_t> shown_series = {})
      : view_min_ms(min_ms),
        view_max_ms(max_ms),
        plot_width_points(width_points),
        pixels_per_point(pixels_per_pt),
        series(std::move(shown_series)) {}

  int64_t view_min_ms = 0;  // inclusive
  int64_t view_max_ms = 0;  // inclusive
  double plot_width_points = 0.0;
  double pixels_per_point = 0.0;
  // The series the charts show, as positions in the manifest's series list. Read only for a
  // source too wide to read every series at each view (reads_every_series).
  std::vector<uint32_t> series;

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
