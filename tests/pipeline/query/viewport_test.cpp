/*
 * Runs viewport queries against small caches and checks the points, SQL text, log records and
 * buffering they produce. query_viewport picks a level for the view, widens the range, and answers
 * from engine.viewport_buffer when level, range and shown series fit; otherwise it queries and
 * replaces the buffer. execute_level_query is the step below it and is called directly where a
 * test needs a certain level. Level 0 yields one point per Base row, other levels four points per
 * bucket and series. Some caches come from fixture SQL, others from the real CSV build, where
 * headers or width matter.
 */
#include "pipeline/query/viewport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/cache/build_job.h"
#include "data/inspection/csv_inspection.h"
#include "observability/observability.h"
#include "pipeline/query/cache_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::CacheFixtureSpec;
using testing::open_fixture_engine;
using testing::TempDir;
using testing::write_file;

using testing::kMax;
using testing::kMin;

// 1001 rows at X = 0 to 1000; one series v = 2 X.
CacheFixtureSpec thousand_ms() {
  return {.rows_sql = "SELECT i AS __row, i AS t, i * 2.0 AS v FROM range(1001) t(i)",
          .x_column = "t",
          .series_columns = {"v"}};
}

// One point wide: budget 512 buckets, so a view of up to 60,000 rows reads the Base rows.
ViewportRequest view(int64_t min_ms, int64_t max_ms) {
  // The list of shown series is left empty, which makes no difference for a source this narrow:
  // every series is read anyway.
  return {min_ms, max_ms, 1.0, 1.0};
}

std::vector<std::pair<std::string, std::string>> fields(const LogRecord& record) {
  return record.fields;
}

// Half the view width is taken off the start and added to the end; then the start is raised to the
// data's minimum and the end lowered to its maximum. Each end is limited on one side only, so a
// view past the data gives 1150 to 1000, an inverted range that matches no rows. For 0 to 5 the
// half is 2, giving -2 to 7.
TEST(ViewportRange, WidensByHalfTheWidthWithinTheData) {
  struct Case {
    int64_t view_min, view_max, x_min, x_max, query_min, query_max;
  };
  const Case cases[] = {
      {400, 600, 0, 1000, 300, 700},
      {550, 750, 0, 1000, 450, 850},
      {0, 200, 0, 1000, 0, 300},             // clamped at the data's start
      {0, 5, -100, 100, -2, 7},              // an odd width rounds the half toward zero
      {-5, 0, -100, 100, -7, 2},             // also for a negative one
      {1200, 1300, 0, 1000, 1150, 1000},     // after the data: an empty range
      {600, 400, 0, 1000, 700, 300},         // inverted: the half is negative
      {kMin, kMax, kMin, kMax, kMin, kMax},  // widths beyond 64 bits do not overflow
      {kMax, kMin, kMin, kMax, kMax, kMin},
      {kMin, kMax, -10, 10, -10, 10},
  };
  for (const Case& c : cases) {
    const QueryRange range = widened_query_range(c.view_min, c.view_max, c.x_min, c.x_max);
    EXPECT_EQ(range.min_ms, c.query_min) << c.view_min << ".." << c.view_max;
    EXPECT_EQ(range.max_ms, c.query_max) << c.view_min << ".." << c.view_max;
  }
}

