/*
 * Runs whole dataset cache builds on small CSV slices written to a temporary directory, then
 * checks what each build returned and what it left on disk. A `Build` supplies the directory, the
 * request and a progress reporter that records fractions and can cancel at a chosen call; `run`
 * hands both to `build_dataset_cache`. Results are read back independently: the manifest from its
 * file, Parquet rows through an in-memory DuckDB, row counts from Parquet footers, and log records
 * through a `LogCapture` that must exist before the build starts. The failure tests put an older
 * cache in place first, so they can tell which step the build had reached when it stopped.
 */
#include "data/cache/build_job.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "observability/observability.h"
#include "platform/duckdb.h"
#include "platform/parquet.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::dir_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

SchemaRef schema_of(std::vector<Field> fields) {
  return std::make_shared<Schema>(Schema{std::move(fields)});
}

// A build with a recorded progress stream; the currency test fails from call `stop_at` on.
struct Build {
  TempDir tmp;
  // Initialised from `tmp`, so it must stay declared after it. The directory is not created here:
  // most tests want the build to do that, and the replacement tests fill it themselves.
  fs::path dir = tmp / "cache" / "datasets";
  // Counts only while `stop_at` is set, because the `||` in the reporter skips the increment when
  // `stop_at` is 0.
  int currency_calls = 0;
  int stop_at = 0;  // 0: always current
  std::vector<float> sent;
  // With `stop_at` = 3 the calls compare 1 < 3, 2 < 3 and 3 < 3, so two pass and the third fails,
  // as does each later one. Both lambdas hold `this`, so a copied or moved `Build` would still
  // count and record in the old object.
  BuildProgressReporter reporter{[this] { return stop_at == 0 || ++currency_calls < stop_at; },
                                 [this](float fraction) { sent.push_back(fraction); }};

  // Leaves `csv_batch_rows` at its default. Tests that need batch borders in tiny files set it on
  // the returned request before running it.
  BuildRequest request(std::vector<fs::path> paths, SchemaRef schema, size_t x_column = 0) {
    BuildRequest r;
    r.source_paths = std::move(paths);
    r.datasets_dir = dir;
    r.schema = std::move(schema);
    r.x_column_index = x_column;
    return r;
  }
  Result<BuildOutcome> run(BuildRequest r) { return build_dataset_cache(std::move(r), reporter); }
};

// "t,v" rows with t = first_x + i and v = i.
std::string epoch_csv(uint64_t rows, int64_t first_x = 0) {
  std::string text = "t,v\n";
  for (uint64_t i = 0; i < rows; ++i) {
    text += std::to_string(first_x + static_cast<int64_t>(i)) + "," + std::to_string(i) + "\n";
  }
  return text;
}

// X is column 0, which leaves `v` as the only series, so its pyramid columns carry the prefix
// `s0000`.
const SchemaRef kEpochSchema = schema_of({{"t", DataType::Int64}, {"v", DataType::Int64}});

struct Duck {
  // One thread: DuckDB's own worker threads are not instrumented for ThreadSanitizer.
  DuckDatabase database = DuckDatabase::open_in_memory({{"threads", "1"}}).value();
  // Must follow `database`: members are initialised in declaration order and destroyed in reverse,
  // so the connection closes before the database it was opened on.
  DuckConnection connection = DuckConnection::connect(database).value();

  // The single text value of a query over one Parquet file.
  std::string text(std::string_view sql, const fs::path& file) {
    // The parameter is passed as a view, so the string needs a name that outlives the query and
    // its result.
    const std::string path = file.string();
    Result<DuckResult> result = connection.query(sql, {std::string_view(path)});
    // Query errors and unexpected row counts come back as text, so the caller's comparison fails
    // and prints the reason. Callers fold many rows into one with `string_agg` and so compare a
    // whole extract as a single string.
    if (!result) return "error: " + result.error().to_string();
    std::optional<DuckChunk> chunk = result->next_chunk().value();
    if (!chunk || chunk->size() != 1) return "no single row";
    return std::string(chunk->column(0).texts().value()[0]);
  }
};

// Comparing bit patterns leaves no tolerance: 0.350000024f is the next float above 0.35f and must
// not pass for it. Unlike `==`, it also tells -0.0 from 0.0.
std::vector<uint32_t> bits(const std::vector<float>& values) {
  std::vector<uint32_t> out;
  for (const float v : values) out.push_back(std::bit_cast<uint32_t>(v));
  return out;
}

// Records without a `stage` field are skipped. The recorded values keep their quotation marks, so
// expected names are written as "\"build_start\"", while `LogCapture::stages` takes the bare name.
std::vector<std::string> stage_names(const LogCapture& capture) {
  std::vector<std::string> names;
  for (const LogRecord& record : capture.records()) {
    if (const std::string* stage = record.field("stage")) names.push_back(*stage);
  }
  return names;
}

