/*
 * Turns finished summary buckets into one Parquet file per level of detail. Each bucket is routed
 * to the writer of its level, waits in that writer's queue and goes out with the others as one
 * columnar batch; finishing a writer flushes the rest, closes the file and measures it. The schema
 * and the column filler compute column positions separately from the same shared constants, so a
 * change to the layout has to be made in both.
 */
#include "pipeline/build/level_files.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "data/cache/cache_columns.h"
#include "observability/observability.h"
#include "pipeline/build/base_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace morrowtide {

namespace {

// One type per bucket column, in the order level_columns appends them: id, first row, row past the
// last, x start, x end, row count.
constexpr DataType kBucketColumnTypes[] = {DataType::UInt64, DataType::UInt64, DataType::UInt64,
                                           DataType::Int64,  DataType::Int64,  DataType::UInt64};
// The types of a point's x, value and row, repeated for every summary role.
constexpr DataType kPointPartTypes[] = {DataType::Int64, DataType::Float64, DataType::UInt64};

// The order of this table fixes what a role number means, so it must agree with kSummaryRoles;
// role 2 is the minimum. An absent point counts as a broken invariant and panics, which unwinds
// the thread instead of returning an error.
const SeriesPoint& role_point(const SeriesAggregate& aggregate, size_t role) {
  const std::optional<SeriesPoint>* points[] = {&aggregate.first, &aggregate.last, &aggregate.min,
                                                &aggregate.max};
  if (!points[role]->has_value()) panic("clean input produces a point for every summary role");
  return **points[role];
}

// Closes the descriptor at once because the Parquet writer is later opened by path, not by
// descriptor.
Status create_empty_file(const std::filesystem::path& path) {
  Result<int> fd = create_regular_file(path);
  if (!fd) return fail(std::move(fd).error());
  ::close(*fd);
  return {};
}

// The columns of one level batch, in schema order, one entry per bucket.
std::vector<ColumnRef> level_columns(const std::vector<LodBucket>& buckets, const Schema& schema) {
  std::vector<std::shared_ptr<Column>> columns;
  columns.reserve(schema.size());
  for (const Field& field : schema.fields) {
    columns.push_back(std::make_shared<Column>(field.type));
    columns.back()->reserve(buckets.size());
  }
  for (const LodBucket& b : buckets) {
    columns[0]->append_uint(b.bucket_id);
    columns[1]->append_uint(b.start_row);
    columns[2]->append_uint(b.end_row_exclusive);
    columns[3]->append_int(b.bucket_x_start);
    columns[4]->append_int(b.bucket_x_end);
    columns[5]->append_uint(b.row_count);
  }
  // Calling front() needs at least one bucket, which flush ensures by returning early on an empty
  // queue. The first bucket's series count is taken to hold for the whole batch.
  const size_t series_count = buckets.front().aggregates.size();
  for (size_t s = 0; s < series_count; ++s) {
    // With six bucket columns and thirteen per series, series 1 starts at column 6 + 13 = 19, the
    // x of its minimum is at 19 + 3 * 2 = 25 and its valid count at 31.
    const size_t first_column = kLevelBucketColumns.size() + s * kLevelColumnsPerSeries;
    for (const LodBucket& b : buckets) {
      const SeriesAggregate& aggregate = b.aggregates[s];
      for (size_t role = 0; role < kSummaryRoles.size(); ++role) {
        const SeriesPoint& point = role_point(aggregate, role);
        columns[first_column + 3 * role]->append_int(point.x_ms);
        columns[first_column + 3 * role + 1]->append_double(point.value);
        columns[first_column + 3 * role + 2]->append_uint(point.row);
      }
      columns[first_column + kLevelColumnsPerSeries - 1]->append_uint(aggregate.valid_count);
    }
  }
  return {columns.begin(), columns.end()};
}

}  // namespace

SchemaRef lod_level_schema(const std::vector<SeriesEntry>& series) {
  auto schema = std::make_shared<Schema>();
  std::vector<std::string> names = level_column_names(series);
  schema->fields.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    DataType type = DataType::UInt64;  // the bucket columns' counts and every valid count
    // With six bucket columns, column 7 gives k = 1 and becomes a Float64 value, while column 18
    // gives k = 12, fails the test and keeps UInt64 as a valid count.
    if (i < kLevelBucketColumns.size()) {
      type = kBucketColumnTypes[i];
    } else if (const size_t k = (i - kLevelBucketColumns.size()) % kLevelColumnsPerSeries;
               k < kLevelColumnsPerSeries - 1) {
      type = kPointPartTypes[k % kPointParts.size()];
    }
    schema->fields.push_back({std::move(names[i]), type, false});
  }
  return schema;
}

LodLevelWriter::LodLevelWriter(ParquetWriter writer, std::filesystem::path path, SchemaRef schema,
                               uint64_t rows_per_bucket, uint64_t flush_rows, uint8_t level)
    : writer_(std::move(writer)),
      path_(std::move(path)),
      schema_(std::move(schema)),
      rows_per_bucket_(rows_per_bucket),
      flush_rows_(flush_rows),
      level_(level) {}

