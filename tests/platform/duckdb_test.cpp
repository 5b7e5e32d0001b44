/*
 * Runs the DuckDB wrapper against the real engine: quoting, preparing and binding, reading results
 * as chunks or record batches, opening database files and interrupting a query. Most tests start
 * from a Duck and follow one path, from SQL text through query or prepare to a result, then to its
 * chunks and their typed columns. Calls that can fail return either a value or an error, so
 * .value() marks the steps a test relies on, while the failure cases compare the error's text.
 */
#include "platform/duckdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;

// An in-memory database with one connection.
struct Duck {
  // Must stay declared before connection: members are initialised in this order and connection's
  // initialiser uses database. Destruction runs the other way, so the connection goes first.
  DuckDatabase database = DuckDatabase::open_in_memory().value();
  DuckConnection connection = DuckConnection::connect(database).value();

  // The single value of a one-row, one-column VARCHAR result.
  std::string text_of(std::string_view sql, std::initializer_list<DuckParam> params = {}) {
    DuckResult result = connection.query(sql, params).value();
    std::optional<DuckChunk> chunk = result.next_chunk().value();
    EXPECT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->size(), 1u);
    // Returned as a string of its own, since chunk and result both end with this call.
    return std::string(chunk->column(0).texts().value()[0]);
  }
};