// The steps depend on one another: each one meets the buffer left by the step before, so
// reordering them changes which are hits. A view hits only if both of its ends lie inside the
// buffered range, which is itself cut to the data.
TEST(ViewportBuffer, HitsOnlyForTheSameLevelInsideTheBufferedRange) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), thousand_ms());
  struct Step {
    ViewportRequest request;
    bool hit;
    int64_t buffer_min, buffer_max;  // the returned result's range
  };
  // The widest view estimates 1001 x 600000 / 1000 = 600,600 rows, far above the 60,000 that Base
  // allows, so it buffers a pyramid level over 0 to 1000. The last view needs about 200 rows and
  // wants level 0, so that buffer cannot serve it.
  const Step steps[] = {
      {view(400, 600), false, 300, 700},
      {view(400, 600), true, 300, 700},
      {view(450, 650), true, 300, 700},
      {view(550, 750), false, 450, 850},  // 750 lies beyond 700
      {view(0, 200), false, 0, 300},
      {view(900, 1100), false, 800, 1000},
      {view(900, 1100), false, 800, 1000},      // beyond the data: never a hit
      {view(-300000, 300000), false, 0, 1000},  // wider than the data: a pyramid level
      {view(100, 300), false, 0, 400},          // inside the buffered range, but another level
  };
  std::shared_ptr<const ViewportResult> previous;
  for (const Step& step : steps) {
    // A new capture for each step, so that the record counts below belong to that step alone.
    LogCapture log;
    const ViewportRequest& r = step.request;
    Result<ViewportAnswer> answer = query_viewport(engine, r);
    ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
    const std::string where = std::to_string(r.view_min_ms) + ".." + std::to_string(r.view_max_ms);
    EXPECT_EQ(answer->buffer_hit, step.hit) << where;
    EXPECT_EQ(answer->result->query_min_ms, step.buffer_min) << where;
    EXPECT_EQ(answer->result->query_max_ms, step.buffer_max) << where;
    // Pointer equality: the engine keeps the very result it hands out, shared and const, and not a
    // copy.
    EXPECT_EQ(engine.viewport_buffer, answer->result) << where;
    const std::string level = std::to_string(answer->result->level);
    if (step.hit) {
      EXPECT_EQ(answer->result, previous) << where;
      // A hit reports no query time, although the shared result still carries the time of the
      // query that made it.
      EXPECT_EQ(answer->query_ms, 0.0);
      ASSERT_EQ(log.stages("viewport_buffer_hit").size(), 1u) << where;
      EXPECT_TRUE(log.stages("duckdb_query_complete").empty());
      // The whole record is compared, so names, order and formatting are all fixed; text values
      // are logged with their quotes, numbers without.
      EXPECT_EQ(fields(log.stages("viewport_buffer_hit")[0]),
                (std::vector<std::pair<std::string, std::string>>{
                    {"stage", "\"viewport_buffer_hit\""},
                    {"level", level},
                    {"viewport_min_ms", std::to_string(r.view_min_ms)},
                    {"viewport_max_ms", std::to_string(r.view_max_ms)},
                    {"buffer_min_ms", std::to_string(step.buffer_min)},
                    {"buffer_max_ms", std::to_string(step.buffer_max)}}));
    } else {
      EXPECT_NE(answer->result, previous) << where;
      EXPECT_EQ(answer->query_ms, answer->result->query_ms);
      ASSERT_EQ(log.stages("duckdb_query_complete").size(), 1u) << where;
      EXPECT_TRUE(log.stages("viewport_buffer_hit").empty());
      const LogRecord record = log.stages("duckdb_query_complete")[0];
      EXPECT_EQ(record.target, kQueryTarget);
      EXPECT_EQ(record.level, LogLevel::Info);
      std::vector<std::string> names;
      // Only the names are compared as a list, because query_ms differs from run to run. The
      // values that can be predicted are checked one by one below.
      for (const auto& [name, value] : record.fields) names.push_back(name);
      EXPECT_EQ(names, (std::vector<std::string>{"stage", "level", "viewport_min_ms",
                                                 "viewport_max_ms", "query_min_ms", "query_max_ms",
                                                 "buckets", "selected_columns", "query_ms"}));
      EXPECT_EQ(*record.field("level"), level);
      EXPECT_EQ(*record.field("query_min_ms"), std::to_string(step.buffer_min));
      EXPECT_EQ(*record.field("query_max_ms"), std::to_string(step.buffer_max));
      EXPECT_EQ(*record.field("buckets"), std::to_string(answer->result->rows));
    }
    // Updated after hits as well, so that a run of hits is compared with the result that first
    // filled the buffer.
    previous = answer->result;
  }
}