TEST(BuildJob, BuildsTheDocumentedCacheFromSeveralSlices) {
  Build b;
  // Slice 1 holds 100 rows, slice 2 only its header, slice 3 another 200 rows. Series a is
  // negative except for a null cell at row 5, which enters the pyramid as 0.0 and so becomes
  // the maximum; the Base file keeps it null.
  std::string first = "t,a,b,label\n";
  std::string third = "t,a,b,label\n";
  for (int i = 0; i < 300; ++i) {
    // An empty cell is read as null in a Float64 column. The other rows hold -(i + 1).5, from -1.5
    // at row 0 down to -300.5 at row 299, so within a bucket the first row is the maximum and the
    // last the minimum, except where the null interferes.
    const std::string a = i == 5 ? "" : std::to_string(-(i + 1)) + ".5";
    std::string& text = i < 100 ? first : third;
    text += std::to_string(1000 + i) + "," + a + "," + std::to_string(i * 2) + ",r" +
            std::to_string(i) + "\n";
  }
  write_file(b.tmp / "1.csv", first);
  write_file(b.tmp / "2.csv", "t,a,b,label\n");
  write_file(b.tmp / "3.csv", third);
  const SchemaRef schema = schema_of({{"t", DataType::Int64},
                                      {"a", DataType::Float64},
                                      {"b", DataType::Int64},
                                      {"label", DataType::Utf8}});
  // Starts before the build so that `build_start` is captured too.
  LogCapture capture;
  Result<BuildOutcome> outcome =
      b.run(b.request({b.tmp / "1.csv", b.tmp / "2.csv", b.tmp / "3.csv"}, schema));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();

  const CacheManifest& m = outcome->manifest;
  EXPECT_EQ(outcome->datasets_dir, b.dir);
  EXPECT_EQ(m.x_column_name, "t");
  EXPECT_EQ(m.x_input_kind, XInputKind::EpochMs);
  EXPECT_EQ(m.row_count, 300u);
  EXPECT_EQ(m.x_min_ms, 1000);
  EXPECT_EQ(m.x_max_ms, 1299);
  EXPECT_EQ(m.base_file, "base/part-00000.parquet");
  // 300 rows in buckets of 256 make two buckets, and in buckets of 4096 just one. The level with a
  // single bucket is the last.
  ASSERT_EQ(m.levels.size(), 2u);
  EXPECT_EQ(m.levels[0].file, "lod/level-01.parquet");
  EXPECT_EQ(m.levels[0].rows_per_bucket, 256u);
  EXPECT_EQ(m.levels[0].bucket_count, 2u);
  EXPECT_EQ(m.levels[1].file, "lod/level-02.parquet");
  EXPECT_EQ(m.levels[1].rows_per_bucket, 4096u);
  EXPECT_EQ(m.levels[1].bucket_count, 1u);
  // `t` is the X column and `label` is text, so neither becomes a series. Ids number the series,
  // while the source index counts all columns of the CSV: `b` is series 1 but column 2.
  ASSERT_EQ(m.series.size(), 2u);
  EXPECT_EQ(m.series[0].id, "s0000");
  EXPECT_EQ(m.series[0].source_column_name, "a");
  EXPECT_EQ(m.series[1].id, "s0001");
  EXPECT_EQ(m.series[1].source_column_index, 2u);
  const BuildMetrics& metrics = m.build_metrics;
  // The 12 bytes are the header line of slice 2, which counts towards the source size although it
  // yields no row.
  EXPECT_EQ(metrics.source_bytes, first.size() + third.size() + 12);
  // Slices 1 and 3 give one batch each and slice 2 none; a batch does not join rows of two slices,
  // or there would be one.
  EXPECT_EQ(metrics.record_batches, 2u);
  EXPECT_EQ(metrics.base_bytes, fs::file_size(b.dir / "base" / "part-00000.parquet"));
  EXPECT_EQ(metrics.lod_bytes, m.levels[0].file_size + m.levels[1].file_size);
  EXPECT_GT(metrics.total_build_ms, 0.0);

  // An exact list of names, so a leftover temporary file beside the cache would fail here.
  EXPECT_EQ(dir_names(b.dir),
            (std::vector<std::string>{".morrowtide-dataset", "base", "lod", "manifest.json"}));
  EXPECT_EQ(read_file(b.dir / "manifest.json"), serialize_manifest(m).value());

  Duck duck;
  const fs::path base = b.dir / "base" / "part-00000.parquet";
  // Rows 99 and 100 lie on either side of the slice border and show that `row_index` runs on
  // across slices. The `coalesce` is needed because `concat_ws` drops nulls, which would hide the
  // null at row 5 and shift the fields after it.
  EXPECT_EQ(duck.text("SELECT string_agg(concat_ws('|', row_index, primary_x_ms, t, "
                      "coalesce(a::VARCHAR, 'null'), b, label), ';' ORDER BY row_index) "
                      "FROM read_parquet(?) WHERE row_index IN (0, 5, 99, 100, 299)",
                      base),
            "0|1000|1000|-1.5|0|r0;5|1005|1005|null|10|r5;99|1099|1099|-100.5|198|r99;"
            "100|1100|1100|-101.5|200|r100;299|1299|1299|-300.5|598|r299");
  // The `num_children IS NULL` filter drops the root of the Parquet schema and keeps the real
  // columns. The two added columns come before the source columns, which keep their CSV order.
  EXPECT_EQ(duck.text("SELECT string_agg(name || ':' || type, ',' ORDER BY rowid) "
                      "FROM (SELECT *, row_number() OVER () AS rowid FROM "
                      "parquet_schema(?) WHERE num_children IS NULL)",
                      base),
            "row_index:INT64,primary_x_ms:INT64,t:INT64,a:DOUBLE,b:INT64,label:BYTE_ARRAY");
  // Bucket 0 covers rows 0 to 255: the null at row 5 counts as 0.0 and beats -1.5 for the maximum,
  // and the minimum is -256.5 at row 255. Bucket 1 holds the remaining 300 - 256 = 44 rows.
  // `end_row_exclusive` is one past the last row, whereas `bucket_x_end` is the X of the last row
  // itself, 1255 and 1299.
  EXPECT_EQ(duck.text("SELECT string_agg(concat_ws('|', bucket_id, start_row, end_row_exclusive, "
                      "bucket_x_start, bucket_x_end, row_count, s0000__max_value, s0000__max_row, "
                      "s0000__min_row, s0001__last_value, s0001__valid_count), ';' "
                      "ORDER BY bucket_id) FROM read_parquet(?)",
                      b.dir / "lod" / "level-01.parquet"),
            "0|0|256|1000|1255|256|0.0|5|255|510.0|256;1|256|300|1256|1299|44|-257.5|256|299|"
            "598.0|44");

  // Guards the indexing below. Only the two first and two last fractions are fixed here; the steps
  // between them depend on slice sizes and are checked in
  // `SendsTheExactProgressOfThreeEqualSlices`.
  ASSERT_GE(b.sent.size(), 4u);
  EXPECT_EQ(b.sent.front(), 0.02f);
  EXPECT_EQ(b.sent[1], 0.05f);
  EXPECT_EQ(b.sent[b.sent.size() - 2], 0.95f);
  EXPECT_EQ(b.sent.back(), 0.99f);
  // `build_complete` comes before the level records, and `cache_ready` closes the sequence.
  EXPECT_EQ(
      stage_names(capture),
      (std::vector<std::string>{"\"build_start\"", "\"build_complete\"", "\"lod_level_written\"",
                                "\"lod_level_written\"", "\"cache_ready\""}));
  const LogRecord ready = capture.stages("cache_ready").at(0);
  EXPECT_EQ(ready.target, "morrowtide_demo::data::cache");
  EXPECT_EQ(*ready.field("cache"), b.dir.string());
  EXPECT_EQ(*ready.field("rows"), "300");
  EXPECT_EQ(capture.stages("build_start").at(0).target, "morrowtide_demo::pipeline::build");
  EXPECT_EQ(*capture.stages("lod_level_written").at(1).field("buckets"), "1");
}

