/*
 * Writes small Parquet files with NumericParquetWriter and checks them by reading them back, the
 * rows through DuckDB's read_parquet and the row groups through read_parquet_footer. The tests
 * share a path: a schema from three_columns, batches from batch_of, one write_row_group call per
 * batch, then close, and only then a read, because the footer a reader needs is missing until
 * close succeeds. The last test covers the refusals: schemas that create turns down, a batch of
 * another schema, and a write stopped by its callback.
 */
#include "platform/numeric_parquet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/duckdb.h"
#include "platform/parquet.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;

// The fields are required (false) because the writer refuses a nullable column. Their order
// matters: batch_of supplies its columns by position and read_back selects them in the same order.
SchemaRef three_columns() {
  return std::make_shared<const Schema>(Schema{{{"signed", DataType::Int64, false},
                                                {"unsigned", DataType::UInt64, false},
                                                {"real", DataType::Float64, false}}});
}

// The vectors are taken by value and moved into the columns, so a test can pass a braced list, or
// a named vector that it still needs afterwards for the comparison.
RecordBatch batch_of(const SchemaRef& schema, std::vector<int64_t> ints,
                     std::vector<uint64_t> uints, std::vector<double> reals) {
  return RecordBatch::make(schema, {std::make_shared<Column>(Column::from_values(
                                        DataType::Int64, std::move(ints), {}, 0)),
                                    std::make_shared<Column>(Column::from_values(
                                        DataType::UInt64, std::move(uints), {}, 0)),
                                    std::make_shared<Column>(Column::from_values(
                                        DataType::Float64, std::move(reals), {}, 0))})
      .value();
}

// The file's rows as DuckDB reads them, in file order.
struct Rows {
  std::vector<int64_t> ints;
  std::vector<uint64_t> uints;
  std::vector<uint64_t> real_bits;  // compared bit for bit, NaN and -0.0 included
};

// Opens a fresh in-memory database on each call, so nothing carries over between reads. The path
// is bound as a parameter, while where is pasted into the SQL as it stands and must be a complete
// WHERE clause or empty.
Rows read_back(const std::filesystem::path& path, std::string_view where = "") {
  DuckDatabase database = DuckDatabase::open_in_memory().value();
  DuckConnection connection = DuckConnection::connect(database).value();
  const std::string sql =
      fmt::format("SELECT \"signed\", \"unsigned\", \"real\" FROM read_parquet(?) {}", where);
  DuckResult result = connection.query(sql, {std::string_view(path.native())}).value();
  EXPECT_EQ(result.column_type(0), DUCKDB_TYPE_BIGINT);
  EXPECT_EQ(result.column_type(1), DUCKDB_TYPE_UBIGINT);
  EXPECT_EQ(result.column_type(2), DUCKDB_TYPE_DOUBLE);
  Rows rows;
  // The spans only view the current chunk, so the values are copied out before the next chunk
  // replaces it.
  while (std::optional<DuckChunk> chunk = result.next_chunk().value()) {
    const std::span<const int64_t> ints = chunk->column(0).values<int64_t>().value();
    const std::span<const uint64_t> uints = chunk->column(1).values<uint64_t>().value();
    const std::span<const double> reals = chunk->column(2).values<double>().value();
    rows.ints.insert(rows.ints.end(), ints.begin(), ints.end());
    rows.uints.insert(rows.uints.end(), uints.begin(), uints.end());
    // Comparing doubles directly would fail a NaN against itself and accept 0.0 in place of -0.0;
    // their bit patterns do neither.
    for (const double v : reals) rows.real_bits.push_back(std::bit_cast<uint64_t>(v));
  }
  return rows;
}

// T is deduced from the first two vectors, which lets callers pass a plain braced list such as
// {0.5} as the third.
template <class T>
std::vector<T> concat(const std::vector<T>& a, const std::vector<T>& b, const std::vector<T>& c) {
  std::vector<T> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  return all;
}

