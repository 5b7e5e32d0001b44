/*
 * Reads pages of the table view and compares them with expected rows, or with a plain sorted query
 * over the same Base file. A request passes its range, page size and offset checks, then the
 * range's rows are counted, then the page is read. The count is kept in the engine for one range
 * at a time, so tests plant or inspect table_count_cache to see whether counting took place. Deep
 * pages also use base_row_groups, which the engine holds after such queries.
 */
#include "pipeline/query/table_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/query/cache_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::CacheFixtureSpec;
using testing::open_fixture_engine;
using testing::TempDir;

// Rows out of X order, with equal X values, a null in each column and an empty text.
CacheFixtureSpec small_table() {
  // By X and then row index the order is 1, 3, 2, 4, 0, 5. Row 5 at X = 40 lies outside the range
  // 10 to 30 that most tests ask for, which leaves a count of 5.
  return {.rows_sql =
              "SELECT * FROM (VALUES (0, 30, 1.5::DOUBLE, 'x'), (1, 10, NULL, 'y'), "
              "(2, 20, 2.0, ''), (3, 10, 3.25, NULL), (4, 20, -4.0, 'z'), "
              "(5, 40, 5.0, 'w')) t(__row, t, \"a\"\"v\", label)",
          .x_column = "t",
          .series_columns = {"a\"v"}};
}

// A comparable and printable copy of a table row: the defaulted equality lets whole pages be
// compared at once, and the stream operator lets a failed comparison show the rows.
struct Row {
  int64_t row_index;
  int64_t x_ms;
  std::vector<std::string> values;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    out << "{" << row.row_index << ", " << row.x_ms;
    for (const std::string& value : row.values) out << ", \"" << value << "\"";
    return out << "}";
  }
};

std::vector<Row> rows_of(const TablePageResult& page) {
  std::vector<Row> rows;
  for (const TableRow& row : page.rows) rows.push_back({row.row_index, row.x_ms, row.values});
  return rows;
}

// The page number counts from 0 and the offset is page x page size: page 1 of size 2 skips rows 1
// and 3 and returns 2 and 4. Page 3 of size 2 starts at 6, past the 5 rows, and is an empty
// success that still reports the full total. A null cell and an empty text both come back as an
// empty string.
TEST(TablePage, OrdersByXThenRowIndexWithBothEndsInclusive) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), small_table());
  ASSERT_EQ(engine.table_columns, (std::vector<std::string>{"t", "a\"v", "label"}));
  struct Case {
    TablePageRange range;
    uint64_t total;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {{10, 30, 0, 256},
       5,
       {{1, 10, {"10", "", "y"}},
        {3, 10, {"10", "3.25", ""}},
        {2, 20, {"20", "2.0", ""}},
        {4, 20, {"20", "-4.0", "z"}},
        {0, 30, {"30", "1.5", "x"}}}},
      {{10, 30, 1, 2}, 5, {{2, 20, {"20", "2.0", ""}}, {4, 20, {"20", "-4.0", "z"}}}},
      {{10, 30, 4, 1}, 5, {{0, 30, {"30", "1.5", "x"}}}},
      {{20, 20, 0, 4096}, 2, {{2, 20, {"20", "2.0", ""}}, {4, 20, {"20", "-4.0", "z"}}}},
      {{10, 30, 3, 2}, 5, {}},  // past the end
      {{41, 90, 0, 256}, 0, {}},
  };
  for (const Case& c : cases) {
    Result<TablePageResult> page = query_table_page(engine, c.range);
    ASSERT_TRUE(page.has_value()) << page.error().to_string();
    EXPECT_EQ(rows_of(*page), c.rows) << c.range.start_ms << ".." << c.range.end_ms;
    EXPECT_EQ(page->total_rows, c.total);
    EXPECT_EQ(page->start_ms, c.range.start_ms);
    EXPECT_EQ(page->end_ms, c.range.end_ms);
    EXPECT_EQ(page->page, c.range.page);
    EXPECT_EQ(page->page_size, c.range.page_size);
    EXPECT_GE(page->query_ms, 0.0);
  }
}