TEST(BuildJob, PyramidShapeFollowsTheRowCount) {
  struct Case {
    uint64_t rows;
    std::vector<uint64_t> buckets;  // per level
    // Rows in each row group of the Base file, in file order.
    std::vector<uint64_t> base_row_groups;
  };
  // Three of the cases lie one row past a border. 257 rows need a second level-1 bucket and
  // therefore a second level. 4097 rows give 17 buckets, then 2, then 1. 524289 rows give 2049,
  // 129, 9 and 1, and also overflow the Base row group of 524288 rows by one. A single row still
  // gets one level.
  const Case cases[] = {
      {1, {1}, {1}},
      {257, {2, 1}, {257}},
      {4097, {17, 2, 1}, {4097}},
      {524289, {2049, 129, 9, 1}, {524288, 1}},
  };
  for (const Case& c : cases) {
    Build b;
    write_file(b.tmp / "s.csv", epoch_csv(c.rows));
    Result<BuildOutcome> outcome = b.run(b.request({b.tmp / "s.csv"}, kEpochSchema));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    const CacheManifest& m = outcome->manifest;
    EXPECT_EQ(m.row_count, c.rows);
    // Rounds up to batches of 65536 rows, the size in use when the request sets none: 524289 rows
    // make 9 batches, 4097 rows make 1.
    EXPECT_EQ(m.build_metrics.record_batches, (c.rows + 65535) / 65536);
    ASSERT_EQ(m.levels.size(), c.buckets.size()) << c.rows;
    // Each level merges 16 buckets of the one below: 256, 4096, 65536, 1048576 rows per bucket.
    uint64_t rows_per_bucket = 256;
    for (size_t l = 0; l < c.buckets.size(); ++l) {
      EXPECT_EQ(m.levels[l].level, l + 1);
      EXPECT_EQ(m.levels[l].bucket_count, c.buckets[l]) << c.rows << " level " << l + 1;
      EXPECT_EQ(m.levels[l].rows_per_bucket, rows_per_bucket);
      // The footer is read from disk, so the bucket count in the manifest is checked against the
      // rows the file really holds.
      Result<ParquetFileInfo> level = read_parquet_footer(b.dir / m.levels[l].file);
      ASSERT_TRUE(level.has_value());
      EXPECT_EQ(level->total_rows, c.buckets[l]);
      rows_per_bucket *= 16;
    }
    Result<ParquetFileInfo> base = read_parquet_footer(b.dir / m.base_file);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->row_group_rows, c.base_row_groups) << c.rows;
  }
  // The last level-2 bucket of 4,097 rows covers only the seventeenth level-1 bucket.
  Build b;
  write_file(b.tmp / "s.csv", epoch_csv(4097));
  ASSERT_TRUE(b.run(b.request({b.tmp / "s.csv"}, kEpochSchema)).has_value());
  Duck duck;
  // Bucket 1 would span rows 4096 to 8191 but is cut at the end of the data, so it holds one row.
  // Since v equals the row number, the maximum is 4096.0.
  EXPECT_EQ(duck.text("SELECT concat_ws('|', start_row, end_row_exclusive, row_count, "
                      "s0000__first_row, s0000__max_value) FROM read_parquet(?) "
                      "WHERE bucket_id = 1",
                      b.dir / "lod" / "level-02.parquet"),
            "4096|4097|1|4096|4096.0");
}

