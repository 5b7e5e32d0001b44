/*
 * Writes a cache directory with DuckDB, one Base Parquet file and one file per level, and builds
 * the manifest that describes it in memory. The Base file must come first: the row count, X range,
 * column positions and level files are all read back from it. Levels are aggregated in SQL
 * straight from Base rows, without going through LodBuilder. Failures surface as exceptions, and
 * open_fixture_engine passes the manifest directly to the query engine.
 */
#include "pipeline/query/cache_fixture.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/duckdb.h"
#include "platform/fs.h"

namespace morrowtide::testing {
namespace {

// Takes the Result by value so that move-only contents can be moved out to the caller.
template <class T>
T value_or_throw(Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().to_string()));
  return std::move(*result);
}

// The written file, opened for reading it back by its descriptor path: read_parquet would take
// "*", "?" or "[" in the test directory's name as a glob pattern.
ReadOnlyFile open_written(const std::filesystem::path& path) {
  return value_or_throw(ReadOnlyFile::open(path), "open " + path.string());
}

void run(const DuckConnection& connection, const std::string& sql) {
  value_or_throw(connection.query(sql), sql);
}

// Reads only the first column of the first row, which must be a 64-bit integer; a missing or empty
// chunk throws.
int64_t single_int(const DuckConnection& connection, const std::string& sql) {
  DuckResult result = value_or_throw(connection.query(sql), sql);
  std::optional<DuckChunk> chunk = value_or_throw(result.next_chunk(), sql);
  if (!chunk || chunk->size() == 0) throw std::runtime_error("no row: " + sql);
  return value_or_throw(chunk->column(0).values<int64_t>(), sql)[0];
}

// The level file's columns for a bucket of `rows_per_bucket` rows, aggregated from the Base
// file: first and last by row, minimum and maximum by value then row; null cells count as 0.0.
std::string level_select(const CacheManifest& manifest, uint64_t rows_per_bucket) {
  // The integer division assigns rows to buckets: with 256 rows per bucket, rows 0 to 255 give 0
  // and row 256 gives 1. The added 1 makes the end row exclusive.
  std::string select = fmt::format(
      "row_index // {0} AS bucket_id, min(row_index) AS start_row, "
      "max(row_index) + 1 AS end_row_exclusive, arg_min(primary_x_ms, row_index) AS "
      "bucket_x_start, arg_max(primary_x_ms, row_index) AS bucket_x_end, "
      "count(*)::UBIGINT AS row_count",
      rows_per_bucket);
  for (const SeriesEntry& series : manifest.series) {
    const std::string v = fmt::format("COALESCE(CAST({} AS DOUBLE), 0.0)",
                                      quote_identifier(series.source_column_name));
    const std::string id = series.id;
    // Lists compare element by element, so the smallest [value, row] is the lowest value at its
    // earliest row. Negating only the value finds the highest value, still at its earliest row: 3,
    // 5, 5 at rows 0 to 2 give [-3, 0], [-5, 1], [-5, 2], and row 1 wins.
    select += fmt::format(
        ", arg_min(primary_x_ms, row_index) AS {0}__first_x, arg_min({1}, row_index) AS "
        "{0}__first_value, min(row_index) AS {0}__first_row, arg_max(primary_x_ms, row_index) AS "
        "{0}__last_x, arg_max({1}, row_index) AS {0}__last_value, max(row_index) AS "
        "{0}__last_row, arg_min(primary_x_ms, [{1}, row_index::DOUBLE]) AS {0}__min_x, "
        "min({1}) AS {0}__min_value, arg_min(row_index, [{1}, row_index::DOUBLE]) AS "
        "{0}__min_row, arg_min(primary_x_ms, [-{1}, row_index::DOUBLE]) AS {0}__max_x, "
        "max({1}) AS {0}__max_value, arg_min(row_index, [-{1}, row_index::DOUBLE]) AS "
        "{0}__max_row, count(*)::UBIGINT AS {0}__valid_count",
        id, v);
  }
  return select;
}

}  // namespace

