#include "pipeline/query/query_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/query/cache_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::CacheFixtureSpec;
using testing::TempDir;
using testing::write_cache_fixture;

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
  const auto size = std::filesystem::file_size(dir / "project.duckdb");
  Result<QueryEngine> again = open_query_engine(dir.path(), manifest);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(std::filesystem::file_size(dir / "project.duckdb"), size);
}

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
  EXPECT_GE(engine.error().chain().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / "project.duckdb"));

  std::filesystem::create_directory(dir / "project.duckdb");  // DuckDB cannot open a directory
  engine = open_query_engine(dir.path(), manifest);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().outermost(), "open cache DuckDB database");
  EXPECT_GE(engine.error().chain().size(), 2u);
}

}  // namespace
}  // namespace morrowtide