// X must not decrease in file order, across batches and slices; equal values are allowed.
// The build stops at the first decrease, naming the file, the line and both values, and
// leaves what any failure while reading leaves.
TEST(BuildJob, RefusesAnXThatDecreasesAcrossRowsBatchesAndSlices) {
  struct Case {
    const char* name;
    std::vector<std::string> slices;
    SchemaRef schema;
    std::string error;  // {0} and {1}: the paths of the slices
  };
  const SchemaRef text_schema = schema_of({{"when", DataType::Utf8}, {"v", DataType::Float64}});
  const Case cases[] = {
      {"text X",
       {"when,v\n2024-01-02 03:04:05.123,1\n1969-12-31 23:59:59.500,2\n"},
       text_schema,
       "X column \"when\" decreases at line 3 of \"{0}\": -500 after 1704164645123"},
      {"after equal values and a blank line",
       {"t,v\n5,0\n5,0\n\n1,0\n"},
       kEpochSchema,
       "X column \"t\" decreases at line 5 of \"{0}\": 1 after 5"},
      {"at the start of a batch",
       {"t,v\n1,0\n3,0\n2,0\n"},
       kEpochSchema,
       "X column \"t\" decreases at line 4 of \"{0}\": 2 after 3"},
      {"at the start of a slice",
       {epoch_csv(11, 10), epoch_csv(4, 5)},
       kEpochSchema,
       "X column \"t\" decreases at line 2 of \"{1}\": 5 after 20"},
  };
  for (const Case& c : cases) {
    Build b;
    std::vector<fs::path> paths;
    for (size_t i = 0; i < c.slices.size(); ++i) {
      paths.push_back(b.tmp / (std::to_string(i) + ".csv"));
      write_file(paths.back(), c.slices[i]);
    }
    BuildRequest request = b.request(paths, c.schema);
    // Two rows per batch put the decrease of the third case, 3 then 2, exactly on a batch border.
    // The last X must therefore be carried from one batch to the next, as it must between slices.
    request.csv_batch_rows = 2;
    Result<BuildOutcome> outcome = b.run(std::move(request));
    ASSERT_FALSE(outcome.has_value()) << c.name;
    // Cases with one slice do not use {1}, so an empty string serves there. The template is a
    // member of the table and not a constant, which is why `fmt::runtime` is needed.
    const std::string second = paths.size() > 1 ? paths[1].string() : "";
    EXPECT_EQ(outcome.error().to_string(),
              fmt::format(fmt::runtime(c.error), paths[0].string(), second) +
                  "; rows must be in time order, and slices chosen in time order")
        << c.name;
    // The directories and the marker exist by then, but no manifest, so the remains cannot pass
    // for a finished cache.
    EXPECT_EQ(dir_names(b.dir), (std::vector<std::string>{".morrowtide-dataset", "base", "lod"}))
        << c.name;
  }
}

