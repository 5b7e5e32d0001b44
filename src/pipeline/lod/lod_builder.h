#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "data/cache/series_point.h"
#include "platform/error.h"

namespace morrowtide {

// The summary of one series over one bucket: its first, last, minimum and maximum point.
// Of two equal values the point of the smaller row is kept; a comparison with NaN lets
// the newer point win.
struct SeriesAggregate {
  std::optional<SeriesPoint> first;
  std::optional<SeriesPoint> last;
  std::optional<SeriesPoint> min;
  std::optional<SeriesPoint> max;
  uint64_t valid_count = 0;  // rows that entered, null cells (as 0.0) included

  // Combines the summaries of two adjacent buckets, `earlier` covering the lower rows.
  static SeriesAggregate merge(const SeriesAggregate& earlier, const SeriesAggregate& later);
};

// One bucket of one pyramid level. `bucket_x_start` and `bucket_x_end` are the X of the
// first and of the last row, not a minimum and a maximum.
struct LodBucket {
  std::vector<SeriesAggregate> aggregates;  // one per series, in series order
  uint64_t bucket_id = 0;                   // position within its level, from 0
  uint64_t start_row = 0;
  uint64_t end_row_exclusive = 0;
  int64_t bucket_x_start = 0;
  int64_t bucket_x_end = 0;
  uint64_t row_count = 0;
  uint8_t level = 0;  // from 1
};

// The merge state of one level: the buckets received since the last carry, merged.
struct PendingMerge {
  std::optional<LodBucket> bucket;
  uint64_t members = 0;
};

// Streams rows, in row order, into the level-of-detail pyramid: level 1 summarises every
// `base_bucket_rows` rows, every further level `fanout` buckets of the level below, up to
// the first level of a single bucket. Each call returns the buckets it completed, a
// level-1 bucket before the parents it completed in turn; memory does not grow with the
// number of rows.
class LodBuilder {
 public:
  // Fails for `series_count` 0. `base_bucket_rows` 0 or `fanout` below 2 is a caller fault.
  static Result<LodBuilder> create(size_t series_count, uint64_t base_bucket_rows, uint64_t fanout);

  // Adds one row: `values` holds one value per series, in series order. Allocates only
  // when the row completes a level-1 bucket.
  std::vector<LodBucket> push_row(int64_t x_ms, std::span<const double> values, uint64_t row);
  // Closes the pyramid and returns the remaining buckets; a second call returns none.
  std::vector<LodBucket> finish();

  size_t series_count() const { return series_count_; }

 private:
  LodBuilder(size_t series_count, uint64_t base_bucket_rows, uint64_t fanout);

  LodBucket take_raw_bucket();
  void emit(size_t level, LodBucket bucket, std::vector<LodBucket>& emitted);

  size_t series_count_;
  bool raw_open_ = false;
  uint64_t raw_start_row_ = 0;
  // The open bucket's summaries, one per series: all four points are set from its first row
  // on, and each series' row count is `raw_rows_`.
  struct RawSeries {
    SeriesPoint first, last, min, max;
  };
  std::vector<RawSeries> raw_aggregates_;
  uint64_t raw_end_row_exclusive_ = 0;
  int64_t raw_x_start_ = 0;
  int64_t raw_x_end_ = 0;
  uint64_t raw_rows_ = 0;
  std::vector<PendingMerge> pending_;     // entry k belongs to level k + 1
  std::vector<uint64_t> next_bucket_id_;  // entry k is the next bucket id of level k + 1
  uint64_t base_bucket_rows_;
  uint64_t fanout_;
  bool finished_ = false;
};

}  // namespace morrowtide