Result<LodLevelWriter> LodLevelWriter::create(const std::filesystem::path& lod_dir, uint8_t level,
                                              const std::vector<SeriesEntry>& series,
                                              uint64_t base_bucket_rows, uint64_t fanout,
                                              uint64_t flush_rows) {
  std::filesystem::path path = lod_dir / fmt::format("level-{:02}.parquet", level);
  uint64_t rows_per_bucket = base_bucket_rows;
  // Each level covers fanout times the rows of the one below: 256 base rows and a fanout of 4 give
  // level 3 buckets of 256 * 4 * 4 = 4096 rows.
  for (uint8_t l = 1; l < level; ++l) rows_per_bucket *= fanout;
  SchemaRef schema = lod_level_schema(series);
  if (Status created = create_empty_file(path); !created) {
    return fail(path_error(std::move(created).error(),
                           fmt::format("create LOD level {} Parquet", level), path));
  }
  // A flush size of zero is raised to one for the row group; add then flushes after every bucket,
  // since any queue length reaches zero.
  Result<ParquetWriter> writer =
      ParquetWriter::open(path, schema, std::max<uint64_t>(flush_rows, 1), kCacheZstdLevel);
  if (!writer) {
    return fail(
        std::move(writer).error().context(fmt::format("create LOD level {} writer", level)));
  }
  LodLevelWriter result(std::move(*writer), std::move(path), std::move(schema), rows_per_bucket,
                        flush_rows, level);
  result.pending_.reserve(flush_rows);
  return result;
}

Status LodLevelWriter::add(LodBucket bucket, const StillWanted& still_wanted) {
  pending_.push_back(std::move(bucket));
  // Counts buckets as they are queued, so the number matches the file's content only after the
  // last flush.
  ++bucket_count_;
  if (pending_.size() >= flush_rows_) return flush(still_wanted);
  return {};
}

// The queue is emptied only after a successful write; on failure the buckets stay queued and the
// time is not added.
Status LodLevelWriter::flush(const StillWanted& still_wanted) {
  if (pending_.empty()) return {};
  const auto start = MonotonicClock::now();
  Result<RecordBatch> batch = RecordBatch::make(schema_, level_columns(pending_, *schema_));
  if (!batch) return fail(std::move(batch).error().context("build LOD RecordBatch"));
  Status written = writer_.write(*batch, still_wanted);
  if (!written) {
    return fail(
        std::move(written).error().context(fmt::format("write LOD level {} batch", level_)));
  }
  write_ms_ += elapsed_ms(start);
  pending_.clear();
  return {};
}

// Takes the writer by value, so the caller's object is spent even when a step fails.
Result<FinishedLevel> LodLevelWriter::finish(LodLevelWriter writer,
                                             const StillWanted& still_wanted) {
  if (Status flushed = writer.flush(still_wanted); !flushed) {
    return fail(std::move(flushed).error());
  }
  const auto start = MonotonicClock::now();
  if (Status closed = writer.writer_.close(); !closed) {
    return fail(
        std::move(closed).error().context(fmt::format("close LOD level {}", writer.level_)));
  }
  writer.write_ms_ += elapsed_ms(start);
  // The size is read only after the close, so that it includes the footer.
  Result<uint64_t> size = morrowtide::file_size(writer.path_);
  if (!size) {
    return fail(path_error(std::move(size).error(), fmt::format("stat LOD level {}", writer.level_),
                           writer.path_));
  }
  return FinishedLevel{std::move(writer.path_), writer.rows_per_bucket_,
                       writer.bucket_count_,    *size,
                       writer.write_ms_,        writer.level_};
}

// Stops at the first failure and leaves the remaining buckets unwritten.
Status write_lod_levels(std::vector<LodBucket>&& emitted, std::vector<LodLevelWriter>& writers,
                        const std::filesystem::path& lod_dir,
                        const std::vector<SeriesEntry>& series, uint64_t base_bucket_rows,
                        uint64_t fanout, uint64_t lod_write_batch_rows,
                        const StillWanted& still_wanted) {
  for (LodBucket& bucket : emitted) {
    // Levels count from 1, so level n uses writers[n - 1]. The number is copied out because the
    // bucket itself is moved away below.
    const uint8_t level = bucket.level;
    // Fills gaps so that position and level stay in step: with one writer present, a level 3
    // bucket first creates level 2, then level 3.
    while (writers.size() < level) {
      const auto next = static_cast<uint8_t>(writers.size() + 1);
      Result<LodLevelWriter> writer = LodLevelWriter::create(
          lod_dir, next, series, base_bucket_rows, fanout, lod_write_batch_rows);
      if (!writer) return fail(std::move(writer).error());
      writers.push_back(std::move(*writer));
    }
    if (Status added = writers[level - 1].add(std::move(bucket), still_wanted); !added) {
      return added;
    }
  }
  return {};
}

}  // namespace morrowtide