// A view past the data widens to 1150 to 1000. That is a valid query with no rows, and its empty
// result goes into the buffer like any other, with an entry for the series still present.
TEST(ViewportBuffer, AnEmptyRangeIsAResultAndAFailureKeepsTheBuffer) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), thousand_ms());
  Result<ViewportAnswer> empty = query_viewport(engine, view(1200, 1300));
  ASSERT_TRUE(empty.has_value()) << empty.error().to_string();
  EXPECT_EQ(empty->result->rows, 0u);
  EXPECT_TRUE(empty->result->bucket_ids.empty());
  ASSERT_EQ(empty->result->series.size(), 1u);
  EXPECT_TRUE(empty->result->series[0].points.empty());
  EXPECT_EQ(empty->result->series[0].valid_total, 0u);
  EXPECT_EQ(engine.viewport_buffer, empty->result);

  // The engine holds the file open, so it is emptied rather than removed.
  std::filesystem::resize_file(dir / "base/part-00000.parquet", 0);
  // Starts after the successful query, so the empty record list below shows that a failing query
  // logs nothing.
  LogCapture log;
  Result<ViewportAnswer> failed = query_viewport(engine, view(400, 600));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().outermost(), "execute Base Arrow query");
  // The buffer is replaced only after a query succeeds, so the chart's last good result survives
  // the failure.
  EXPECT_EQ(engine.viewport_buffer, empty->result);
  EXPECT_TRUE(log.records().empty());
}

// A cache built from a CSV file whose headers collide in letter case, are empty, hold a NUL
// byte or spell a fixed Base column: every series still reads its own column, from the Base
// rows as from the pyramid.
TEST(ViewportQuery, EverySeriesReadsItsOwnColumnWhateverItsHeader) {
  TempDir dir;
  // The length is given because the header contains a NUL byte, at which the constructor without a
  // length would stop. There are 34 bytes, the newline included.
  const std::string header("t,v,V,row_index,primary_x_ms,,a\0b\n", 34);
  std::string csv = header;
  // Series k (column k + 1) holds 100 k + r + 1 in row r, and V its negative.
  const auto cell = [](size_t k, int r) { return (k == 1 ? -1 : 1) * (100.0 * k + r + 1); };
  for (int r = 0; r < 3; ++r) {
    csv += std::to_string(1000 + 10 * r);
    for (size_t k = 0; k < 6; ++k) csv += fmt::format(",{}", cell(k, r));
    csv += "\n";
  }
  write_file(dir / "awkward.csv", csv);
  Result<CsvInspection> inspected = inspect_csv(dir / "awkward.csv", 2048);
  ASSERT_TRUE(inspected.has_value()) << inspected.error().to_string();
  BuildRequest request;
  request.source_paths = {dir / "awkward.csv"};
  request.datasets_dir = dir / "datasets";
  request.schema = inspected->schema;
  request.x_column_index = 0;
  BuildProgressReporter reporter([] { return true; }, [](float) {});
  Result<BuildOutcome> built = build_dataset_cache(std::move(request), reporter);
  ASSERT_TRUE(built.has_value()) << built.error().to_string();
  ASSERT_EQ(built->manifest.series.size(), 6u);
  // The build's outcome supplies both the directory and the manifest, so the engine reads exactly
  // what the build wrote.
  Result<QueryEngine> engine = open_query_engine(built->datasets_dir, built->manifest);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();

  // Both levels are queried directly; with three rows in view, the level choice would read the
  // Base rows and leave the pyramid untested.
  Result<ViewportResult> base = execute_level_query(*engine, 0, 1000, 1020);
  ASSERT_TRUE(base.has_value()) << base.error().to_string();
  Result<ViewportResult> level = execute_level_query(*engine, 1, 1000, 1020);
  ASSERT_TRUE(level.has_value()) << level.error().to_string();
  for (size_t k = 0; k < 6; ++k) {
    const std::vector<SeriesPoint>& rows = base->series[k].points;
    ASSERT_EQ(rows.size(), 3u) << k;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rows[r].value, cell(k, r)) << "series " << k;
    // The one bucket's first, last, min and max points.
    const std::vector<SeriesPoint>& bucket = level->series[k].points;
    ASSERT_EQ(bucket.size(), 4u) << k;
    EXPECT_EQ(bucket[0].value, cell(k, 0)) << "series " << k;
    EXPECT_EQ(bucket[1].value, cell(k, 2)) << "series " << k;
    // V falls from row to row, so its minimum is its last value, -103, while the other series have
    // theirs in row 0. Taking the min and max of both ends covers the two directions.
    EXPECT_EQ(bucket[2].value, std::min(cell(k, 0), cell(k, 2))) << "series " << k;
    EXPECT_EQ(bucket[3].value, std::max(cell(k, 0), cell(k, 2))) << "series " << k;
  }
}

