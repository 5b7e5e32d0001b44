/*
 * Builds the pyramid bottom-up while rows stream in. Rows fold into one open raw bucket; once
 * full, it is emitted as level 1 and merged into that level's pending group, and a full group is
 * carried up the same way, recursively. Only the open bucket and one pending group per level are
 * kept, while completed buckets go back to the caller. Finishing closes the open bucket and pushes
 * the partial groups upward until a single top bucket is left. Rows must arrive in ascending
 * order, because ties and merges rely on it.
 */
#include "pipeline/lod/lod_builder.h"

#include <utility>

#include "observability/observability.h"

namespace morrowtide {
namespace {

// Whether the stored minimum `kept` stays against the newer point `incoming`. Plain
// comparisons: with a NaN on either side both are false and the newer point wins.
bool min_stays(const SeriesPoint& kept, const SeriesPoint& incoming) {
  return incoming.value > kept.value || (incoming.value == kept.value && kept.row < incoming.row);
}

// Mirror of min_stays: a tie keeps the smaller row, and a NaN on either side lets the newer point
// win.
bool max_stays(const SeriesPoint& kept, const SeriesPoint& incoming) {
  return kept.value > incoming.value || (kept.value == incoming.value && kept.row < incoming.row);
}

std::optional<SeriesPoint> merge_min(const std::optional<SeriesPoint>& earlier,
                                     const std::optional<SeriesPoint>& later) {
  // The order of the arguments matters: with a NaN on either side, the result is the later point.
  if (earlier && later) return min_stays(*earlier, *later) ? earlier : later;
  return earlier ? earlier : later;
}

std::optional<SeriesPoint> merge_max(const std::optional<SeriesPoint>& earlier,
                                     const std::optional<SeriesPoint>& later) {
  if (earlier && later) return max_stays(*earlier, *later) ? earlier : later;
  return earlier ? earlier : later;
}

// Merges `later` into `earlier`, the two being adjacent buckets of one level.
void merge_bucket(LodBucket& earlier, const LodBucket& later) {
  if (earlier.aggregates.size() != later.aggregates.size()) {
    panic("assertion failed: merged buckets have the same number of series");
  }
  for (size_t i = 0; i < earlier.aggregates.size(); ++i) {
    earlier.aggregates[i] = SeriesAggregate::merge(earlier.aggregates[i], later.aggregates[i]);
  }
  // The start row and start X stay those of the earlier bucket. So do its id and level, which are
  // stale until emit() numbers the merged bucket for its new level.
  earlier.end_row_exclusive = later.end_row_exclusive;
  earlier.bucket_x_end = later.bucket_x_end;
  earlier.row_count += later.row_count;
}

}  // namespace

SeriesAggregate SeriesAggregate::merge(const SeriesAggregate& earlier,
                                       const SeriesAggregate& later) {
  SeriesAggregate merged;
  merged.first = earlier.first ? earlier.first : later.first;
  merged.last = later.last ? later.last : earlier.last;
  merged.min = merge_min(earlier.min, later.min);
  merged.max = merge_max(earlier.max, later.max);
  merged.valid_count = earlier.valid_count + later.valid_count;
  return merged;
}

Result<LodBuilder> LodBuilder::create(size_t series_count, uint64_t base_bucket_rows,
                                      uint64_t fanout) {
  if (series_count == 0) return fail("LOD pyramid needs at least one series column");
  if (base_bucket_rows == 0) panic("assertion failed: base_bucket_rows > 0");
  if (fanout < 2) panic("assertion failed: fanout >= 2");
  return LodBuilder(series_count, base_bucket_rows, fanout);
}

LodBuilder::LodBuilder(size_t series_count, uint64_t base_bucket_rows, uint64_t fanout)
    : series_count_(series_count),
      raw_aggregates_(series_count),
      base_bucket_rows_(base_bucket_rows),
      fanout_(fanout) {}

std::vector<LodBucket> LodBuilder::push_row(int64_t x_ms, std::span<const double> values,
                                            uint64_t row) {
  if (finished_) panic("assertion failed: no row is pushed after finish");
  if (values.size() != series_count_) panic("assertion failed: one value per series");

  if (!raw_open_) {
    raw_open_ = true;
    raw_start_row_ = row;
    raw_x_start_ = x_ms;
    for (size_t i = 0; i < series_count_; ++i) {
      // The first row serves as all four points, overwriting whatever the previous bucket left
      // there.
      const SeriesPoint p{x_ms, values[i], row};
      raw_aggregates_[i] = RawSeries{p, p, p, p};
    }
  } else {
    for (size_t i = 0; i < series_count_; ++i) {
      const SeriesPoint p{x_ms, values[i], row};
      RawSeries& s = raw_aggregates_[i];
      s.last = p;
      if (!min_stays(s.min, p)) s.min = p;
      if (!max_stays(s.max, p)) s.max = p;
    }
  }
  raw_end_row_exclusive_ = row + 1;
  raw_x_end_ = x_ms;
  ++raw_rows_;

  std::vector<LodBucket> emitted;
  // The count is compared after the row is added, so with a base of 4 the fourth row completes the
  // bucket.
  if (raw_rows_ == base_bucket_rows_) emit(1, take_raw_bucket(), emitted);
  return emitted;
}

std::vector<LodBucket> LodBuilder::finish() {
  std::vector<LodBucket> emitted;
  if (finished_) return emitted;
  finished_ = true;
  if (raw_rows_ > 0) emit(1, take_raw_bucket(), emitted);

  // Carry every partial group upward; emissions may add levels, so the length is read
  // afresh at every step.
  for (size_t k = 0; k < pending_.size(); ++k) {
    if (pending_[k].members == 0) continue;
    if (k + 1 == pending_.size() && pending_[k].members == 1) break;  // the top level
    // The group is emptied before the call, since emit() may reallocate `pending_`.
    pending_[k].members = 0;
    LodBucket carried = std::move(*pending_[k].bucket);
    pending_[k].bucket.reset();
    // Entry k holds level k + 1, so its merged group becomes a bucket of level k + 2.
    emit(k + 2, std::move(carried), emitted);
  }
  return emitted;
}

// Closes the open bucket and resets the raw state. The points in `raw_aggregates_` may stay, as
// the next row replaces them; id and level are left to emit().
LodBucket LodBuilder::take_raw_bucket() {
  LodBucket bucket;
  bucket.aggregates.reserve(series_count_);
  for (const RawSeries& s : raw_aggregates_) {
    bucket.aggregates.push_back(SeriesAggregate{s.first, s.last, s.min, s.max, raw_rows_});
  }
  bucket.start_row = raw_start_row_;
  bucket.end_row_exclusive = raw_end_row_exclusive_;
  bucket.bucket_x_start = raw_x_start_;
  bucket.bucket_x_end = raw_x_end_;
  bucket.row_count = raw_rows_;
  raw_open_ = false;
  raw_start_row_ = 0;
  raw_end_row_exclusive_ = 0;
  raw_x_start_ = 0;
  raw_x_end_ = 0;
  raw_rows_ = 0;
  return bucket;
}

// Numbers `bucket` within `level`, records a copy and merges it into the level's pending
// group; a full group is carried up as a bucket of the next level. The recursion may grow
// `pending_`, so no reference into it is held across the call.
void LodBuilder::emit(size_t level, LodBucket bucket, std::vector<LodBucket>& emitted) {
  if (next_bucket_id_.size() < level) next_bucket_id_.resize(level, 0);
  bucket.bucket_id = next_bucket_id_[level - 1]++;
  bucket.level = static_cast<uint8_t>(level);
  // Recorded before the move below and before any carry, which puts a child ahead of the parent it
  // completes.
  emitted.push_back(bucket);

  if (pending_.size() < level) pending_.resize(level);
  std::optional<LodBucket> carried;
  {
    PendingMerge& group = pending_[level - 1];
    if (!group.bucket) {
      group.bucket = std::move(bucket);
    } else {
      merge_bucket(*group.bucket, bucket);
    }
    // Counts members, not rows, so a short last bucket weighs as much as a full one.
    if (++group.members == fanout_) {
      group.members = 0;
      carried = std::move(group.bucket);
      group.bucket.reset();
    }
  }
  if (carried) emit(level + 1, std::move(*carried), emitted);
}

}  // namespace morrowtide