TEST(DuckQuote, QuotesByDoublingTheQuoteCharacter) {
  struct Case {
    std::string text;
    std::string identifier;
    std::string literal;
  };
  // Each form doubles only its own delimiter. Two double quotes become 2 * 2 + 2 = 6 as an
  // identifier but pass unchanged inside a literal, and two single quotes do the reverse.
  const std::vector<Case> cases = {
      {"x", R"("x")", "'x'"},
      {R"(a"b)", R"("a""b")", R"('a"b')"},
      {R"("")", R"("""""")", R"('""')"},
      {"", R"("")", "''"},
      {"O'Brien", R"("O'Brien")", "'O''Brien'"},
      {"''", R"("''")", "''''''"},
      {"a, b c\u00e9\u6642", "\"a, b c\u00e9\u6642\"", "'a, b c\u00e9\u6642'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_identifier(c.text), c.identifier) << c.text;
    EXPECT_EQ(quote_literal(c.text), c.literal) << c.text;
  }
}

// Whatever the text, DuckDB reads the quoted form back as exactly that text, so no name or
// path can end the identifier or literal early and add SQL of its own.
TEST(DuckQuote, HostileTextRoundTripsThroughDuckDb) {
  const std::vector<std::string> hostile = {
      R"(x" FROM t; DROP TABLE t; --)",
      R"('; DROP TABLE t; --)",
      R"(a""b)",
      "line\nbreak\ttab",
      "\\'\\\"",
      "/tmp/it's \"here\".parquet",
      "\u00e9\u6642\U0001F600",
      "",
      " ",
  };
  Duck duck;
  ASSERT_TRUE(duck.connection.query("CREATE TABLE t AS SELECT 1 AS v"));
  for (const std::string& text : hostile) {
    EXPECT_EQ(duck.text_of("SELECT " + quote_literal(text)), text);
    if (text.empty()) continue;  // DuckDB's parser refuses an empty quoted identifier
    DuckResult result =
        duck.connection.query("SELECT v AS " + quote_identifier(text) + " FROM t").value();
    // A name that closed its quotes early would change the column list or fail to parse, so one
    // column with exactly this name shows that the whole text stayed inside.
    ASSERT_EQ(result.column_count(), 1u);
    EXPECT_EQ(result.column_name(0), text);
  }
  EXPECT_TRUE(duck.connection.query("SELECT v FROM t")) << "table t must survive";
}

TEST(DuckQuote, NulByteIsRefusedBeforeReachingDuckDb) {
  Duck duck;
  // The explicit length keeps the NUL and the c after it; built from the bare literal, the string
  // would stop at "ab".
  const std::string name("ab\0c", 4);
  auto result = duck.connection.query("SELECT 1 AS " + quote_identifier(name));
  ASSERT_FALSE(result);
  // The offset counts in the whole SQL text: "SELECT 1 AS " fills 0 to 11, the opening quote is
  // 12, a and b are 13 and 14, and the NUL is 15.
  EXPECT_EQ(result.error().to_string(), "SQL text contains a NUL byte at offset 15");
  EXPECT_FALSE(check_no_nul(name, "column name"));
  EXPECT_TRUE(check_no_nul("abc", "column name"));
}

TEST(DuckPrepare, FailuresCarryDuckDbsMessage) {
  struct Case {
    std::string sql;
    std::string message_start;
  };
  // The first two messages are DuckDB's own. The last two cases break the rule that prepare takes
  // exactly one statement, with two and with none.
  const std::vector<Case> cases = {
      {"SELEC 1", "Parser Error: syntax error at or near \"SELEC\""},
      {"SELECT * FROM missing_table",
       "Catalog Error: Table with name missing_table does not exist"},
      {"SELECT 1; SELECT 2", "expected one SQL statement, found 2"},
      {"", "expected one SQL statement, found 0"},
  };
  Duck duck;
  for (const Case& c : cases) {
    auto prepared = duck.connection.prepare(c.sql);
    ASSERT_FALSE(prepared) << c.sql;
    EXPECT_EQ(prepared.error().chain().size(), 1u);
    EXPECT_TRUE(prepared.error().to_string().starts_with(c.message_start))
        << c.sql << " -> " << prepared.error().to_string();
  }
}

TEST(DuckPrepare, ParameterCountIsChecked) {
  Duck duck;
  DuckPrepared prepared = duck.connection.prepare("SELECT ?::BIGINT + ?::BIGINT").value();
  EXPECT_EQ(prepared.parameter_count(), 2u);
  Status too_few = prepared.bind({int64_t{1}});
  ASSERT_FALSE(too_few);
  EXPECT_EQ(too_few.error().to_string(), "the statement takes 2 parameters, 1 given");
  EXPECT_FALSE(prepared.bind({int64_t{1}, int64_t{2}, int64_t{3}}));
  // The same prepared statement is used after two refused binds, so a wrong count must leave it
  // fit for a correct one.
  ASSERT_TRUE(prepared.bind({int64_t{40}, int64_t{2}}));
  DuckResult result = prepared.execute().value();
  DuckChunk chunk = result.next_chunk().value().value();
  EXPECT_EQ(chunk.column(0).values<int64_t>().value()[0], 42);
}

TEST(DuckPrepare, EveryParameterKindBindsByPosition) {
  Duck duck;
  // Five bytes: a, NUL, single quote, b, double quote. A bound value does not pass through the SQL
  // text, so neither the NUL ban nor quoting applies to it.
  const std::string with_nul("a\0'b\"", 5);
  // The parameters sit at the edges of their types: the smallest int64_t is written as -max - 1
  // because its magnitude does not fit a signed literal, and the uint64_t is 2^64 - 1. The last
  // one, a default string_view, has a null data pointer and must still read back as empty text.
  DuckResult result =
      duck.connection
          .query("SELECT ?::BIGINT AS n, ? AS b, ? AS i, ? AS u, ? AS d, ? AS t, ? AS z",
                 {std::monostate{}, true, int64_t{-9223372036854775807 - 1},
                  uint64_t{18446744073709551615u}, 0.1, std::string_view(with_nul),
                  std::string_view()})
          .value();
  DuckChunk chunk = result.next_chunk().value().value();
  ASSERT_EQ(chunk.size(), 1u);
  EXPECT_FALSE(chunk.column(0).is_valid(0));
  EXPECT_EQ(chunk.column(1).values<bool>().value()[0], true);
  EXPECT_EQ(chunk.column(2).values<int64_t>().value()[0], -9223372036854775807 - 1);
  EXPECT_EQ(chunk.column(3).values<uint64_t>().value()[0], 18446744073709551615u);
  EXPECT_EQ(chunk.column(4).values<double>().value()[0], 0.1);
  EXPECT_EQ(chunk.column(5).texts().value()[0], with_nul);
  EXPECT_EQ(chunk.column(6).texts().value()[0], "");
  EXPECT_FALSE(result.next_chunk().value().has_value());
}

TEST(DuckResultRead, WalksChunksWithTypedVectorsAndValidity) {
  Duck duck;
  DuckResult result =
      duck.connection
          .query(
              "SELECT i::UBIGINT AS row, CASE WHEN i % 7 = 0 THEN NULL ELSE "
              "i * 1.5::DOUBLE END AS value, 'name-' || i AS label FROM range(?) t(i)",
              {int64_t{5000}})
          .value();
  ASSERT_EQ(result.column_count(), 3u);
  EXPECT_EQ(result.column_index("value"), 1u);
  EXPECT_EQ(result.column_index("missing"), std::nullopt);
  EXPECT_EQ(result.column_type(0), DUCKDB_TYPE_UBIGINT);
  // Known before the first fetch, and for a result without rows too.
  EXPECT_EQ(result.row_count(), 5000u);
  EXPECT_EQ(duck.connection.query("SELECT 1 WHERE false").value().row_count(), 0u);

  uint64_t rows = 0, nulls = 0, chunks = 0;
  double sum = 0;
  while (true) {
    std::optional<DuckChunk> chunk = result.next_chunk().value();
    if (!chunk) break;
    ++chunks;
    auto row = chunk->column(0).values<uint64_t>().value();
    DuckVector value = chunk->column(1);
    auto values = value.values<double>().value();
    auto labels = chunk->column(2).texts().value();
    for (size_t r = 0; r < chunk->size(); ++r) {
      // rows runs on across chunks while r restarts at 0 in each, so this also catches rows lost
      // or repeated at a chunk boundary.
      ASSERT_EQ(row[r], rows);
      ASSERT_EQ(labels[r], "name-" + std::to_string(rows));
      // Validity is checked before the value is used, because the slot of a NULL row holds no
      // meaningful number.
      if (value.is_valid(r)) {
        sum += values[r];
      } else {
        ++nulls;
        ASSERT_EQ(rows % 7, 0u);
      }
      ++rows;
    }
  }
  EXPECT_EQ(rows, 5000u);
  // DuckDB's standard vector holds 2048 rows, so 5000 rows cannot fit in one chunk and the walk
  // has to cross a boundary.
  EXPECT_GT(chunks, 1u);
  // The multiples of 7 below 5000 run from 0 to 4998 = 7 * 714, which makes 715 with zero
  // included.
  EXPECT_EQ(nulls, 715u);
  // The sum of 0 to 4999 is 12497500 and the NULL rows take away 7 * 255255 = 1786785, leaving
  // 10710715 * 1.5 = 16066072.5. Exact comparison works because each term is a multiple of 0.5 and
  // the totals stay small enough for a double to hold without rounding.
  EXPECT_EQ(sum, 1.5 * (4999.0 * 5000.0 / 2.0 - 7.0 * (714.0 * 715.0 / 2.0)));
}

TEST(DuckResultRead, WrongTypeNamesTheColumn) {
  Duck duck;
  DuckResult result = duck.connection.query("SELECT 1::BIGINT AS x_ms").value();
  DuckChunk chunk = result.next_chunk().value().value();
  // BIGINT and DOUBLE are both eight bytes wide, so a check of size alone would let this read
  // through and yield nonsense numbers.
  auto values = chunk.column(0).values<double>();
  ASSERT_FALSE(values);
  EXPECT_EQ(values.error().to_string(), "column 'x_ms' holds BIGINT, read as DOUBLE");
  EXPECT_FALSE(chunk.column(0).texts());
}

TEST(DuckResultRead, CopiesIntoRecordBatchesWithNullsStoredAsZero) {
  Duck duck;
  DuckResult result =
      duck.connection
          .query(
              "SELECT * FROM (VALUES "
              "(true, 1::TINYINT, 2::SMALLINT, 3::INTEGER, 4::BIGINT, 5::UTINYINT, "
              "6::USMALLINT, 7::UINTEGER, 8::UBIGINT, 1.5::FLOAT, 2.5::DOUBLE, "
              "DATE '1970-01-11', 'seven'), "
              "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
              "NULL)) t(b, i8, i16, i32, i64, u8, u16, u32, u64, f32, f64, d, s)")
          .value();
  // The schema is taken before any rows are fetched, and asking for it must not use up the result:
  // both rows still arrive below.
  const SchemaRef schema = result.schema().value();
  const std::vector<DataType> expected = {
      DataType::Boolean, DataType::Int8,   DataType::Int16,  DataType::Int32,  DataType::Int64,
      DataType::UInt8,   DataType::UInt16, DataType::UInt32, DataType::UInt64, DataType::Float32,
      DataType::Float64, DataType::Date32, DataType::Utf8};
  ASSERT_EQ(schema->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(schema->field(i).type, expected[i]) << i;
    EXPECT_TRUE(schema->field(i).nullable);
  }
  std::vector<RecordBatch> batches = result.fetch_record_batches().value();
  ASSERT_EQ(batches.size(), 1u);
  const RecordBatch& batch = batches[0];
  ASSERT_EQ(batch.num_rows(), 2u);
  EXPECT_TRUE(batch.column(0).boolean(0));
  EXPECT_EQ(batch.column(1).values<int8_t>()[0], 1);
  EXPECT_EQ(batch.column(4).values<int64_t>()[0], 4);
  EXPECT_EQ(batch.column(8).values<uint64_t>()[0], 8u);
  EXPECT_EQ(batch.column(9).values<float>()[0], 1.5f);
  EXPECT_EQ(batch.column(10).values<double>()[0], 2.5);
  // Date32 counts days from 1970-01-01, so 1970-01-11 is stored as 10.
  EXPECT_EQ(batch.column(11).values<int32_t>()[0], 10);
  EXPECT_EQ(batch.column(12).text(0), "seven");
  // Row 0 holds a value in each column and row 1 a NULL, so the null count is 1 throughout,
  // including the columns whose values are not compared above.
  for (size_t i = 0; i < batch.num_columns(); ++i) {
    EXPECT_FALSE(batch.column(i).is_null(0)) << i;
    EXPECT_TRUE(batch.column(i).is_null(1)) << i;
    EXPECT_EQ(batch.column(i).null_count(), 1u) << i;
  }
  // Positional readers see zeros under the nulls, never what DuckDB left there.
  EXPECT_EQ(batch.column(4).values<int64_t>()[1], 0);
  EXPECT_EQ(batch.column(10).values<double>()[1], 0.0);
  EXPECT_EQ(batch.column(12).text(1), "");
}

TEST(DuckResultRead, UnsupportedTypeIsAnErrorNamingTheColumn) {
  Duck duck;
  // The query itself succeeds; the type is refused only when the result is mapped to a schema.
  DuckResult result = duck.connection.query("SELECT TIMESTAMP '2024-01-01' AS stamp").value();
  auto schema = result.schema();
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().to_string(), "result column 'stamp': unsupported DuckDB type TIMESTAMP");
}

TEST(DuckDatabaseOpen, FileDatabaseKeepsItsContent) {
  TempDir dir;
  const auto path = dir / "project.duckdb";
  {
    DuckDatabase database = DuckDatabase::open(path, {{"duckdb_api", "morrowtide"}}).value();
    DuckConnection connection = DuckConnection::connect(database).value();
    ASSERT_TRUE(connection.query("CREATE TABLE kept AS SELECT 7 AS v"));
  }
  // The block above has closed its connection and database, so the table can only come from the
  // file.
  DuckDatabase database = DuckDatabase::open(path).value();
  DuckConnection connection = DuckConnection::connect(database).value();
  DuckResult result = connection.query("SELECT v FROM kept").value();
  // DuckDB types the literal 7 as INTEGER, hence int32_t.
  EXPECT_EQ(result.next_chunk().value()->column(0).values<int32_t>().value()[0], 7);
}

TEST(DuckDatabaseOpen, FailuresAreErrors) {
  TempDir dir;
  struct Case {
    std::filesystem::path path;
    std::vector<DuckOption> options;
    std::string message_start;
  };
  // The cases fail at different points: a missing parent directory, a NUL at index 2 of a
  // four-byte path, a 0xff byte, which cannot occur in UTF-8, an empty path, and an option DuckDB
  // does not know.
  const std::vector<Case> cases = {
      {dir / "missing" / "project.duckdb", {}, "IO Error: Cannot open file"},
      {std::string("db\0x", 4), {}, "database path contains a NUL byte at offset 2"},
      {dir / "bad\xff.duckdb", {}, "database path "},
      {"", {}, "database path is empty"},
      {dir / "ok.duckdb",
       {{"no_such_option", "1"}},
       "Invalid Input Error: The following options were not recognized: no_such_option"},
  };
  for (const Case& c : cases) {
    auto database = DuckDatabase::open(c.path, c.options);
    ASSERT_FALSE(database) << c.path;
    EXPECT_TRUE(database.error().to_string().starts_with(c.message_start))
        << database.error().to_string();
  }
  // The path in the last case was usable, so this shows that a refused option leaves no database
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "ok.duckdb"));
}

TEST(DuckConnectionInterrupt, StopsARunningStatementFromAnotherThread) {
  Duck duck;
  std::atomic<bool> done = false;
  Status outcome;
  std::thread runner([&] {
    // The join has 10^18 pairs and range starts at 0, so no sum is ever -1 and the count cannot
    // finish in any reasonable time. Only an interrupt ends it.
    auto result = duck.connection.query(
        "SELECT count(*) FROM range(1000000000) a, range(1000000000) b WHERE a.range + b.range "
        "= -1");
    outcome = result ? Status() : fail(result.error());
    // Set after outcome is stored. outcome is not atomic, so the main thread reads it only after
    // join.
    done = true;
  });
  while (!done) {
    // Repeated because this thread cannot tell when the statement has started; it goes on until
    // the runner reports that the query has returned.
    duck.connection.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runner.join();
  ASSERT_FALSE(outcome);
  // DuckDB's own error when the statement was running, ours when the interrupt came before it
  // started.
  const std::string error = outcome.error().to_string();
  EXPECT_TRUE(error.find("Interrupt") != std::string::npos || error == "query interrupted")
      << error;
}

}  // namespace
}  // namespace morrowtide