// Ten rows X = 100, 110, ..., 190, buckets of four rows: 0-3, 4-7 and 8-9.
CacheFixtureSpec ten_rows() {
  return {.rows_sql =
              "SELECT * FROM (VALUES (0, 100, 5.0, 1), (1, 110, 7.0, 2), (2, 120, 1.0, 3), "
              "(3, 130, 7.0, 4), (4, 140, 3.0, 5), (5, 150, 9.0, 6), (6, 160, 2.0, 7), "
              "(7, 170, 2.0, 8), (8, 180, 4.0, 9), (9, 190, 6.0, 10)) t(__row, t, a, b)",
          .x_column = "t",
          .series_columns = {"a", "b"},
          .rows_per_bucket = {4}};
}

// A bucket is selected when its X range overlaps the query, and its points are not clipped to the
// query: bucket 0 contributes X = 100 although the query starts at 125. Points are laid out as all
// first points, then all last, all minimum and all maximum, so with two buckets the index is 2 x
// role + bucket.
TEST(ViewportLevelQuery, ReturnsOverlappingBucketsWithFourPointsPerSeriesRoleByRole) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), ten_rows());
  // 125 lies inside bucket 0's X range, 145 inside bucket 1's: both are returned whole.
  Result<ViewportResult> result = execute_level_query(engine, 1, 125, 145);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(result->level, 1);
  EXPECT_EQ(result->rows, 2u);
  EXPECT_EQ(result->bucket_ids, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(result->bucket_x_start, (std::vector<int64_t>{100, 140}));
  EXPECT_EQ(result->bucket_x_end, (std::vector<int64_t>{130, 170}));
  EXPECT_EQ(result->query_min_ms, 125);
  EXPECT_EQ(result->query_max_ms, 145);
  // Six columns describe the bucket, and each series adds 13: x, value and row for each of four
  // roles, plus its valid count.
  EXPECT_EQ(result->selected_columns, 6u + 13u * 2u);
  ASSERT_EQ(result->series.size(), 2u);
  const SeriesPoints& a = result->series[0];
  EXPECT_EQ(a.id, "s0000");
  EXPECT_EQ(a.source_column_name, "a");
  // The sum of the valid counts of the two returned buckets, four rows each; the third bucket is
  // not included.
  EXPECT_EQ(a.valid_total, 8u);
  // First points of both buckets, then last, min (ties: smaller row), max (ties: smaller row).
  const std::vector<std::tuple<int64_t, double, uint64_t>> expected = {
      {100, 5.0, 0}, {140, 3.0, 4}, {130, 7.0, 3}, {170, 2.0, 7},
      {120, 1.0, 2}, {160, 2.0, 6}, {110, 7.0, 1}, {150, 9.0, 5}};
  ASSERT_EQ(a.points.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(a.points[i].x_ms, std::get<0>(expected[i])) << i;
    EXPECT_EQ(a.points[i].value, std::get<1>(expected[i])) << i;
    EXPECT_EQ(a.points[i].row, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(result->series[1].points[0].value, 1.0);  // b's first point of bucket 0
  EXPECT_EQ(result->series[1].points[7].value, 8.0);  // b's maximum of bucket 1
  // The fixed columns come first and then each series in the same role order as its points. The
  // decoder and this column order must change together.
  EXPECT_TRUE(result->sql.starts_with(
      "SELECT bucket_id, start_row, end_row_exclusive, bucket_x_start, bucket_x_end, row_count, "
      "s0000__first_x, s0000__first_value, s0000__first_row, s0000__last_x, "));
  EXPECT_TRUE(result->sql.ends_with(
      "s0001__max_row, s0001__valid_count FROM read_parquet(?) WHERE bucket_x_end >= ? AND "
      "bucket_x_start <= ? ORDER BY bucket_id"));
}

// The fixture writes one pyramid level, so level 2 has no entry in the manifest and fails with a
// single message and no query context around it.
TEST(ViewportLevelQuery, RefusesAMissingLevelAndSeriesIdsThatAreNotGenerated) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), ten_rows());
  Result<ViewportResult> missing = execute_level_query(engine, 2, 100, 190);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().chain(), std::vector<std::string>{"selected LOD artifact missing"});

  // The level query writes ids into column names without quotes, so anything but a small s and
  // digits must be refused: S0000 fails on its first letter, s12a on its last. Each pass
  // overwrites the id in the engine's own manifest.
  for (const char* id : {"s0000 FROM x --", "S0000", "s", "s12a", ""}) {
    engine.manifest.series[0].id = id;
    Result<ViewportResult> refused = execute_level_query(engine, 1, 100, 190);
    ASSERT_FALSE(refused.has_value()) << id;
    EXPECT_NE(refused.error().to_string().find("is not s followed by digits"), std::string::npos);
  }
}

