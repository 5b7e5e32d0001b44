/*
 * Opens query engines on small caches written to temporary directories and checks what an open
 * engine holds, which step a failed open names, and that paths are taken literally. An open reads
 * the Base file's schema first and then opens project.duckdb beside it, so a bad Base file leaves
 * no database behind. Level files are not required at open; a query on a level reports a missing
 * one. The path tests go on to run level and table page queries, since a wrong path shows in the
 * values read.
 */
#include "pipeline/query/query_engine.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/query/cache_fixture.h"
#include "pipeline/query/table_page.h"
#include "pipeline/query/viewport.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::CacheFixtureSpec;
using testing::TempDir;
using testing::write_cache_fixture;

// The SQL fragment must name its X column t, as x_column is fixed to that; the series may be any
// subset of the remaining columns.
CacheFixtureSpec three_rows(std::string columns_sql, std::vector<std::string> series) {
  return CacheFixtureSpec{
      .rows_sql = "SELECT i AS __row, " + columns_sql + " FROM range(3) t(i)",
      .x_column = "t",
      .series_columns = std::move(series),
  };
}

TEST(QueryEngineOpen, TableColumnsAreTheCsvColumnsInFileOrder) {
  struct Case {
    std::string columns_sql;
    std::vector<std::string> series;
    std::vector<std::string> expected;
  };
  // The second case has a text column that is not a series, yet it must appear among the table
  // columns. Doubled quotes are SQL escaping, so the stored header holds single ones.
  const Case cases[] = {
      {"i * 10 AS t", {}, {"t"}},
      {"i * 10 AS t, i * 0.5 AS \"b, \"\"quoted\"\"\", 'x' || i AS \"é\"",
       {"b, \"quoted\""},
       {"t", "b, \"quoted\"", "é"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CacheManifest manifest = write_cache_fixture(dir.path(), three_rows(c.columns_sql, c.series));
    Result<QueryEngine> engine = open_query_engine(dir.path(), manifest);
    ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
    EXPECT_EQ(engine->table_columns, c.expected) << c.columns_sql;
    // A fresh engine starts with no row count and no viewport result; later queries fill both.
    EXPECT_FALSE(engine->table_count_cache.has_value());
    EXPECT_EQ(engine->viewport_buffer, nullptr);
    EXPECT_EQ(engine->manifest.row_count, 3u);
    EXPECT_TRUE(std::filesystem::exists(dir / "project.duckdb"));
  }
}

TEST(QueryEngineOpen, ReopensAnExistingDatabaseFileUnchanged) {
  TempDir dir;
  CacheManifest manifest = write_cache_fixture(dir.path(), three_rows("i AS t, i AS v", {"v"}));
  { ASSERT_TRUE(open_query_engine(dir.path(), manifest).has_value()); }
  // The first engine was a temporary and is gone by now, so this is the size the file has between
  // two opens.
  const auto size = std::filesystem::file_size(dir / "project.duckdb");
  Result<QueryEngine> again = open_query_engine(dir.path(), manifest);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(std::filesystem::file_size(dir / "project.duckdb"), size);
}

// The order of the three failures matters: the first two assert that project.duckdb does not
// exist, so the directory that blocks its path can be created only after them.
TEST(QueryEngineOpen, FailuresNameTheirStep) {
  TempDir dir;
  CacheManifest manifest = write_cache_fixture(dir.path(), three_rows("i AS t", {}));

  CacheManifest missing = manifest;
  missing.base_file = "base/absent.parquet";
  Result<QueryEngine> engine = open_query_engine(dir.path(), missing);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().chain(),
            (std::vector<std::string>{
                "open Base Parquet schema " + (dir / "base/absent.parquet").string(),
                "No such file or directory (os error 2)"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "project.duckdb"));

  testing::write_file(dir / "base/not-parquet.parquet", "row_index,primary_x_ms\n1,2\n");
  CacheManifest not_parquet = manifest;
  not_parquet.base_file = "base/not-parquet.parquet";
  engine = open_query_engine(dir.path(), not_parquet);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().outermost(), "read Base Parquet schema");
  // The chain holds the step's context first and then its cause, whose wording is left unchecked
  // here.
  EXPECT_GE(engine.error().chain().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / "project.duckdb"));

  std::filesystem::create_directory(dir / "project.duckdb");  // DuckDB cannot open a directory
  engine = open_query_engine(dir.path(), manifest);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().outermost(), "open cache DuckDB database");
  EXPECT_GE(engine.error().chain().size(), 2u);
}

