#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/cache/manifest.h"
#include "pipeline/query/query_engine.h"

namespace morrowtide::testing {

// A small dataset cache written with DuckDB in the layout the build produces: the Base file
// (row_index, primary_x_ms, then the CSV columns) and one pyramid level file per entry of
// `rows_per_bucket`, each bucket summarising that many consecutive rows.
struct CacheFixtureSpec {
  // A SELECT whose first column `__row` orders the rows (0, 1, ...) and whose other columns
  // are the CSV columns, in order.
  std::string rows_sql;
  std::string x_column;  // its values as BIGINT are the rows' X
  std::vector<std::string> series_columns;
  std::vector<uint64_t> rows_per_bucket = {4, 16};
  uint64_t base_row_group_rows = 524288;
};

// Writes the cache into `dir` and returns its manifest. Throws on failure.
CacheManifest write_cache_fixture(const std::filesystem::path& dir, const CacheFixtureSpec& spec);

// Writes the cache into `dir` and opens a query engine on it. Throws on failure.
QueryEngine open_fixture_engine(const std::filesystem::path& dir, const CacheFixtureSpec& spec);

}  // namespace morrowtide::testing
