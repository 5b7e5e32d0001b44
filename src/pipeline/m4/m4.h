#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/cache/series_point.h"

namespace morrowtide {

// Reduces one series to at most four points (first, last, minimum, maximum) per bucket of
// [x_min, x_max], both ends inclusive, split into `bucket_count` buckets of equal X width.
// The input may come in any order: first and last are chosen by X (ties keep the earliest,
// respectively the latest, in input order); minimum and maximum by value (ties keep the
// smaller row; a comparison with NaN lets the newer point win). Within a bucket a source row
// appears once, and the output ascends in X, then row.
//
// `bucket_count` must be positive (the caller's budget is never below 1; zero panics). Ranges
// that hold no bucket of positive width are defined too: `x_min == x_max` (a dataset whose
// rows all share one X, requested over exactly that instant) is one bucket holding the points
// at that X, and `x_max < x_min` yields no points. Any pair of 64-bit bounds works.
std::vector<SeriesPoint> m4_reduce(std::span<const SeriesPoint> points, int64_t x_min,
                                   int64_t x_max, uint64_t bucket_count);

namespace detail {
// The four roles of one bucket, pointing into the input; all null until the bucket's first
// point sets all four.
struct M4Bucket {
  const SeriesPoint* first = nullptr;
  const SeriesPoint* last = nullptr;
  const SeriesPoint* min = nullptr;
  const SeriesPoint* max = nullptr;
};
}  // namespace detail

// The memory of one reduction, kept by a thread that reduces series one after another so that
// each reduction reuses the bucket array and output of the one before.
class M4Workspace {
 private:
  friend std::span<const SeriesPoint> m4_reduce(std::span<const SeriesPoint>, int64_t, int64_t,
                                                uint64_t, M4Workspace&);
  std::vector<detail::M4Bucket> buckets_;
  std::vector<SeriesPoint> reduced_;
};

// m4_reduce into `workspace`: the same points, which stay valid until the workspace is used
// again.
std::span<const SeriesPoint> m4_reduce(std::span<const SeriesPoint> points, int64_t x_min,
                                       int64_t x_max, uint64_t bucket_count,
                                       M4Workspace& workspace);

// One reduced series as the charts draw it.
struct M4Series {
  std::string id;
  std::string source_column_name;
  std::vector<std::pair<double, double>> points;  // (x_ms, value), in reduction order
};

// The reduced series of one chart query with the figures of the query and the reduction.
// Built once by the M4 worker, then shared read-only.
struct M4Result {
  std::string source_id;
  std::vector<M4Series> series;  // in manifest order
  uint64_t generation = 0;
  int64_t view_min_ms = 0;
  int64_t view_max_ms = 0;
  uint64_t input_buckets = 0;  // level buckets or Base rows the query returned, margins included
  double query_ms = 0.0;       // 0 when the view came from the viewport buffer
  double m4_ms = 0.0;
  uint64_t output_points = 0;  // over all series together
  bool buffer_hit = false;
  uint8_t level = 0;  // 0 the Base rows, k >= 1 pyramid level k
};

// The reduced points as (x_ms, value) pairs; X beyond 2^53 in magnitude loses its lowest
// digits, and the row is dropped.
std::vector<std::pair<double, double>> to_plot_points(std::span<const SeriesPoint> points);

}  // namespace morrowtide
