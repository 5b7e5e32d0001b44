#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/cache/manifest.h"
#include "platform/duckdb.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace morrowtide {

inline constexpr std::string_view kQueryTarget = "morrowtide_demo::pipeline::query";

struct ViewportResult;

// The X range and the result of the last Data View row count.
struct TableRowCount {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  uint64_t rows = 0;
};

// One row group of the Base file as its footer describes it: the row count and the ranges of
// `row_index` and `primary_x_ms`.
struct BaseRowGroup {
  uint64_t rows = 0;
  uint64_t row_index_min = 0;
  uint64_t row_index_max = 0;
  int64_t x_min_ms = 0;
  int64_t x_max_ms = 0;
};

// The rows of one Base row group that lie in a counted Data View range; the group's rows are
// exactly those with row_index_min <= row_index <= row_index_max.
struct TableRangeSlice {
  uint64_t row_index_min = 0;
  uint64_t row_index_max = 0;
  uint64_t rows_in_range = 0;
};

// Where the rows of the counted range lie, in Base row group order; kept beside the row count
// when the row groups follow each other in X and in row index, so that a page's rows can be
// found without sorting the rows of the pages before it.
struct TableRangeIndex {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::vector<TableRangeSlice> slices;  // the groups holding rows of the range
};

// The I/O worker's handle on one finished dataset cache. Confined to the I/O worker thread;
// the connection runs one statement at a time.
struct QueryEngine {
  // Read and replaced only by the Data View page query.
  std::optional<TableRowCount> table_count_cache;
  std::filesystem::path datasets_dir;
  CacheManifest manifest;
  // The Base file's names of the source columns, in source order (base_source_columns): the
  // columns that the Base query and the Data View read.
  std::vector<std::string> table_columns;
  // The Base file and the pyramid level files (in manifest order), held open for the engine's
  // life. Queries name them by their descriptor paths, never by the path text, because
  // read_parquet takes "*", "?" or "[" in the cache path as a glob pattern. A level file that
  // could not be opened with the engine is opened by the first query that needs it.
  ReadOnlyFile base_file;
  std::vector<ReadOnlyFile> level_files;
  // "project.duckdb" in the dataset directory, held open for the engine's whole life. Nothing
  // is ever created in it: every query reads Parquet files through read_parquet.
  DuckDatabase database;
  DuckConnection connection;
  // The result of the last DuckDB viewport query; replaced only by query_viewport.
  std::shared_ptr<const ViewportResult> viewport_buffer;
  // The Base file's row groups, read from its footer by the first page query that needs them;
  // empty when the footer lacks the statistics deep pages rely on.
  std::optional<std::vector<BaseRowGroup>> base_row_groups;
  // Replaced together with table_count_cache.
  std::optional<TableRangeIndex> table_range_index;

  std::filesystem::path base_path() const { return datasets_dir / manifest.base_file; }
};

// Opens an engine on the cache in `datasets_dir`: opens the Base file and the level files, reads
// the Base file's footer for its column names (no row data) and opens "project.duckdb" beside
// the manifest, creating it if missing. Only a Base file that cannot be opened fails here.
Result<QueryEngine> open_query_engine(std::filesystem::path datasets_dir, CacheManifest manifest);

// The result of one statement, its chunks still to be fetched.
struct ExecutedResult {
  DuckResult result;

  // The position of the column named `name`; fails naming it when the result lacks it.
  Result<size_t> column(std::string_view name) const;
};

// The result of one statement with every chunk fetched; the chunks are decoded while the
// result is still held.
struct FetchedResult : ExecutedResult {
  std::vector<DuckChunk> chunks;
};

// Binds `params` by position (their number checked against the statement's) and runs the
// statement. Errors carry DuckDB's message; the caller adds the "execute ..." context. The
// caller releases the statement when done.
Result<ExecutedResult> execute_prepared(DuckPrepared& statement, std::span<const DuckParam> params);

// execute_prepared, then fetches every chunk.
Result<FetchedResult> run_prepared(DuckPrepared& statement, std::span<const DuckParam> params);

// The values of column `column` of `chunk` as T. DuckDB leaves the value under a null cell
// undefined, so a column that may hold nulls is copied into `scratch` with T{} under each null;
// otherwise the chunk's own values are returned.
template <class T>
Result<std::span<const T>> read_values(const DuckChunk& chunk, size_t column,
                                       std::vector<T>& scratch) {
  const DuckVector vector = chunk.column(column);
  Result<std::span<const T>> values = vector.template values<T>();
  if (!values || !vector.may_have_nulls()) return values;
  scratch.resize(values->size());
  for (size_t row = 0; row < scratch.size(); ++row) {
    scratch[row] = vector.is_valid(row) ? (*values)[row] : T{};
  }
  return std::span<const T>(scratch);
}

}  // namespace morrowtide