// The checks run in a fixed order: a reversed range with page size 0 reports the range. The offset
// is then tested in 64 unsigned bits, where (2^63 - 1) x 3 overflows.
TEST(TablePage, RefusesBadRequestsBeforeAnyQuery) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), small_table());
  constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
  struct Case {
    TablePageRange range;
    std::string error;
  };
  const Case cases[] = {
      {{31, 30, 0, 256}, "table range must be increasing"},
      {{31, 30, 0, 0}, "table range must be increasing"},
      {{10, 30, 0, 0}, "table page size must be between 1 and 4096"},
      {{10, 30, 0, 4097}, "table page size must be between 1 and 4096"},
      {{10, 30, kU64Max / 2, 3}, "table page offset overflow"},
      {{10, 30, kU64Max, 4096}, "table page offset overflow"},
  };
  for (const Case& c : cases) {
    Result<TablePageResult> page = query_table_page(engine, c.range);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().chain(), std::vector<std::string>{c.error});
    // Still no count, so each refusal came before the counting query.
    EXPECT_FALSE(engine.table_count_cache.has_value());
  }
  // An offset that fits 64 unsigned bits but not 64 signed ones fails after the count.
  Result<TablePageResult> page = query_table_page(engine, {10, 30, uint64_t{1} << 62, 3});
  // The offset is 3 x 2^62, which is below 2^64 but above 2^63 - 1. The conversion is made only
  // when the page query needs its parameter, so the count of 5 is already stored.
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().chain(),
            (std::vector<std::string>{"table page offset does not fit a signed 64-bit integer",
                                      "out of range integral type conversion attempted"}));
  ASSERT_TRUE(engine.table_count_cache.has_value());
  EXPECT_EQ(engine.table_count_cache->rows, 5u);
}

TEST(TablePage, CountsEachRangeOnceWhileItStaysTheSame) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), small_table());
  // The lambda returns a value, so it cannot use ASSERT_TRUE, which needs a void function. On
  // failure it returns 0, which differs from every expected total.
  auto total = [&](int64_t start, int64_t end, uint64_t page) {
    Result<TablePageResult> result = query_table_page(engine, {start, end, page, 2});
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    return result ? result->total_rows : 0;
  };
  EXPECT_EQ(total(10, 30, 0), 5u);
  // A planted count shows whether the next page counts again.
  engine.table_count_cache->rows = 99;
  // Another page of the same range takes the planted 99, so the cache is keyed by the range's ends
  // and not by the page.
  EXPECT_EQ(total(10, 30, 1), 99u);
  EXPECT_EQ(total(10, 40, 0), 6u);  // another range counts and replaces the entry
  EXPECT_EQ(total(10, 30, 0), 5u);  // so the first range is counted afresh
}

TEST(TablePage, FailuresCarryTheirContextAndKeepTheCount) {
  TempDir dir;
  QueryEngine engine = open_fixture_engine(dir.path(), small_table());
  // Counting does not read this column, so the count succeeds and is stored before the page query
  // fails on the unknown name.
  engine.table_columns.push_back("absent");
  Result<TablePageResult> page = query_table_page(engine, {10, 30, 0, 256});
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().outermost(), "execute Table page query");
  EXPECT_NE(page.error().to_string().find("absent"), std::string::npos);
  ASSERT_TRUE(engine.table_count_cache.has_value());
  EXPECT_EQ(engine.table_count_cache->rows, 5u);

  QueryEngine unread = open_fixture_engine(dir.path() / "other", small_table());
  // The planted entry is for 10 to 30 while the request below is for 0 to 100, so it cannot be
  // reused and a count has to read the emptied file.
  unread.table_count_cache = TableRowCount{10, 30, 5};
  // The engine holds the file open, so it is emptied rather than removed.
  std::filesystem::resize_file(dir / "other/base/part-00000.parquet", 0);
  page = query_table_page(unread, {0, 100, 0, 256});
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().outermost(), "count table range rows");
  // A failed count must not overwrite the entry, or a later request could match a range whose rows
  // were never counted.
  EXPECT_EQ(unread.table_count_cache->start_ms, 10);  // unchanged
  EXPECT_EQ(unread.table_count_cache->end_ms, 30);
}

