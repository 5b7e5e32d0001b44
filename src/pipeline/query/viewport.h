#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/cache/series_point.h"
#include "pipeline/query/query_engine.h"
#include "pipeline/query/requests.h"
#include "platform/error.h"

namespace morrowtide {

// DuckDB binds a select list in time that grows with the square of its length, and lays a
// sorted row out in one block of 256 KiB, so no statement selects more than this many
// columns: a source whose every series fits one statement is read whole at every view; a
// wider one reads only the series the charts show, in as many statements over the same rows
// as they need.
inline constexpr size_t kMaxSelectedColumns = 3334;  // a level file's 6 + 13 x 256 series

// Whether every query of the dataset reads all its series in one statement per file.
bool reads_every_series(const CacheManifest& manifest);

// The positions in the manifest's series list that a query for `request` reads: all of them
// when reads_every_series, otherwise the request's positions that exist, ascending, once each.
std::vector<uint32_t> series_to_read(const CacheManifest& manifest, const ViewportRequest& request);

// One series of a viewport result.
struct SeriesPoints {
  std::string id;
  std::string source_column_name;
  // From a pyramid level four points per bucket, per result chunk all first points, then all
  // last, minimum and maximum points (not in X order); from the Base file one per row.
  std::vector<SeriesPoint> points;
  // Rows covered: the valid counts of the returned buckets, or the returned Base rows.
  uint64_t valid_total = 0;
};

// The answer to one viewport query; built once, then shared read-only by the viewport buffer,
// the UI and the M4 worker.
struct ViewportResult {
  std::vector<uint64_t> bucket_ids;        // bucket ids, or row indices for the Base rows
  std::vector<int64_t> bucket_x_start;     // bucket start X, or the row's X
  std::vector<int64_t> bucket_x_end;       // bucket end X, or the row's X
  std::vector<SeriesPoints> series;        // the series read, in manifest order
  std::vector<uint32_t> series_positions;  // their positions in the manifest's series list
  std::string sql;
  int64_t query_min_ms = 0;  // the queried X range, both ends inclusive
  int64_t query_max_ms = 0;
  uint64_t rows = 0;  // buckets or Base rows returned
  uint64_t selected_columns = 0;
  double query_ms = 0.0;  // preparation to the end of decoding
  uint8_t level = 0;      // 0 the Base rows, k >= 1 pyramid level k
};

struct ViewportAnswer {
  std::shared_ptr<const ViewportResult> result;
  double query_ms = 0.0;  // 0.0 on a buffer hit
  bool buffer_hit = false;
};

// Answers one chart view: from the viewport buffer when it holds a result of the chosen level
// whose queried range covers the view, else by querying the view widened by half its width on
// each side (clamped to the data's X range), which then becomes the buffer. A failed query
// leaves the buffer as it was.
Result<ViewportAnswer> query_viewport(QueryEngine& engine, const ViewportRequest& request);

// Reads the buckets of pyramid level `level` (or, for level 0, the Base rows) that overlap
// [min_ms, max_ms], both ends inclusive, with the series at `positions` (ascending positions
// in the manifest's series list), or with every series. A null Base series cell reads as 0.0,
// the value the pyramid gives it. The series are read kMaxSelectedColumns at a time; the
// statements after the first must find the same rows.
Result<ViewportResult> execute_level_query(QueryEngine& engine, uint8_t level, int64_t min_ms,
                                           int64_t max_ms, std::span<const uint32_t> positions);
Result<ViewportResult> execute_level_query(QueryEngine& engine, uint8_t level, int64_t min_ms,
                                           int64_t max_ms);

// The range a buffer miss queries: the view widened by half its width (rounded toward zero) on
// each side, clamped to [x_min_ms, x_max_ms]. Never overflows; the view itself is not clamped,
// so the range may be empty (min above max).
struct QueryRange {
  int64_t min_ms;
  int64_t max_ms;
};
QueryRange widened_query_range(int64_t view_min_ms, int64_t view_max_ms, int64_t x_min_ms,
                               int64_t x_max_ms);

}  // namespace morrowtide
