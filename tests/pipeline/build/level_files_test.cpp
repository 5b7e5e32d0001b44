/*
 * Builds small sets of buckets by hand, writes them as one Parquet file per LOD level and checks
 * the files through their footers. write_lod_levels takes the emitted buckets and fills the
 * caller's list of LodLevelWriter; LodLevelWriter::finish then consumes a writer and returns the
 * path, counts and size of its file. The footer is read only after finish. The TempDir is declared
 * ahead of the writers, so it is destroyed after them.
 */
#include "pipeline/build/level_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/parquet.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<SeriesEntry> two_series() {
  return {{"s0000", "a", 1}, {"s0001", "b", 2}};
}

// Rows and x both follow from id alone, so the span does not grow with the level: a level 2 bucket
// here still covers 256 rows. An id of 3 gives rows 768 up to but not including 1024, and x from 3
// to 4.
LodBucket bucket(uint8_t level, uint64_t id, size_t series) {
  LodBucket b;
  b.level = level;
  b.bucket_id = id;
  b.start_row = id * 256;
  b.end_row_exclusive = id * 256 + 256;
  b.bucket_x_start = static_cast<int64_t>(id);
  b.bucket_x_end = static_cast<int64_t>(id) + 1;
  b.row_count = 256;
  const SeriesPoint p{static_cast<int64_t>(id), 1.5, id * 256};
  b.aggregates.assign(series, SeriesAggregate{p, p, p, p, 256});
  return b;
}

// Six bucket columns come first, then thirteen for each series, so two series give 6 + 2 * 13 =
// 32.
TEST(LevelFiles, LevelSchemaHasThirteenColumnsPerSeries) {
  const SchemaRef schema = lod_level_schema(two_series());
  ASSERT_EQ(schema->size(), 32u);
  std::vector<std::string> names;
  for (const Field& f : schema->fields) {
    names.push_back(f.name);
    EXPECT_FALSE(f.nullable) << f.name;
  }
  const std::vector<std::string> expected_start = {
      "bucket_id",        "start_row",        "end_row_exclusive",  "bucket_x_start",
      "bucket_x_end",     "row_count",        "s0000__first_x",     "s0000__first_value",
      "s0000__first_row", "s0000__last_x",    "s0000__last_value",  "s0000__last_row",
      "s0000__min_x",     "s0000__min_value", "s0000__min_row",     "s0000__max_x",
      "s0000__max_value", "s0000__max_row",   "s0000__valid_count", "s0001__first_x"};
  // Twenty names reach one column into the second series, which shows where the columns of s0000
  // end.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 20), expected_start);
  EXPECT_EQ(names.back(), "s0001__valid_count");
  EXPECT_EQ(schema->field(7).type, DataType::Float64);
  EXPECT_EQ(schema->field(8).type, DataType::UInt64);
  EXPECT_EQ(schema->field(9).type, DataType::Int64);
}

TEST(LevelFiles, WritersAreCreatedInLevelOrderAndFlushFullRowGroups) {
  TempDir tmp;
  std::vector<LodLevelWriter> writers;
  std::vector<LodBucket> emitted;
  for (uint64_t id = 0; id < 5; ++id) emitted.push_back(bucket(1, id, 2));
  emitted.push_back(bucket(2, 0, 2));
  emitted.push_back(bucket(3, 0, 2));
  ASSERT_TRUE(write_lod_levels(std::move(emitted), writers, tmp.path(), two_series(), 256, 16, 2)
                  .has_value());
  ASSERT_EQ(writers.size(), 3u);
  std::vector<FinishedLevel> finished;
  for (LodLevelWriter& writer : writers) {
    Result<FinishedLevel> level = LodLevelWriter::finish(std::move(writer));
    ASSERT_TRUE(level.has_value()) << level.error().to_string();
    finished.push_back(std::move(*level));
  }
  EXPECT_EQ(finished[0].path, tmp / "level-01.parquet");
  EXPECT_EQ(finished[0].bucket_count, 5u);
  // Each level holds 16 times the rows of the one below: 256 at level 1, 4096 at level 2 and 65536
  // at level 3.
  EXPECT_EQ(finished[2].rows_per_bucket, 65536u);
  EXPECT_EQ(finished[2].level, 3);
  EXPECT_EQ(finished[0].file_size, fs::file_size(finished[0].path));
  EXPECT_GT(finished[0].write_ms, 0.0);
  Result<ParquetFileInfo> info = read_parquet_footer(finished[0].path);
  ASSERT_TRUE(info.has_value());
  // Five buckets with a batch size of 2 give two full row groups and a last one with the remaining
  // bucket.
  EXPECT_EQ(info->row_group_rows, (std::vector<uint64_t>{2, 2, 1}));
  EXPECT_EQ(info->schema->size(), 32u);
}

TEST(LevelFiles, ABatchSizeOfZeroWritesEveryBucketAsItsOwnRowGroup) {
  TempDir tmp;
  std::vector<LodLevelWriter> writers;
  std::vector<LodBucket> emitted = {bucket(1, 0, 1), bucket(1, 1, 1), bucket(1, 2, 1)};
  const std::vector<SeriesEntry> series = {{"s0000", "a", 1}};
  const Status written =
      write_lod_levels(std::move(emitted), writers, tmp.path(), series, 256, 16, 0);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  ASSERT_EQ(writers.size(), 1u);
  Result<FinishedLevel> level = LodLevelWriter::finish(std::move(writers[0]));
  ASSERT_TRUE(level.has_value()) << level.error().to_string();
  EXPECT_EQ(level->bucket_count, 3u);
  Result<ParquetFileInfo> info = read_parquet_footer(level->path);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->row_group_rows, (std::vector<uint64_t>{1, 1, 1}));
}

TEST(LevelFiles, NamesLevelsWithTwoDigitsAndReportsFailures) {
  TempDir tmp;
  // The file exists as soon as create returns, before a bucket is written or finish is called.
  Result<LodLevelWriter> tenth = LodLevelWriter::create(tmp.path(), 10, two_series(), 256, 16, 8);
  ASSERT_TRUE(tenth.has_value());
  EXPECT_TRUE(fs::exists(tmp / "level-10.parquet"));

  // create makes no parent directories; its error names the level, the full path and the system's
  // reason.
  Result<LodLevelWriter> missing =
      LodLevelWriter::create(tmp / "no-such-dir", 1, two_series(), 256, 16, 8);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(),
            "create LOD level 1 Parquet: " + (tmp / "no-such-dir" / "level-01.parquet").string() +
                ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morrowtide