// The page as the whole range's sorted query gives it, run on a connection of its own.
std::vector<Row> reference_page(const DuckConnection& connection, const std::filesystem::path& base,
                                const TablePageRange& range) {
  // Kept in a local because the query parameter is a string_view and needs the text to stay alive
  // during the call.
  const std::string file = base.string();
  DuckResult result =
      connection
          .query(
              "SELECT CAST(row_index AS BIGINT), primary_x_ms, COALESCE(CAST(t AS VARCHAR), ''), "
              "COALESCE(CAST(v AS VARCHAR), '') FROM read_parquet(?) WHERE primary_x_ms >= ? AND "
              "primary_x_ms <= ? ORDER BY primary_x_ms, row_index LIMIT ? OFFSET ?",
              {std::string_view(file), range.start_ms, range.end_ms,
               static_cast<int64_t>(range.page_size),
               static_cast<int64_t>(range.page * range.page_size)})
          .value();
  std::vector<Row> rows;
  // An empty optional marks the end of the result. Texts are copied into strings because each
  // chunk is gone after its turn of the loop.
  while (std::optional<DuckChunk> chunk = result.next_chunk().value()) {
    for (size_t i = 0; i < chunk->size(); ++i) {
      rows.push_back({chunk->column(0).values<int64_t>().value()[i],
                      chunk->column(1).values<int64_t>().value()[i],
                      {std::string(chunk->column(2).texts().value()[i]),
                       std::string(chunk->column(3).texts().value()[i])}});
    }
  }
  return rows;
}

// Deep pages are found through the Base file's row groups; whatever the X layout, every page
// must equal the whole range's sorted query.
TEST(TablePage, DeepPagesEqualTheWholeRangeSortedQuery) {
  // groups_ordered says whether the row groups follow each other in X order. If they do not, a
  // page cannot be located by skipping whole groups.
  struct Layout {
    const char* name;
    std::string x_sql;
    bool groups_ordered;
  };
  // In the second layout rows 1500 to 2999 share X = 10 and straddle the group boundary at row
  // 2048, so the row index must break ties across groups. The shuffled layout is a permutation, as
  // 7919 shares no factor with 20000.
  const Layout layouts[] = {
      {"ascending", "i * 3", true},
      {"runs of equal X across group boundaries", "(i // 1500) * 10", true},
      {"descending", "100000 - i", false},
      {"shuffled", "(i * 7919) % 20000", false},
  };
  // The reference runs in a separate in-memory database, so it shares none of the engine's cached
  // counts or row groups.
  DuckDatabase database = DuckDatabase::open_in_memory().value();
  DuckConnection connection = DuckConnection::connect(database).value();
  for (const Layout& layout : layouts) {
    TempDir dir;
    QueryEngine engine = open_fixture_engine(
        dir.path(), {.rows_sql = "SELECT i AS __row, " + layout.x_sql +
                                 " AS t, CASE WHEN i % 11 = 0 THEN NULL ELSE i * 0.5 END AS v "
                                 "FROM range(20000) t(i)",
                     .x_column = "t",
                     .series_columns = {"v"},
                     .rows_per_bucket = {256},
                     .base_row_group_rows = 2048});
    // The first range covers every row of each layout. The second cuts into the ascending and
    // shuffled ones and matches no row of the other two, whose X values are 0 to 130 and 80001 to
    // 100000.
    for (const auto& [start, end] :
         {std::pair<int64_t, int64_t>{0, 100000}, std::pair<int64_t, int64_t>{7001, 52003}}) {
      // With 256 rows a page, 8 pages fill a group of 2048: page 7 ends at a boundary, page 8
      // starts at one, and page 40 starts at 10240, five groups in. Page 1000 lies past the end.
      for (uint64_t page : {0, 1, 7, 8, 9, 40, 41, 77, 1000}) {
        const TablePageRange range{start, end, page, 256};
        Result<TablePageResult> result = query_table_page(engine, range);
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(rows_of(*result),
                  reference_page(connection, dir / "base/part-00000.parquet", range))
            << layout.name << " " << start << ".." << end << " page " << page;
      }
    }
    ASSERT_TRUE(engine.base_row_groups.has_value());
    // For layouts out of order the optional is set but the list is empty, which records that the
    // groups were looked at and cannot be used.
    EXPECT_EQ(!engine.base_row_groups->empty(), layout.groups_ordered) << layout.name;
    if (layout.groups_ordered) {
      EXPECT_GT(engine.base_row_groups->size(), 5u);
    }
  }
}

}  // namespace
}  // namespace morrowtide