// A slice cut short while the build reads it (truncated, or rewritten by another program)
// ends in a partial line; the build fails instead of storing it as a row.
TEST(BuildJob, FailsWhenASliceShrinksWhileItIsRead) {
  Build b;
  std::string text = "t,v\n";
  for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ",459611868847\n";
  const fs::path path = b.tmp / "growing.csv";
  write_file(path, text);
  // The first batch of one row has been read when the third currency test runs; the reading
  // thread is at most a few rows, and one 8 KiB read, ahead.
  const size_t cut = text.find("1500,459") + 8;
  int calls = 0;
  // Replaces the reporter of `Build`, because the currency test is the hook that shortens the file
  // in mid-read. It keeps returning true; otherwise the build would end as cancelled and not with
  // the read error.
  BuildProgressReporter reporter(
      [&] {
        if (++calls == 3) fs::resize_file(path, cut);
        return true;
      },
      [](float) {});
  BuildRequest request = b.request({path}, kEpochSchema);
  request.csv_batch_rows = 1;
  Result<BuildOutcome> outcome = build_dataset_cache(std::move(request), reporter);
  ASSERT_FALSE(outcome.has_value());
  // The message gives both lengths, the one taken at the start and the one at which the data
  // ended.
  EXPECT_EQ(outcome.error().to_string(),
            fmt::format("read Arrow CSV batch: Csv error: CSV file \"{}\" changed while it was "
                        "read: it held {} bytes when the build started and ended after {}",
                        path.string(), text.size(), cut));
  EXPECT_FALSE(fs::exists(b.dir / "manifest.json"));
}

TEST(BuildJob, ReadsDateTimeTextAndAllowsEqualX) {
  const SchemaRef text_schema = schema_of({{"when", DataType::Utf8}, {"v", DataType::Float64}});
  Build b;
  write_file(b.tmp / "s.csv",
             "when,v\n2024-01-02 03:04:05,1\n2024-01-02 03:04:05.000,2\n2024-01-02 "
             "03:04:05.123,2\n");
  Result<BuildOutcome> outcome = b.run(b.request({b.tmp / "s.csv"}, text_schema));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
  // The first two texts differ but mean the same millisecond, so X stays equal and is accepted.
  // Text without a zone is taken as UTC: 2024-01-02 03:04:05 is 1704164645000.
  EXPECT_EQ(outcome->manifest.x_input_kind, XInputKind::FixedText);
  EXPECT_EQ(outcome->manifest.x_min_ms, 1704164645000);
  EXPECT_EQ(outcome->manifest.x_max_ms, 1704164645123);
  Duck duck;
  // `primary_x_ms` holds the parsed time while the source column keeps its text as written, with
  // or without ".000". The column name is quoted because WHEN is an SQL keyword.
  EXPECT_EQ(duck.text("SELECT string_agg(primary_x_ms::VARCHAR || '=' || \"when\", ',' "
                      "ORDER BY row_index) FROM read_parquet(?)",
                      b.dir / "base" / "part-00000.parquet"),
            "1704164645000=2024-01-02 03:04:05,1704164645000=2024-01-02 03:04:05.000,"
            "1704164645123=2024-01-02 03:04:05.123");
}

TEST(BuildJob, SendsTheExactProgressOfThreeEqualSlices) {
  Build b;
  std::vector<fs::path> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(b.tmp / (std::to_string(i) + ".csv"));
    write_file(paths.back(), "t,v\n" + std::to_string(10 + i) + ",250\n");  // 11 bytes
  }
  ASSERT_TRUE(b.run(b.request(paths, kEpochSchema)).has_value());
  // Reading takes the span from 0.05 to 0.95 in proportion to the bytes read: 0.05 + 0.9 * 11/33 =
  // 0.35, then 0.65, then 0.95. The end of input does not send 0.95 a second time.
  EXPECT_EQ(bits(b.sent), bits({0.02f, 0.05f, 0.350000024f, 0.650000036f, 0.95f, 0.99f}));
}

// An earlier build's cache, with a file that only that cache holds.
void leave_old_cache(Build& b) {
  write_file(b.tmp / "old.csv", epoch_csv(3));
  // A second `Build` does the work, aimed at the directory of `b`, so the recorded fractions and
  // the currency count of `b` stay untouched for the test proper.
  Build old;
  ASSERT_TRUE(old.run(BuildRequest{{b.tmp / "old.csv"}, b.dir, kEpochSchema, 0}).has_value());
  // No build writes this file, so its presence proves that the old directory survived. A manifest
  // alone would not, since a new build writes one as well.
  write_file(b.dir / "project.duckdb", "engine file");
}