// Eight rows, X = 0, 10, ..., 70 and v = offset + row, with level 1 summarising four rows a
// bucket.
CacheFixtureSpec eight_rows(int offset) {
  return CacheFixtureSpec{
      .rows_sql = fmt::format("SELECT i AS __row, i * 10 AS t, ({} + i)::DOUBLE AS v FROM "
                              "range(8) t(i)",
                              offset),
      .x_column = "t",
      .series_columns = {"v"},
      .rows_per_bucket = {4},
  };
}

// Sorted because Base rows are selected without an ORDER BY and level points come role by role, so
// the order of the points is not what these tests are about.
std::vector<double> sorted_values(const ViewportResult& result) {
  std::vector<double> values;
  for (const SeriesPoint& point : result.series.at(0).points) values.push_back(point.value);
  std::ranges::sort(values);
  return values;
}

// As a glob pattern, "cache[1]*" matches the decoy "cache1" beside it and not itself.
TEST(QueryEngineCachePath, GlobCharactersInTheCacheRootReadTheCacheItself) {
  TempDir dir;
  write_cache_fixture(dir / "cache1", eight_rows(100));
  const std::filesystem::path root = dir / "cache[1]*";
  // The cache is written while the arguments are evaluated, before the open. The decoy holds 100
  // to 107 and this cache 0 to 7, so reading the wrong directory changes every value.
  Result<QueryEngine> engine = open_query_engine(root, write_cache_fixture(root, eight_rows(0)));
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();

  struct Case {
    uint8_t level;
    std::vector<double> values;
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {1, {0, 0, 3, 3, 4, 4, 7, 7}},  // first, last, min and max of each bucket
  };
  for (const Case& c : cases) {
    Result<ViewportResult> result = execute_level_query(*engine, c.level, 0, 70);
    ASSERT_TRUE(result.has_value()) << int{c.level} << ": " << result.error().to_string();
    EXPECT_EQ(sorted_values(*result), c.values) << int{c.level};
  }

  // X from 20 to 40 covers rows 2, 3 and 4. Value 1 of a row is v, because t comes first in the
  // CSV columns, and a DOUBLE prints as 2.0.
  Result<TablePageResult> page = query_table_page(*engine, TablePageRange{20, 40, 0, 256});
  ASSERT_TRUE(page.has_value()) << page.error().to_string();
  EXPECT_EQ(page->total_rows, 3u);
  std::vector<std::string> values;
  for (const TableRow& row : page->rows) values.push_back(row.values.at(1));
  EXPECT_EQ(values, (std::vector<std::string>{"2.0", "3.0", "4.0"}));
}

TEST(QueryEngineCachePath, LevelFileMissingAtOpenIsOpenedByItsFirstQuery) {
  TempDir dir;
  CacheManifest manifest = write_cache_fixture(dir.path(), eight_rows(0));
  const std::filesystem::path level = dir / manifest.levels.at(0).file;
  const std::filesystem::path aside = dir / "level-aside.parquet";
  std::filesystem::rename(level, aside);
  // The open succeeds although the manifest lists a level file that is not at its path.
  Result<QueryEngine> engine = open_query_engine(dir.path(), manifest);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();

  Result<ViewportResult> result = execute_level_query(*engine, 1, 0, 70);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().chain(),
            (std::vector<std::string>{"execute LOD Arrow query", "open LOD file " + level.string(),
                                      "No such file or directory (os error 2)"}));

  std::filesystem::rename(aside, level);
  // The same engine is used again: the earlier failure must not be remembered once the file is
  // back.
  result = execute_level_query(*engine, 1, 0, 70);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(sorted_values(*result), (std::vector<double>{0, 0, 3, 3, 4, 4, 7, 7}));
}

}  // namespace
}  // namespace morrowtide