// The spec's SQL must yield a __row column, which becomes row_index, and the X column, which is
// kept beside its BIGINT copy primary_x_ms.
CacheManifest write_cache_fixture(const std::filesystem::path& dir, const CacheFixtureSpec& spec) {
  std::filesystem::create_directories(dir / "base");
  std::filesystem::create_directories(dir / "lod");
  DuckDatabase database = value_or_throw(DuckDatabase::open_in_memory(), "open DuckDB");
  DuckConnection connection = value_or_throw(DuckConnection::connect(database), "connect");

  CacheManifest manifest;
  manifest.x_column_name = spec.x_column;
  manifest.base_file = "base/part-00000.parquet";
  const std::string base = (dir / manifest.base_file).string();
  run(connection,
      fmt::format("COPY (SELECT __row::UBIGINT AS row_index, CAST({0} AS BIGINT) AS primary_x_ms, "
                  "* EXCLUDE (__row) FROM ({1}) ORDER BY __row) TO {2} (FORMAT parquet, "
                  "COMPRESSION zstd, ROW_GROUP_SIZE {3})",
                  quote_identifier(spec.x_column), spec.rows_sql, quote_literal(base),
                  spec.base_row_group_rows));
  // Has to stay open until the last level is written, because the later queries reach Base through
  // this descriptor.
  const ReadOnlyFile base_file = open_written(base);
  const std::string from_base =
      fmt::format("read_parquet({})", quote_literal(base_file.proc_path()));
  // A series records the position of its column among the source columns, as the build does.
  const DuckResult columns = value_or_throw(
      connection.query("SELECT * FROM " + from_base + " LIMIT 0"), "read Base columns");
  for (size_t i = 0; i < spec.series_columns.size(); ++i) {
    std::optional<size_t> position = columns.column_index(spec.series_columns[i]);
    // Columns 0 and 1 are row_index and primary_x_ms, added by the COPY above. Subtracting 2 gives
    // the position among the source columns, so column 2 is recorded as 0.
    if (!position || *position < 2)
      throw std::runtime_error("no source column " + spec.series_columns[i]);
    manifest.series.push_back(
        SeriesEntry{fmt::format("s{:04}", i), spec.series_columns[i], *position - 2});
  }
  manifest.row_count =
      static_cast<uint64_t>(single_int(connection, "SELECT count(*) FROM " + from_base));
  // min and max over no rows are NULL, so an empty Base file leaves the X range at its defaults.
  if (manifest.row_count > 0) {
    manifest.x_min_ms = single_int(connection, "SELECT min(primary_x_ms) FROM " + from_base);
    manifest.x_max_ms = single_int(connection, "SELECT max(primary_x_ms) FROM " + from_base);
  }
  for (size_t i = 0; i < spec.rows_per_bucket.size(); ++i) {
    LodLevelEntry level;
    level.level = static_cast<uint8_t>(i + 1);
    level.rows_per_bucket = spec.rows_per_bucket[i];
    level.file = fmt::format("lod/level-{:02}.parquet", level.level);
    // GROUP BY ALL groups by bucket_id, the one selected column that is not an aggregate.
    run(connection,
        fmt::format("COPY (SELECT {} FROM {} GROUP BY ALL ORDER BY bucket_id) TO {} (FORMAT "
                    "parquet, COMPRESSION zstd)",
                    level_select(manifest, level.rows_per_bucket), from_base,
                    quote_literal((dir / level.file).string())));
    const ReadOnlyFile level_file = open_written(dir / level.file);
    level.bucket_count = static_cast<uint64_t>(
        single_int(connection, fmt::format("SELECT count(*) FROM read_parquet({})",
                                           quote_literal(level_file.proc_path()))));
    manifest.levels.push_back(level);
  }
  return manifest;
}

QueryEngine open_fixture_engine(const std::filesystem::path& dir, const CacheFixtureSpec& spec) {
  Result<QueryEngine> engine = open_query_engine(dir, write_cache_fixture(dir, spec));
  if (!engine) throw std::runtime_error(engine.error().to_string());
  return std::move(*engine);
}

}  // namespace morrowtide::testing