// Unlike level columns, Base columns are read under their CSV headers, so each header is quoted
// and its inner quotes doubled. A null cell is returned as 0.0 and not left out, which keeps every
// series at one point per row and lets index i mean the same row in all of them.
TEST(ViewportBaseQuery, ReadsRowsWithNullCellsAsZeroAndQuotesColumnNames) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(
      dir.path(),
      {.rows_sql = "SELECT * FROM (VALUES (0, 10, 1.5, 7), (1, 20, NULL, 8), (2, 30, -2.5, NULL), "
                   "(3, 40, 4.0, 9)) t(__row, \"time \"\"ms\"\"\", \"a\"\"b\", \"ä, c\")",
       .x_column = "time \"ms\"",
       .series_columns = {"a\"b", "ä, c"}});
  Result<ViewportResult> result = execute_level_query(engine, 0, 20, 40);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  // Paths and bounds are parameters; only column names are part of the text. There is no ORDER BY,
  // so the query itself does not demand sorted rows.
  EXPECT_EQ(result->sql,
            "SELECT CAST(row_index AS BIGINT) AS row_index, primary_x_ms, CAST(\"a\"\"b\" AS "
            "DOUBLE) AS \"s0000__value\", CAST(\"ä, c\" AS DOUBLE) AS \"s0001__value\" FROM "
            "read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ?");
  EXPECT_EQ(result->level, 0);
  EXPECT_EQ(result->rows, 3u);
  // Row index and X, plus one value column for each of the two series.
  EXPECT_EQ(result->selected_columns, 4u);
  EXPECT_EQ(result->bucket_ids, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(result->bucket_x_start, (std::vector<int64_t>{20, 30, 40}));
  // A Base row counts as a bucket of its own: its id is the row index, and its start and end are
  // both the row's X.
  EXPECT_EQ(result->bucket_x_end, result->bucket_x_start);
  ASSERT_EQ(result->series.size(), 2u);
  const std::vector<double> a = {0.0, -2.5, 4.0};
  const std::vector<double> c = {8.0, 0.0, 9.0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result->series[0].points[i].value, a[i]) << i;
    EXPECT_EQ(result->series[1].points[i].value, c[i]) << i;
    EXPECT_EQ(result->series[0].points[i].row, i + 1);
    EXPECT_EQ(result->series[0].points[i].x_ms, 20 + 10 * static_cast<int64_t>(i));
  }
  EXPECT_EQ(result->series[0].valid_total, 3u);  // null cells count
  EXPECT_EQ(result->series[1].valid_total, 3u);
}