TEST(BuildJob, FailuresLeaveWhatTheStepsReached) {
  // Ordered by how the directory ends up, not by time: untouched, removed and not yet recreated,
  // recreated with an unfinished Base file, or with a finished Base file but no manifest.
  enum class Left { OldCache, Nothing, PartialCache, CompleteParquetNoManifest };
  struct Case {
    const char* name;
    std::vector<std::string> slices;  // empty text: a missing file
    SchemaRef schema;
    size_t x_column;
    std::string error;
    Left left;
  };
  // What is left shows the order of the steps. The search for series columns runs before the old
  // cache is removed, while the X type and the slice sizes are checked after the removal but
  // before the new directory is created. The exclusion by name ignores case: "Timestamp_ms" is
  // numeric, yet it contains "time".
  const Case cases[] = {
      {"missing slice",
       {epoch_csv(3), ""},
       kEpochSchema,
       0,
       "stat source CSV: {tmp}/1.csv: No such file or directory (os error 2)",
       Left::Nothing},
      {"float X",
       {"f,v\n1.5,2\n"},
       schema_of({{"f", DataType::Float64}, {"v", DataType::Int64}}),
       0,
       "unsupported X data type: Float64",
       Left::Nothing},
      {"no series column",
       {"t,label,Timestamp_ms\n1,a,2.5\n"},
       schema_of({{"t", DataType::Int64},
                  {"label", DataType::Utf8},
                  {"Timestamp_ms", DataType::Float64}}),
       0,
       "source has no series column: no numeric column other than X whose name contains "
       "neither \"time\" nor \"date\"",
       Left::OldCache},
      {"no data row",
       {"t,v\n", "t,v\n"},
       kEpochSchema,
       0,
       "source holds no data row",
       Left::CompleteParquetNoManifest},
      {"bad cell in the second slice",
       {epoch_csv(3), "t,v\n1,2\n2,x\n"},
       kEpochSchema,
       0,
       "read Arrow CSV batch: Csv error: cannot parse \"x\" as Int64 in column \"v\" at line 3",
       Left::PartialCache},
  };
  for (const Case& c : cases) {
    Build b;
    leave_old_cache(b);
    std::vector<fs::path> paths;
    for (size_t i = 0; i < c.slices.size(); ++i) {
      paths.push_back(b.tmp / (std::to_string(i) + ".csv"));
      // The path of a missing slice still goes into the request; only the file is not written.
      if (!c.slices[i].empty()) write_file(paths.back(), c.slices[i]);
    }
    Result<BuildOutcome> outcome = b.run(b.request(paths, c.schema, c.x_column));
    ASSERT_FALSE(outcome.has_value()) << c.name;
    std::string expected = c.error;
    // The temporary directory differs for each `Build`, so the table holds a placeholder of 5
    // characters that is filled in here.
    if (const size_t at = expected.find("{tmp}"); at != std::string::npos) {
      expected.replace(at, 5, b.tmp.path().string());
    }
    EXPECT_EQ(outcome.error().to_string(), expected) << c.name;
    const fs::path base = b.dir / "base" / "part-00000.parquet";
    switch (c.left) {
      case Left::OldCache:
        EXPECT_TRUE(fs::exists(b.dir / "project.duckdb")) << c.name;
        EXPECT_TRUE(fs::exists(b.dir / "manifest.json")) << c.name;
        break;
      case Left::Nothing:
        EXPECT_FALSE(fs::exists(b.dir)) << c.name;
        break;
      case Left::PartialCache:
        EXPECT_EQ(dir_names(b.dir),
                  (std::vector<std::string>{".morrowtide-dataset", "base", "lod"}))
            << c.name;
        EXPECT_TRUE(fs::exists(base)) << c.name;
        // A Parquet footer is written last, when the file is closed. A Base file that exists but
        // has no readable footer was therefore abandoned in the middle.
        EXPECT_FALSE(read_parquet_footer(base).has_value()) << c.name << ": footer written";
        break;
      case Left::CompleteParquetNoManifest:
        EXPECT_EQ(dir_names(b.dir),
                  (std::vector<std::string>{".morrowtide-dataset", "base", "lod"}))
            << c.name;
        // Without any data row the Base file is still closed properly; the build fails before it
        // writes the manifest.
        EXPECT_TRUE(read_parquet_footer(base).has_value()) << c.name;
        break;
    }
  }
}

// A dataset directory that cannot be created, and a slice whose reads fail, are named in
// the chain under the step's context.
TEST(BuildJob, FileSystemFailuresNameTheirPath) {
  Build b;
  write_file(b.tmp / "s.csv", epoch_csv(2));
  write_file(b.tmp / "blocker", "a file");
  // A regular file whose every read fails, whoever runs the test.
  fs::create_symlink("/proc/self/mem", b.tmp / "unreadable.csv");
  struct Case {
    fs::path datasets_dir;
    fs::path slice;
    // The outermost context comes first, then the path, then the reason given by the system.
    // Further entries may follow.
    std::vector<std::string> chain_start;
  };
  const Case cases[] = {
      // A cache root in /proc, where nothing can be created.
      {"/proc/self/datasets",
       b.tmp / "s.csv",
       {"create output directory", "/proc/self/datasets",
        "No such file or directory (os error 2)"}},
      {b.tmp / "blocker" / "datasets",
       b.tmp / "s.csv",
       {"create output directory", (b.tmp / "blocker" / "datasets").string(),
        "Not a directory (os error 20)"}},
  };
  for (const Case& c : cases) {
    BuildRequest request = b.request({c.slice}, kEpochSchema);
    request.datasets_dir = c.datasets_dir;
    Result<BuildOutcome> outcome = b.run(std::move(request));
    ASSERT_FALSE(outcome.has_value()) << c.datasets_dir;
    const std::vector<std::string>& chain = outcome.error().chain();
    // Must be an assertion that ends the test, because the next statement would otherwise step
    // past the end of a shorter chain.
    ASSERT_GE(chain.size(), c.chain_start.size()) << outcome.error().to_string();
    EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.chain_start.size()),
              c.chain_start);
  }
  // The failed read names the slice.
  BuildRequest request = b.request({b.tmp / "unreadable.csv"}, kEpochSchema);
  Result<BuildOutcome> outcome = b.run(std::move(request));
  ASSERT_FALSE(outcome.has_value());
  // Only the start is compared, up to the path; the system's own reason after it is left open.
  EXPECT_TRUE(outcome.error().to_string().starts_with(
      "read Arrow CSV batch: Csv error: " + (b.tmp / "unreadable.csv").string() + ": "))
      << outcome.error().to_string();
}

