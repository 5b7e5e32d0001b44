#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/cache/manifest.h"
#include "pipeline/lod/lod_builder.h"
#include "platform/columnar.h"
#include "platform/error.h"
#include "platform/parquet_writer.h"
#include "platform/still_wanted.h"

namespace morrowtide {

// The schema shared by every level file of a build: six bucket columns, then per series
// (named by its id) the x, value and row of its first, last, min and max point and its
// valid count. Every column is non-nullable.
SchemaRef lod_level_schema(const std::vector<SeriesEntry>& series);

// A level file once its writer is finished.
struct FinishedLevel {
  std::filesystem::path path;
  uint64_t rows_per_bucket = 0;
  uint64_t bucket_count = 0;
  uint64_t file_size = 0;
  double write_ms = 0.0;
  uint8_t level = 0;
};

// The writer of one level file, "level-NN.parquet" in the "lod" directory. Buckets are
// queued and written in batches of `flush_rows`, each batch one row group.
class LodLevelWriter {
 public:
  // Creates the file and opens its Parquet writer.
  static Result<LodLevelWriter> create(const std::filesystem::path& lod_dir, uint8_t level,
                                       const std::vector<SeriesEntry>& series,
                                       uint64_t base_bucket_rows, uint64_t fanout,
                                       uint64_t flush_rows);

  // Queues a bucket; flushes once `flush_rows` buckets are queued.
  Status add(LodBucket bucket, const StillWanted& still_wanted = {});
  // Writes the queued buckets as one row group; `still_wanted` is asked between columns.
  Status flush(const StillWanted& still_wanted = {});
  // Flushes, closes the file with its footer and reads its size.
  static Result<FinishedLevel> finish(LodLevelWriter writer, const StillWanted& still_wanted = {});

  uint8_t level() const { return level_; }

 private:
  LodLevelWriter(ParquetWriter writer, std::filesystem::path path, SchemaRef schema,
                 uint64_t rows_per_bucket, uint64_t flush_rows, uint8_t level);

  ParquetWriter writer_;
  std::filesystem::path path_;
  std::vector<LodBucket> pending_;
  SchemaRef schema_;
  uint64_t rows_per_bucket_;
  uint64_t flush_rows_;
  uint64_t bucket_count_ = 0;
  double write_ms_ = 0.0;
  uint8_t level_;
};

// Routes every emitted bucket to the writer of its level, creating the writers of new levels
// in level order as their first bucket arrives.
Status write_lod_levels(std::vector<LodBucket>&& emitted, std::vector<LodLevelWriter>& writers,
                        const std::filesystem::path& lod_dir,
                        const std::vector<SeriesEntry>& series, uint64_t base_bucket_rows,
                        uint64_t fanout, uint64_t lod_write_batch_rows,
                        const StillWanted& still_wanted = {});

}  // namespace morrowtide