// Results of several chunks: a level result is decoded chunk by chunk, each chunk role by
// role; Base rows keep the result's order.
TEST(ViewportQuery, ResultsOfManyChunksDecodeChunkByChunk) {
  // The test does not assume a chunk size; it recovers the size of each chunk from the points
  // themselves and then checks that chunk's four blocks.
  TempDir dir;
  // Within each bucket of four rows the first point has offset 0, the minimum 1, the maximum
  // 2 and the last 3, so that a point's role shows in its X.
  QueryEngine engine = open_fixture_engine(
      dir.path(), {.rows_sql = "SELECT i AS __row, i AS t, CASE i % 4 WHEN 0 THEN 5.0 WHEN 1 "
                               "THEN 0.0 WHEN 2 THEN 9.0 ELSE 6.0 END AS v FROM range(20000) t(i)",
                   .x_column = "t",
                   .series_columns = {"v"},
                   .rows_per_bucket = {4}});
  Result<ViewportResult> level = execute_level_query(engine, 1, 0, 19'999);
  ASSERT_TRUE(level.has_value()) << level.error().to_string();
  ASSERT_EQ(level->rows, 5000u);
  const std::vector<SeriesPoint>& points = level->series[0].points;
  ASSERT_EQ(points.size(), 20'000u);
  EXPECT_EQ(level->series[0].valid_total, 20'000u);
  for (size_t i = 0; i < level->rows; ++i) ASSERT_EQ(level->bucket_ids[i], i);
  // Each chunk of k buckets from bucket `first` on: k first points, k last, k minimum, k maximum.
  size_t position = 0, first = 0, chunks = 0;
  // Counts the leading first points, whose X values are multiples of 4 in sequence. The run stops
  // at the last point of the chunk's first bucket, whose X is 3 above a multiple of 4. A chunk of
  // buckets 0 and 1 would read 0, 4, 3, 7, 1, 5, 2, 6, so k is 2.
  while (position < points.size()) {
    size_t k = 0;
    while (position + k < points.size() &&
           points[position + k].x_ms == static_cast<int64_t>(4 * (first + k))) {
      ++k;
    }
    // Without this stop, a misplaced point would leave k at 0 and the outer loop would never
    // advance.
    ASSERT_GT(k, 0u) << "at point " << position;
    // Offsets in role order: first, last, minimum, maximum. The same offset picks the value from
    // the array below, because X modulo 4 decides the value in the fixture's SQL.
    for (int64_t offset : {0, 3, 1, 2}) {
      for (size_t b = 0; b < k; ++b, ++position) {
        const SeriesPoint& p = points[position];
        ASSERT_EQ(p.x_ms, static_cast<int64_t>(4 * (first + b)) + offset) << position;
        ASSERT_EQ(p.row, static_cast<uint64_t>(p.x_ms));
        ASSERT_EQ(p.value, (std::array{5.0, 0.0, 9.0, 6.0}[offset]));
      }
    }
    first += k;
    ++chunks;
  }
  // Every bucket was seen once. The check after it makes sure that the result really came in
  // several chunks; with a single one the test would not cover the case it is for.
  EXPECT_EQ(first, 5000u);
  EXPECT_GT(chunks, 1u);

  Result<ViewportResult> base = execute_level_query(engine, 0, 100, 5099);
  ASSERT_TRUE(base.has_value()) << base.error().to_string();
  ASSERT_EQ(base->rows, 5000u);
  ASSERT_EQ(base->series[0].points.size(), 5000u);
  // Rows start at 100, so position i is row 100 + i. This holds only if chunks are appended in the
  // order they arrive.
  for (size_t i = 0; i < 5000; ++i) {
    const SeriesPoint& p = base->series[0].points[i];
    ASSERT_EQ(base->bucket_ids[i], 100 + i);
    ASSERT_EQ(p.x_ms, static_cast<int64_t>(100 + i));
    ASSERT_EQ(p.row, 100 + i);
    ASSERT_EQ(p.value, (std::array{5.0, 0.0, 9.0, 6.0}[(100 + i) % 4]));
  }
}

// An empty series list must still give valid SQL, with no trailing comma after the fixed columns,
// and rows without any points.
TEST(ViewportQuery, WithoutSeriesSelectsTheFixedColumnsOnly) {
  TempDir dir;
  QueryEngine engine =
      open_fixture_engine(dir.path(), {.rows_sql = "SELECT i AS __row, i AS t FROM range(10) t(i)",
                                       .x_column = "t",
                                       .series_columns = {}});
  for (uint8_t level : {0, 1}) {
    Result<ViewportResult> result = execute_level_query(engine, level, 0, 9);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(result->selected_columns, level == 0 ? 2u : 6u);
    EXPECT_TRUE(result->series.empty());
    // Ten rows in buckets of four make three buckets: 0 to 3, 4 to 7, and 8 to 9.
    EXPECT_EQ(result->rows, level == 0 ? 10u : 3u);
  }
}

// A source wider than one statement can read: 300 float series by 3 rows, built as the program
// builds it. Series k holds 1000 k + r in row r.
struct WideSource {
  // Declared before the engine, so it is destroyed after it: the engine closes its files before
  // their directory goes.
  TempDir dir;
  // Optional because the engine can be opened only after the source has been written and built.
  std::optional<QueryEngine> engine;
};

// Wide enough for a level query to need two statements, with 6 + 13 x 300 = 3906 columns, while
// the Base query still fits in one.
constexpr size_t kWideSeries = 300;

// With rows 0 to 2 the values of different series cannot meet: series 5 holds 5000, 5001 and 5002.
double wide_cell(size_t k, int r) {
  return 1000.0 * static_cast<double>(k) + r;
}

// Throws on failure because gtest's fatal assertions cannot be used in a function that returns a
// value; the exception fails the calling test.
std::unique_ptr<WideSource> build_wide_source() {
  auto source = std::make_unique<WideSource>();
  std::string csv = "t";
  for (size_t k = 0; k < kWideSeries; ++k) csv += fmt::format(",c{}", k);
  csv += "\n";
  for (int r = 0; r < 3; ++r) {
    csv += std::to_string(1000 + 10 * r);
    for (size_t k = 0; k < kWideSeries; ++k) csv += fmt::format(",{}", wide_cell(k, r));
    csv += "\n";
  }
  write_file(source->dir / "wide.csv", csv);
  Result<CsvInspection> inspected = inspect_csv(source->dir / "wide.csv", 2048);
  if (!inspected) throw std::runtime_error(inspected.error().to_string());
  BuildRequest request;
  request.source_paths = {source->dir / "wide.csv"};
  request.datasets_dir = source->dir / "datasets";
  request.schema = inspected->schema;
  request.x_column_index = 0;
  BuildProgressReporter reporter([] { return true; }, [](float) {});
  Result<BuildOutcome> built = build_dataset_cache(std::move(request), reporter);
  if (!built) throw std::runtime_error(built.error().to_string());
  Result<QueryEngine> engine = open_query_engine(built->datasets_dir, built->manifest);
  if (!engine) throw std::runtime_error(engine.error().to_string());
  // The engine is moved out of the local result, so the source becomes its only owner.
  source->engine.emplace(std::move(*engine));
  return source;
}

// The values of series k: its three Base rows, or the first, last, min and max of its bucket.
void expect_wide_series(const SeriesPoints& series, size_t k, uint8_t level) {
  // Ids are the series position padded to at least four digits, so the id confirms the position
  // even where values would agree.
  EXPECT_EQ(series.id, fmt::format("s{:04}", k));
  if (level == 0) {
    ASSERT_EQ(series.points.size(), 3u) << k;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(series.points[r].value, wide_cell(k, r)) << k;
    return;
  }
  ASSERT_EQ(series.points.size(), 4u) << k;
  // Values rise from row to row, so the first is also the minimum and the last also the maximum:
  // series 5 gives 5000, 5002, 5000, 5002.
  const double expected[] = {wide_cell(k, 0), wide_cell(k, 2), wide_cell(k, 0), wide_cell(k, 2)};
  for (size_t role = 0; role < 4; ++role) EXPECT_EQ(series.points[role].value, expected[role]) << k;
}

// Called without a list of shown series, execute_level_query reads all 300 even though the source
// is too wide for a chart to read as a whole. Series split over statements must be joined to the
// same buckets, and the row count must not grow with the number of statements.
TEST(ViewportWideSource, EverySeriesReadsInStatementsOverTheSameRows) {
  const std::unique_ptr<WideSource> source = build_wide_source();
  QueryEngine& engine = *source->engine;
  ASSERT_EQ(engine.manifest.series.size(), kWideSeries);
  EXPECT_FALSE(reads_every_series(engine.manifest));
  for (const uint8_t level : {uint8_t{0}, uint8_t{1}}) {
    Result<ViewportResult> result = execute_level_query(engine, level, 1000, 1020);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    ASSERT_EQ(result->series.size(), kWideSeries);
    for (size_t k = 0; k < kWideSeries; ++k) expect_wide_series(result->series[k], k, level);
    EXPECT_EQ(result->rows, level == 0 ? 3u : 1u);
    // The level file's 6 + 13 x 300 columns take two statements, the Base file's 302 one.
    const size_t statements = level == 0 ? 1 : 2;
    // Statements are separated by semicolons in the reported SQL, so one more than their count is
    // the number of statements.
    EXPECT_EQ(std::ranges::count(result->sql, ';') + 1, static_cast<long>(statements));
  }
}

TEST(ViewportWideSource, AChartReadsOnlyTheSeriesItShowsAndTheBufferKeepsToThem) {
  const std::unique_ptr<WideSource> source = build_wide_source();
  QueryEngine& engine = *source->engine;
  // Positions out of order, repeated and past the end are read once, in manifest order.
  const ViewportRequest shown{1000, 1020, 1.0, 1.0, {299, 0, 5, 5, 300, 4000}};
  Result<ViewportAnswer> answer = query_viewport(engine, shown);
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_FALSE(answer->buffer_hit);
  const ViewportResult& result = *answer->result;
  EXPECT_EQ(result.series_positions, (std::vector<uint32_t>{0, 5, 299}));
  ASSERT_EQ(result.series.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The result is compact: entry i belongs to series_positions[i], and here entry 2 is series
    // 299. Indexing it by manifest position would read past its end.
    expect_wide_series(result.series[i], result.series_positions[i], result.level);
  }
  // Three series get the bucket budget of three: the Base rows, not the budget of 300.
  EXPECT_EQ(result.level, 0);

  Result<ViewportAnswer> again = query_viewport(engine, shown);
  ASSERT_TRUE(again.has_value());
  // The widened range is cut back to the data, 1000 to 1020, which still contains the view, and
  // the shown series are the same, so the buffer serves it.
  EXPECT_TRUE(again->buffer_hit);
  Result<ViewportAnswer> other = query_viewport(engine, ViewportRequest{1000, 1020, 1.0, 1.0, {7}});
  ASSERT_TRUE(other.has_value());
  // Range and level match the buffered result but series 7 is not in it, so the request has to
  // query.
  EXPECT_FALSE(other->buffer_hit);
  ASSERT_EQ(other->result->series.size(), 1u);
  expect_wide_series(other->result->series[0], 7, other->result->level);

  Result<ViewportAnswer> none = query_viewport(engine, ViewportRequest{1000, 1020, 1.0, 1.0});
  ASSERT_TRUE(none.has_value()) << none.error().to_string();
  // For a wide source an empty list means that nothing is shown, and not that everything is; the
  // query still succeeds.
  EXPECT_TRUE(none->result->series.empty());
}

// A narrow source ignores the list of shown series, so the buffer already holds every series when
// the chart changes its selection. The request names position 1 alone and gets both.
TEST(ViewportWideSource, ANarrowSourceReadsEverySeriesWhateverTheRequestShows) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), ten_rows());
  EXPECT_TRUE(reads_every_series(engine.manifest));
  Result<ViewportAnswer> answer = query_viewport(engine, ViewportRequest{100, 190, 1.0, 1.0, {1}});
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_EQ(answer->result->series.size(), 2u);
  EXPECT_EQ(std::ranges::count(answer->result->sql, ';'), 0);
}