TEST(BuildJob, StopsAtEveryProgressPointOnceNotCurrent) {
  // Two slices of one batch each: the currency tests are 0.02, 0.05, the two batches, the
  // end of input, the one before the Base file is closed, the one before the only level file
  // is finished, and 0.99.
  struct Case {
    int stop_at;
    std::string error;
    std::vector<float> sent;
    // Whether `project.duckdb` from the older cache is still there.
    bool old_cache;
    bool dataset_dir;
    bool manifest;
    // Whether the Base file has a readable footer. It is compared only when the directory belongs
    // to the new build.
    bool base_complete = false;
  };
  // What has been sent once both batches are in. No fraction follows until 0.99, so cases 5 to 8
  // share this list.
  const std::vector<float> read = {0.02f, 0.05f, 0.5f, 0.95f};
  // A stop at call 1 leaves the old cache alone; by call 2 it is removed and nothing has replaced
  // it. Calls 3 to 6 leave an unfinished Base file, and call 7 a finished one beside an unfinished
  // level. At call 8 all files are written, manifest included, yet the build still reports that it
  // was cancelled, so a manifest on disk does not prove that the caller got a success.
  const Case cases[] = {
      {1, "cache build cancelled", {}, true, true, true},
      {2, "cache build cancelled", {0.02f}, false, false, false},
      {3, "dataset build cancelled", {0.02f, 0.05f}, false, true, false},
      {4, "dataset build cancelled", {0.02f, 0.05f, 0.5f}, false, true, false},
      {5, "dataset build cancelled", read, false, true, false},
      {6, "dataset build cancelled", read, false, true, false},
      {7, "dataset build cancelled", read, false, true, false, true},
      {8, "cache build cancelled", read, false, true, true, true},
  };
  for (const Case& c : cases) {
    Build b;
    leave_old_cache(b);
    // 12 bytes each: the first is half.
    write_file(b.tmp / "a.csv", "t,v\n1,2\n3,4\n");
    write_file(b.tmp / "b.csv", "t,v\n5,6\n7,8\n");
    b.stop_at = c.stop_at;
    Result<BuildOutcome> outcome =
        b.run(b.request({b.tmp / "a.csv", b.tmp / "b.csv"}, kEpochSchema));
    ASSERT_FALSE(outcome.has_value()) << c.stop_at;
    EXPECT_EQ(outcome.error().to_string(), c.error) << c.stop_at;
    EXPECT_EQ(b.sent, c.sent) << c.stop_at;
    EXPECT_EQ(fs::exists(b.dir / "project.duckdb"), c.old_cache) << c.stop_at;
    EXPECT_EQ(fs::exists(b.dir), c.dataset_dir) << c.stop_at;
    EXPECT_EQ(fs::exists(b.dir / "manifest.json"), c.manifest) << c.stop_at;
    // With the old cache in place the footers would be those of the earlier build and say nothing
    // about this one.
    if (c.dataset_dir && !c.old_cache) {
      const bool complete = read_parquet_footer(b.dir / "base" / "part-00000.parquet").has_value();
      EXPECT_EQ(complete, c.base_complete) << c.stop_at;
      const bool level_complete =
          read_parquet_footer(b.dir / "lod" / "level-01.parquet").has_value();
      // The level file is complete exactly when the manifest exists, because the manifest is
      // written only after the last level is finished.
      EXPECT_EQ(level_complete, c.manifest) << c.stop_at;
    }
  }
}