TEST(NumericParquetWriter, EveryValueComesBackBitForBitInItsRowGroups) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<int64_t> ints = {INT64_MIN, -1, 0, INT64_MAX, 42};
  // The value 1 << 63 has only the top bit set, so a reader or writer that treated the column as
  // signed would turn it into INT64_MIN.
  const std::vector<uint64_t> uints = {0, 1, uint64_t{1} << 63, UINT64_MAX, 7};
  const std::vector<double> reals = {std::numeric_limits<double>::quiet_NaN(), -0.0, -kInf,
                                     std::numeric_limits<double>::denorm_min(), kInf};
  // Random values beside the extremes: a second and a third row group.
  std::mt19937_64 random(11);
  std::vector<int64_t> more_ints;
  std::vector<uint64_t> more_uints;
  std::vector<double> more_reals;
  // One draw feeds the three columns. The multiplication by 3 wraps modulo 2^64, which is defined
  // for unsigned values, and keeps the unsigned column from mirroring the signed one. About one
  // pattern in 2048 has all exponent bits set, so some 34 of the doubles are NaNs or infinities.
  for (int i = 0; i < 70'000; ++i) {
    const uint64_t bits = random();
    more_ints.push_back(static_cast<int64_t>(bits));
    more_uints.push_back(bits * 3);
    more_reals.push_back(std::bit_cast<double>(bits));
  }

  TempDir dir;
  const SchemaRef schema = three_columns();
  NumericParquetWriter writer = NumericParquetWriter::create(dir / "n.parquet", schema, 1).value();
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, ints, uints, reals)));
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, {}, {}, {})));  // writes nothing
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, more_ints, more_uints, more_reals)));
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, {5}, {5}, {0.5})));
  ASSERT_TRUE(writer.close());
  // A writer closes once; a second close reports failure.
  EXPECT_FALSE(writer.close());

  std::vector<uint64_t> real_bits;
  for (const double v : concat(reals, more_reals, {0.5})) {
    real_bits.push_back(std::bit_cast<uint64_t>(v));
  }
  const Rows rows = read_back(dir / "n.parquet");
  EXPECT_EQ(rows.ints, concat(ints, more_ints, {5}));
  EXPECT_EQ(rows.uints, concat(uints, more_uints, {5}));
  EXPECT_EQ(rows.real_bits, real_bits);

  const ParquetFileInfo info = read_parquet_footer(dir / "n.parquet").value();
  // One entry for each call that had rows, in call order. The empty batch must not show up as a
  // group of 0 rows.
  EXPECT_EQ(info.row_group_rows, (std::vector<uint64_t>{5, 70'000, 1}));
}

// The minimum and maximum let DuckDB skip row groups: they must follow each column's order,
// unsigned for UInt64, or rows would go missing from filtered queries.
TEST(NumericParquetWriter, FilteredQueriesFindEveryRowThroughTheStatistics) {
  TempDir dir;
  const SchemaRef schema = three_columns();
  NumericParquetWriter writer = NumericParquetWriter::create(dir / "n.parquet", schema, 1).value();
  // Two groups with disjoint ranges: signed -5 to -3 and -2 to 9, unsigned 1 to 2 and 3 to
  // UINT64_MAX. Compared as signed, UINT64_MAX would count as -1 and the second group's maximum
  // would be 3, so the filter above 2^63 would skip it.
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, {-5, -3}, {1, 2}, {0.0, 1.0})));
  ASSERT_TRUE(writer.write_row_group(batch_of(schema, {-2, 9}, {UINT64_MAX, 3}, {2.0, 3.0})));
  ASSERT_TRUE(writer.close());
  // The signed values serve as row labels, also for filters on the unsigned column: UINT64_MAX
  // sits beside -2, and 3 beside 9.
  const struct {
    std::string where;
    std::vector<int64_t> ints;
  } cases[] = {
      {"WHERE \"signed\" <= -3", {-5, -3}},
      {"WHERE \"signed\" >= -2", {-2, 9}},
      {"WHERE \"unsigned\" > 9223372036854775808", {-2}},
      {"WHERE \"unsigned\" = 3", {9}},
      {"WHERE \"unsigned\" < 3", {-5, -3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_back(dir / "n.parquet", c.where).ints, c.ints) << c.where;
}

TEST(NumericParquetWriter, RefusesWhatItCannotWriteAndStopsWhenNoLongerWanted) {
  TempDir dir;
  const auto schema_of = [](Field field) {
    return std::make_shared<const Schema>(Schema{{std::move(field)}});
  };
  for (const Field& field : {Field{"t", DataType::Utf8, false}, Field{"i", DataType::Int32, false},
                             Field{"n", DataType::Int64, true}}) {
    EXPECT_FALSE(NumericParquetWriter::create(dir / "bad.parquet", schema_of(field), 1))
        << field.name;
  }
  EXPECT_FALSE(NumericParquetWriter::create(dir / "no-such-dir" / "f.parquet", three_columns(), 1));

  const SchemaRef schema = three_columns();
  NumericParquetWriter wrong = NumericParquetWriter::create(dir / "w.parquet", schema, 1).value();
  const RecordBatch other =
      RecordBatch::make(schema_of({"n", DataType::Int64, true}),
                        {std::make_shared<Column>(
                            Column::from_values(DataType::Int64, std::vector<int64_t>{1}, {}, 0))})
          .value();
  // The failure sticks: after a refused batch, close fails as well.
  EXPECT_FALSE(wrong.write_row_group(other));
  EXPECT_FALSE(wrong.close());

  int asked = 0;
  NumericParquetWriter stopped = NumericParquetWriter::create(dir / "s.parquet", schema, 1).value();
  // The callback returns true on its first call (1 < 2) and false on its second (2 < 2), which
  // ends the write between two columns.
  const Status status =
      stopped.write_row_group(batch_of(schema, {1}, {1}, {1.0}), [&] { return ++asked < 2; });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), stopped_error().to_string());
  EXPECT_EQ(asked, 2);  // asked before each column, stopped before the second
  EXPECT_FALSE(stopped.close());
  EXPECT_FALSE(read_parquet_footer(dir / "s.parquet"));  // no footer
}

}  // namespace
}  // namespace morrowtide