TEST(ViewportQuery, FailuresCarryTheirContext) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), ten_rows());
  // The engine holds the file open, so it is emptied rather than removed.
  std::filesystem::resize_file(dir / "lod/level-01.parquet", 0);
  // Only the level file was emptied; the Base file is intact, so the two Base failures below come
  // from the changed column data.
  Result<ViewportResult> level = execute_level_query(engine, 1, 100, 190);
  ASSERT_FALSE(level.has_value());
  EXPECT_EQ(level.error().outermost(), "execute LOD Arrow query");
  EXPECT_GE(level.error().chain().size(), 2u);

  // The Base query finds a series' column by looking up its source index in table_columns.
  // Renaming that entry makes the index valid but the name unknown, which fails when the query
  // runs.
  engine.table_columns[engine.manifest.series[0].source_column_index] = "absent";
  Result<ViewportResult> base = execute_level_query(engine, 0, 100, 190);
  ASSERT_FALSE(base.has_value());
  EXPECT_EQ(base.error().outermost(), "execute Base Arrow query");
  EXPECT_NE(base.error().to_string().find("absent"), std::string::npos);

  // An index past the list is caught while the SQL is being prepared, so the error has no query
  // context. The message counts columns from 1, hence #100 for index 99.
  engine.manifest.series[0].source_column_index = 99;
  Result<ViewportResult> unknown = execute_level_query(engine, 0, 100, 190);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(),
            "prepare Base query: the Base file has no column for source column #100");
}

}  // namespace
}  // namespace morrowtide