// Batches of two rows over three slices, the last with a bad cell: whatever the build has
// read ahead, a stop or an error surfaces at the batch where it belongs.
TEST(BuildJob, StopsAndErrorsKeepTheOrderOfTheBatches) {
  struct Case {
    const char* name;
    std::string third;
    int stop_at;  // 0: stays current
    std::string error;
  };
  // Slices 1 and 2 have five rows each and so give three batches each (2, 2 and 1), which makes
  // the third slice start at batch 7. Currency calls 1 and 2 belong to 0.02 and 0.05, so call 4 is
  // the second batch; the stop must win although the bad cell further on may already have been
  // read. The null X follows 5 + 5 + 2 rows and is therefore row 12, counted from 0.
  const Case cases[] = {
      {"stop at the second batch", "t,v\n9,9\n9,x\n", 4, "dataset build cancelled"},
      {"bad cell in the seventh batch", "t,v\n9,9\n9,x\n", 0,
       "read Arrow CSV batch: Csv error: cannot parse \"x\" as Int64 in column \"v\" at line 3"},
      {"null X in the eighth batch", "t,v\n9,9\n9,9\n,9\n", 0, "X value is null at row 12"},
  };
  for (const Case& c : cases) {
    Build b;
    write_file(b.tmp / "1.csv", epoch_csv(5));
    // Continues at 5, and the third slice starts at 9, equal to the last X here, so the check on
    // decreasing X stays silent.
    write_file(b.tmp / "2.csv", epoch_csv(5, 5));
    write_file(b.tmp / "3.csv", c.third);
    BuildRequest request =
        b.request({b.tmp / "1.csv", b.tmp / "2.csv", b.tmp / "3.csv"}, kEpochSchema);
    request.csv_batch_rows = 2;
    b.stop_at = c.stop_at;
    Result<BuildOutcome> outcome = b.run(std::move(request));
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error().to_string(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(b.dir / "manifest.json")) << c.name;
  }
}

TEST(BuildJob, ReplacesOnlyItsOwnCacheDirectory) {
  {
    Build b;
    leave_old_cache(b);
    write_file(b.tmp / "s.csv", epoch_csv(2));
    // Created after the older cache was built, so the records of that build are not mixed in.
    LogCapture capture;
    ASSERT_TRUE(b.run(b.request({b.tmp / "s.csv"}, kEpochSchema)).has_value());
    EXPECT_FALSE(fs::exists(b.dir / "project.duckdb"));
    const std::vector<LogRecord> replaced = capture.stages("cache_replace");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(*replaced[0].field("cache"), b.dir.string());
    // The replacement is logged before `build_start`.
    EXPECT_EQ(stage_names(capture).front(), "\"cache_replace\"");
  }
  {
    // A folder the user named "datasets" below a cache root that is a home folder.
    Build b;
    fs::create_directories(b.dir);
    write_file(b.dir / "thesis.txt", "years of work");
    write_file(b.tmp / "s.csv", epoch_csv(2));
    LogCapture capture;
    Result<BuildOutcome> outcome = b.run(b.request({b.tmp / "s.csv"}, kEpochSchema));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().to_string(),
              "remove exact Morrowtide cache directory: " + b.dir.string() +
                  " is neither empty nor marked by \".morrowtide-dataset\" as a Morrowtide "
                  "dataset directory; left untouched");
    EXPECT_EQ(read_file(b.dir / "thesis.txt"), "years of work");
    EXPECT_TRUE(capture.stages("cache_replace").empty());
    // The refusal falls between the first two progress points: 0.02 has gone out, 0.05 has not.
    EXPECT_EQ(b.sent, std::vector<float>{0.02f});
  }
  {
    // A link named "datasets" is never followed into, even to a marked directory.
    Build b;
    fs::create_directories(b.tmp / "elsewhere");
    // The target carries the marker, so a check that followed the link would accept it and the
    // removal would delete `keep.txt`.
    write_file(b.tmp / "elsewhere" / ".morrowtide-dataset", "");
    write_file(b.tmp / "elsewhere" / "keep.txt", "keep");
    fs::create_directories(b.dir.parent_path());
    fs::create_directory_symlink(b.tmp / "elsewhere", b.dir);
    write_file(b.tmp / "s.csv", epoch_csv(2));
    Result<BuildOutcome> outcome = b.run(b.request({b.tmp / "s.csv"}, kEpochSchema));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_NE(outcome.error().to_string().find("left untouched"), std::string::npos);
    EXPECT_TRUE(fs::exists(b.tmp / "elsewhere" / "keep.txt"));
  }
  {
    // A dangling link named "datasets" is named, with the reason, and left in place.
    Build b;
    fs::create_directories(b.dir.parent_path());
    fs::create_directory_symlink(b.tmp / "gone", b.dir);
    write_file(b.tmp / "s.csv", epoch_csv(2));
    Result<BuildOutcome> outcome = b.run(b.request({b.tmp / "s.csv"}, kEpochSchema));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().to_string(),
              "remove exact Morrowtide cache directory: " + b.dir.string() +
                  " is a symbolic link to " + (b.tmp / "gone").string() +
                  ", which does not exist; left untouched");
    // `is_symlink` looks at the link itself. `exists` would follow it to the absent target and
    // return false even though the link is still there.
    EXPECT_TRUE(fs::is_symlink(b.dir));
  }
}

}  // namespace
}  // namespace morrowtide
