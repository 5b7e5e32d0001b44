/*
 * Tests ParquetWriter from end to end: batches go in through write, close completes the file, and
 * the result is read back through DuckDB and read_parquet_footer. Unlike the batches, which may
 * have any size, the row groups follow the maximum given to open, so many tests choose the two
 * sizes to make them fall at different rows. Other tests cover bad arguments to open, failing or
 * stopped writes and aborted writers. A failed write closes the writer for good, and without a
 * successful close the file has no footer.
 */
#include "platform/parquet_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/duckdb.h"
#include "platform/parquet.h"
#include "platform/parquet_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::Cell;
using testing::counting_batch;
using testing::make_column;
using testing::one_column_schema;
using testing::read_rows;
using testing::TempDir;

// Three required columns, one for each vector that batch_of takes and in the same order, which is
// also the order read_back selects.
SchemaRef three_columns() {
  return std::make_shared<const Schema>(Schema{{{"signed", DataType::Int64, false},
                                                {"unsigned", DataType::UInt64, false},
                                                {"real", DataType::Float64, false}}});
}

// Builds the columns straight from whole vectors, without nulls. The parameters are copies when a
// caller passes a named vector, so moving them here leaves the caller's data intact for later
// comparison.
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

// Checks the column types DuckDB derives from the file before reading, since a UInt64 column
// stored without its unsigned marking would come back as BIGINT. The query has no ORDER BY: the
// rows are expected in file order, which DuckDB keeps by default.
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
  while (std::optional<DuckChunk> chunk = result.next_chunk().value()) {
    const std::span<const int64_t> ints = chunk->column(0).values<int64_t>().value();
    const std::span<const uint64_t> uints = chunk->column(1).values<uint64_t>().value();
    const std::span<const double> reals = chunk->column(2).values<double>().value();
    rows.ints.insert(rows.ints.end(), ints.begin(), ints.end());
    rows.uints.insert(rows.uints.end(), uints.begin(), uints.end());
    // Kept as bits because a NaN is unequal to itself and -0.0 equals 0.0, so comparing doubles
    // would both reject good rows and miss a lost sign.
    for (const double v : reals) rows.real_bits.push_back(std::bit_cast<uint64_t>(v));
  }
  return rows;
}

// Joins the expected values in the order their batches were written. The third argument may be a
// braced list, as the type is deduced from the first two.
template <class T>
std::vector<T> concat(const std::vector<T>& a, const std::vector<T>& b, const std::vector<T>& c) {
  std::vector<T> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  return all;
}

TEST(ParquetWriterRoundTrip, EveryTypeComesBackWithItsNulls) {
  struct Case {
    DataType type;
    std::vector<Cell> cells;  // three cells, the middle one null
    std::string read_as;      // the type read_parquet gives the column
    std::string first, last;  // the outer cells as DuckDB prints them
  };
  // A default-constructed Cell holds std::monostate, its first alternative, which make_column
  // turns into a null.
  const Cell null;
  // The integer rows use the limits of their type where a value could be cut or change sign.
  // Date32 cells count days from 1970-01-01, so 19737 is 2024-01-15 and -719162 is 0001-01-01. The
  // last text is empty, to show that an empty string stays distinct from a null.
  const std::vector<Case> cases = {
      {DataType::Boolean, {true, null, false}, "Boolean", "true", "false"},
      {DataType::Int8, {int64_t{-128}, null, int64_t{127}}, "Int8", "-128", "127"},
      {DataType::Int16, {int64_t{-32768}, null, int64_t{32767}}, "Int16", "-32768", "32767"},
      {DataType::Int32,
       {int64_t{INT32_MIN}, null, int64_t{INT32_MAX}},
       "Int32",
       "-2147483648",
       "2147483647"},
      {DataType::Int64,
       {int64_t{INT64_MIN}, null, int64_t{INT64_MAX}},
       "Int64",
       "-9223372036854775808",
       "9223372036854775807"},
      {DataType::UInt8, {uint64_t{0}, null, uint64_t{255}}, "UInt8", "0", "255"},
      {DataType::UInt16, {uint64_t{1}, null, uint64_t{65535}}, "UInt16", "1", "65535"},
      {DataType::UInt32, {uint64_t{2}, null, uint64_t{UINT32_MAX}}, "UInt32", "2", "4294967295"},
      {DataType::UInt64,
       {uint64_t{3}, null, uint64_t{UINT64_MAX}},
       "UInt64",
       "3",
       "18446744073709551615"},
      {DataType::Float32, {-1.5, null, 3.25}, "Float32", "-1.5", "3.25"},
      {DataType::Float64, {-0.0, null, 0.1}, "Float64", "-0.0", "0.1"},
      {DataType::Date32,
       {int64_t{-719162}, null, int64_t{19737}},
       "Date32",
       "0001-01-01",
       "2024-01-15"},
      {DataType::Utf8,
       {std::string("more than twelve bytes, \u00e9\u6642"), null, std::string()},
       "Utf8",
       "more than twelve bytes, \u00e9\u6642",
       ""},
  };
  TempDir dir;
  Schema schema;
  std::vector<ColumnRef> columns;
  std::vector<std::string> select;
  for (size_t i = 0; i < cases.size(); ++i) {
    schema.fields.push_back({fmt::format("c{}", i), cases[i].type, true});
    columns.push_back(make_column(cases[i].type, cases[i].cells));
    // Casting to VARCHAR lets one text comparison serve all the types, instead of one typed read
    // for each.
    select.push_back(fmt::format("c{}::VARCHAR", i));
  }
  // A column of the Null type comes last: it is read back as a column of nulls.
  schema.fields.push_back({"nothing", DataType::Null, true});
  columns.push_back(make_column(DataType::Null, {null, null, null}));
  select.push_back("nothing");
  auto shared = std::make_shared<const Schema>(schema);
  const auto path = dir / "types.parquet";
  ParquetWriter writer = ParquetWriter::open(path, shared, 1000, 1).value();
  ASSERT_TRUE(writer.write(RecordBatch::make(shared, columns).value()));
  ASSERT_TRUE(writer.close());

  const ParquetFileInfo info = read_parquet_footer(path).value();
  ASSERT_EQ(info.schema->size(), schema.size());
  EXPECT_EQ(info.total_rows, 3u);
  const std::vector<RecordBatch> read = read_rows(path, fmt::format("{}", fmt::join(select, ", ")));
  // Checked before read[0] is used; three rows are expected to arrive as a single batch.
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].num_rows(), 3u);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(type_name(cases[i].type));
    EXPECT_EQ(info.schema->field(i).name, schema.field(i).name);
    // Types are compared by name so that a failure prints something readable.
    EXPECT_EQ(type_name(info.schema->field(i).type), cases[i].read_as);
    const Column& text = read[0].column(i);
    EXPECT_FALSE(text.is_null(0));
    EXPECT_TRUE(text.is_null(1));
    EXPECT_FALSE(text.is_null(2));
    EXPECT_EQ(text.text(0), cases[i].first);
    EXPECT_EQ(text.text(2), cases[i].last);
  }
  // The extra column was added after the cases, so its index is cases.size().
  const Column& nothing = read[0].column(cases.size());
  EXPECT_EQ(nothing.null_count(), 3u);
  EXPECT_EQ(info.schema->fields.back().name, "nothing");
}

// Row groups hold exactly the maximum, only the last fewer, however the batches fall; the
// rows stay in the order written.
TEST(ParquetWriterRowGroups, AreCutAtExactlyTheMaximum) {
  struct Case {
    uint64_t rows;
    uint64_t max_rows;
    size_t batch_rows;
    std::vector<uint64_t> groups;
  };
  // The sizes cover different ways a batch can meet a group's edge. With 10 rows, a maximum of 3
  // and batches of 4, 4 and 2, groups end inside batches and give 3, 3, 3, 1. A batch of 4096
  // fills two groups of 2048 exactly, with no empty group after them. Seven rows under a maximum
  // of 100 are written only as the last, short group.
  const std::vector<Case> cases = {
      {524'289, 524'288, 65'536, {524'288, 1}},
      {10, 3, 4, {3, 3, 3, 1}},
      {5000, 1500, 777, {1500, 1500, 1500, 500}},
      {4096, 2048, 4096, {2048, 2048}},
      {5000, 3000, 5000, {3000, 2000}},
      {3, 1, 2, {1, 1, 1}},
      {7, 100, 3, {7}},
  };
  TempDir dir;
  const SchemaRef schema = one_column_schema();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} rows, at most {} per group", c.rows, c.max_rows));
    // The cases share one path, which works because open empties an existing file.
    const auto path = dir / "groups.parquet";
    ParquetWriter writer = ParquetWriter::open(path, schema, c.max_rows, 1).value();
    for (uint64_t first = 0; first < c.rows; first += c.batch_rows) {
      // The last batch is cut to what remains: for 10 rows in batches of 4, the one starting at
      // row 8 has min(4, 2) = 2 rows.
      const size_t rows = static_cast<size_t>(std::min<uint64_t>(c.batch_rows, c.rows - first));
      ASSERT_TRUE(writer.write(counting_batch(schema, first, rows)));
    }
    ASSERT_TRUE(writer.close());
    const ParquetFileInfo info = read_parquet_footer(path).value();
    EXPECT_EQ(info.row_group_rows, c.groups);
    EXPECT_EQ(info.total_rows, c.rows);
    // Rows in order: row i holds i.
    uint64_t expected = 0;
    // Mismatches are counted and checked once after the loop, so a shifted file gives one failure
    // instead of hundreds of thousands.
    size_t out_of_order = 0;
    for (const RecordBatch& batch : read_rows(path, "v")) {
      // The expected value advances with each row whether or not it matched, so at the end it is
      // also the number of rows read, which the check below relies on to notice missing or extra
      // rows.
      for (uint64_t v : batch.column(0).values<uint64_t>()) out_of_order += v != expected++;
    }
    EXPECT_EQ(expected, c.rows);
    EXPECT_EQ(out_of_order, 0u);
  }
}

// Nulls at every kind of position (runs, single cells, whole pages, page and row-group
// edges at odd rows) come back where they were, with every value around them, for each kind
// of value encoding; filters on a 64-bit integer column with nulls still find every row.
TEST(ParquetWriterNulls, ComeBackWhereTheyWereWhateverTheBatchesAndRowGroups) {
  // The position in this list is the column's number in the file: Int64 is at index 2, and the
  // filter at the end of the trial depends on that.
  const std::vector<DataType> types = {DataType::Boolean, DataType::Int16,   DataType::Int64,
                                       DataType::UInt32,  DataType::Float64, DataType::Utf8};
  std::mt19937_64 random(5);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(fmt::format("trial {}", trial));
    // Both sizes start at 1, so neither the file nor a row group is ever empty: 1 to 5,000 rows in
    // groups of at most 1 to 1,500.
    const size_t rows = 1 + random() % 5'000;
    const uint64_t group_rows = 1 + random() % 1'500;
    // Trial 0 makes every cell null and trial 1 none; trials 2 to 5 use shares of 0.2 to 0.5. The
    // draw lies in [0, 1), so it is below 1.0 and not below 0.0.
    const double null_share = trial == 0 ? 1.0 : trial == 1 ? 0.0 : 0.1 * trial;
    Schema schema;
    std::vector<std::vector<Cell>> cells(types.size());
    for (size_t c = 0; c < types.size(); ++c) {
      schema.fields.push_back({fmt::format("c{}", c), types[c], true});
      for (size_t r = 0; r < rows; ++r) {
        const bool null = std::uniform_real_distribution<double>(0, 1)(random) < null_share;
        // Runs from -500 to 499, which fits the Int16 column too. Row 0 gives -500 and row 143
        // gives 1001 % 1000 - 500 = -499.
        const int64_t v = static_cast<int64_t>(r * 7 % 1'000) - 500;
        switch (types[c]) {
          case DataType::Boolean:
            cells[c].push_back(null ? Cell() : Cell(v % 3 == 0));
            break;
          case DataType::UInt32:
            // The largest row number, 4,999, gives 327,619,463, which still fits in 32 bits.
            cells[c].push_back(null ? Cell() : Cell(uint64_t(r) * 65'537));
            break;
          case DataType::Float64:
            // Quarters have at most two decimals, so the two-decimal text compared below loses
            // nothing.
            cells[c].push_back(null ? Cell() : Cell(double(v) / 4));
            break;
          case DataType::Utf8:
            // Lengths go from 0 to 12, so empty strings occur beside nulls and must not be
            // confused with them. Row 27 gives one letter, "b".
            cells[c].push_back(null ? Cell() : Cell(std::string(r % 13, 'a' + r % 26)));
            break;
          default:
            cells[c].push_back(null ? Cell() : Cell(v));
        }
      }
    }
    const auto shared = std::make_shared<const Schema>(schema);
    TempDir dir;
    const auto path = dir / "nulls.parquet";
    ParquetWriter writer = ParquetWriter::open(path, shared, group_rows, 1).value();
    for (size_t first = 0; first < rows;) {
      // Batches of 1 to 700 rows are drawn independently of the group size, so their edges seldom
      // coincide. The count is at least 1, so the loop always moves on.
      const size_t count = std::min(rows - first, size_t{1 + random() % 700});
      std::vector<ColumnRef> columns;
      for (size_t c = 0; c < types.size(); ++c) {
        columns.push_back(make_column(
            types[c],
            std::vector<Cell>(cells[c].begin() + first, cells[c].begin() + first + count)));
      }
      ASSERT_TRUE(writer.write(RecordBatch::make(shared, std::move(columns)).value()));
      first += count;
    }
    ASSERT_TRUE(writer.close());

    std::vector<std::string> select;
    for (size_t c = 0; c < types.size(); ++c) {
      // A plain cast prints -125.0 where fmt's two-decimal form prints -125.00, so DuckDB formats
      // the doubles with the same precision as the expected text.
      select.push_back(types[c] == DataType::Float64 ? fmt::format("printf('%.2f', c{})", c)
                                                     : fmt::format("c{}::VARCHAR", c));
    }
    // This row number runs on across the result's batches, whose sizes are DuckDB's choice, and
    // indexes the cells as they were written.
    size_t row = 0;
    size_t wrong = 0;
    for (const RecordBatch& batch : read_rows(path, fmt::format("{}", fmt::join(select, ", ")))) {
      for (size_t r = 0; r < batch.num_rows(); ++r, ++row) {
        for (size_t c = 0; c < types.size(); ++c) {
          const Cell& cell = cells[c].at(row);
          const Column& read = batch.column(c);
          if (std::holds_alternative<std::monostate>(cell)) {
            wrong += !read.is_null(r);
            continue;
          }
          std::string expected;
          if (const bool* v = std::get_if<bool>(&cell)) expected = *v ? "true" : "false";
          if (const int64_t* v = std::get_if<int64_t>(&cell)) expected = std::to_string(*v);
          if (const uint64_t* v = std::get_if<uint64_t>(&cell)) expected = std::to_string(*v);
          if (const double* v = std::get_if<double>(&cell)) expected = fmt::format("{:.2f}", *v);
          if (const std::string* v = std::get_if<std::string>(&cell)) expected = *v;
          // The null test comes first, so the text of a cell is looked at only when there is one.
          wrong += read.is_null(r) || read.text(r) != expected;
        }
      }
    }
    // Without this check, rows missing from the end of the file would go unnoticed, because the
    // loop only visits rows that came back.
    EXPECT_EQ(row, rows);
    EXPECT_EQ(wrong, 0u);

    // Counts the matches from the source cells, leaving out nulls as SQL does: NULL >= 100 is not
    // true. In trial 0 the right answer is therefore no rows at all. A wrong minimum or maximum
    // for a group would make DuckDB skip it and find fewer.
    size_t kept = 0;
    for (const Cell& cell : cells[2]) {
      const int64_t* v = std::get_if<int64_t>(&cell);
      kept += v != nullptr && *v >= 100;
    }
    size_t found = 0;
    for (const RecordBatch& batch : read_rows(path, "c2", "WHERE c2 >= 100")) {
      found += batch.num_rows();
    }
    EXPECT_EQ(found, kept);
  }
}

// Texts longer than a page's share go to pages of their own, and come back whole.
TEST(ParquetWriterTexts, LongTextsSpanSeveralPages) {
  TempDir dir;
  const SchemaRef schema = one_column_schema(DataType::Utf8);
  // The long texts are 41,943,040 and 31,457,280 bytes. The null between them and the short text
  // after them show that positions survive the change of pages.
  const std::vector<Cell> cells = {std::string(40 << 20, 'x'), Cell(), std::string(30 << 20, 'y'),
                                   std::string("short")};
  const auto path = dir / "long.parquet";
  ParquetWriter writer = ParquetWriter::open(path, schema, 100, 1).value();
  ASSERT_TRUE(
      writer.write(RecordBatch::make(schema, {make_column(DataType::Utf8, cells)}).value()));
  ASSERT_TRUE(writer.close());
  // Only the lengths are fetched, not the texts. DuckDB's length counts characters, which equals
  // bytes for these ASCII strings, and returns BIGINT, hence the int64_t reads below.
  const std::vector<RecordBatch> read = read_rows(path, "length(v)");
  ASSERT_EQ(read.size(), 1u);
  const Column& lengths = read[0].column(0);
  ASSERT_EQ(lengths.size(), 4u);
  EXPECT_EQ(lengths.values<int64_t>()[0], 40 << 20);
  EXPECT_TRUE(lengths.is_null(1));
  EXPECT_EQ(lengths.values<int64_t>()[2], 30 << 20);
  EXPECT_EQ(lengths.values<int64_t>()[3], 5);
}

// A path holding quotes and SQL is written exactly there, and nowhere else.
TEST(ParquetWriterPath, HostileTextIsOnlyAPath) {
  TempDir dir;
  // The name has no slash, so the whole text is one directory entry.
  const std::string name = "it's \"x\"'); COPY (SELECT 1) TO 'evil.parquet' (FORMAT parquet); --";
  const auto path = dir / name;
  const SchemaRef schema = one_column_schema();
  ParquetWriter writer = ParquetWriter::open(path, schema, 10, 1).value();
  ASSERT_TRUE(writer.write(counting_batch(schema, 0, 5)));
  ASSERT_TRUE(writer.close());
  // Comparing the full listing, and not just looking for the file, also catches an additional file
  // in the directory.
  EXPECT_EQ(testing::dir_names(dir.path()), std::vector<std::string>{name});
  EXPECT_EQ(read_parquet_footer(path).value().total_rows, 5u);
}

// The file open() creates is the one that is written, not a temporary file renamed over it.
TEST(ParquetWriterPath, WritesTheFileInPlace) {
  TempDir dir;
  const auto path = dir / "base.parquet";
  // The old content makes the size check after open meaningful: it can only be 0 if open emptied
  // the existing file.
  testing::write_file(path, "old content");
  const SchemaRef schema = one_column_schema();
  ParquetWriter writer = ParquetWriter::open(path, schema, 10, 1).value();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // Taken while the writer is open and compared after close. A file renamed over this path would
  // have a different inode number.
  struct stat opened {};
  ASSERT_EQ(::stat(path.c_str(), &opened), 0);
  ASSERT_TRUE(writer.write(counting_batch(schema, 0, 25)));
  ASSERT_TRUE(writer.close());
  struct stat closed {};
  ASSERT_EQ(::stat(path.c_str(), &closed), 0);
  EXPECT_EQ(closed.st_ino, opened.st_ino);
  EXPECT_EQ(testing::dir_names(dir.path()), std::vector<std::string>{"base.parquet"});
  EXPECT_EQ(read_parquet_footer(path).value().row_group_rows, (std::vector<uint64_t>{10, 10, 5}));
}

TEST(ParquetWriterOpen, RefusesWhatItCannotWrite) {
  struct Case {
    std::string what;
    std::filesystem::path path;
    SchemaRef schema;
    uint64_t max_rows;
    int level;
    // Only the start is compared, because the Zstandard messages go on with the highest level,
    // which is left out of the table.
    std::string error_start;
  };
  TempDir dir;
  // Each row breaks one rule and keeps the other arguments valid, so the error can be traced to
  // that rule. The path with a NUL is built with an explicit length of 10, since the string would
  // otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"missing directory", dir / "missing" / "f.parquet", one_column_schema(), 10, 1,
       "No such file or directory (os error 2)"},
      {"Float16", dir / "f.parquet", one_column_schema(DataType::Float16), 10, 1,
       "unsupported Parquet column data type: Float16"},
      {"no columns", dir / "f.parquet", std::make_shared<const Schema>(), 10, 1,
       "a Parquet file needs at least one column"},
      {"empty row groups", dir / "f.parquet", one_column_schema(), 0, 1,
       "Parquet row groups need at least one row"},
      {"NUL in the path", dir / std::string("f\0.parquet", 10), one_column_schema(), 10, 1,
       "Parquet path contains a NUL byte"},
      {"compression level", dir / "f.parquet", one_column_schema(), 10, 99,
       "Zstandard level 99 is outside 1 to "},
      {"compression level 0", dir / "f.parquet", one_column_schema(), 10, 0,
       "Zstandard level 0 is outside 1 to "},
  };
  for (const Case& c : cases) {
    Result<ParquetWriter> writer = ParquetWriter::open(c.path, c.schema, c.max_rows, c.level);
    ASSERT_FALSE(writer) << c.what;
    EXPECT_TRUE(writer.error().to_string().starts_with(c.error_start))
        << c.what << ": " << writer.error().to_string();
  }
}

// A write that fails (here the device is full) returns the system's message under the file's
// path, and the writer stays closed.
TEST(ParquetWriterFailure, TheSystemsErrorComesBackUnderThePath) {
  const SchemaRef schema = one_column_schema();
  // On Linux, /dev/full opens normally and fails each write with ENOSPC, so the error has to come
  // from writing, not from open.
  ParquetWriter writer = ParquetWriter::open("/dev/full", schema, 1000, 1).value();
  Status status;
  // The failure may surface only after some batches if data is buffered, so the loop offers up to
  // 1000 batches of 1000 rows and stops at the first error. If none appeared, close must report
  // it.
  for (uint64_t first = 0; status && first < 1'000'000; first += 1000) {
    status = writer.write(counting_batch(schema, first, 1000));
  }
  if (status) status = writer.close();
  ASSERT_FALSE(status);
  // The front of the chain is the outermost context, the path; the system's own message follows
  // further in.
  EXPECT_EQ(status.error().chain().front(), "/dev/full");
  EXPECT_NE(status.error().to_string().find("No space left on device"), std::string::npos)
      << status.error().to_string();
  EXPECT_EQ(writer.write(counting_batch(schema, 0, 1)).error().to_string(),
            "the Parquet writer is closed");
  EXPECT_FALSE(writer.close());
}

TEST(ParquetWriterFailure, BatchOfAnotherSchemaClosesTheWriter) {
  TempDir dir;
  ParquetWriter writer =
      ParquetWriter::open(dir / "f.parquet", one_column_schema(DataType::Int64), 10, 1).value();
  // Both schemas have one nullable column named "v"; only Int64 against UInt64 differs, so the
  // type alone must be enough for a refusal.
  const SchemaRef other = one_column_schema();
  const Status status = writer.write(counting_batch(other, 0, 3));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "record batch does not match the Parquet writer's schema");
  EXPECT_FALSE(writer.close());
}

// A writer that is aborted or dropped before close leaves a file without a footer, even
// after whole row groups reached the file.
TEST(ParquetWriterAbort, LeavesNoFooter) {
  TempDir dir;
  const SchemaRef schema = one_column_schema();
  for (const bool explicit_abort : {true, false}) {
    SCOPED_TRACE(explicit_abort ? "abort" : "destruction");
    const auto path = dir / "aborted.parquet";
    {
      // The inner scope ends the writer's life before the file is examined, which in the second
      // pass is what abandons the write. The 20 batches of 500 rows fill 100 groups of 100, so
      // there is plenty of data before that point.
      ParquetWriter writer = ParquetWriter::open(path, schema, 100, 1).value();
      for (uint64_t first = 0; first < 10'000; first += 500) {
        ASSERT_TRUE(writer.write(counting_batch(schema, first, 500)));
      }
      if (explicit_abort) {
        writer.abort();
        EXPECT_FALSE(writer.write(counting_batch(schema, 0, 1)));
      }
    }
    // Abandoning a write leaves the file in place; removing it is up to the caller.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(read_parquet_footer(path));
  }
}

TEST(ParquetWriterNumbers, EveryValueComesBackBitForBit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<int64_t> ints = {INT64_MIN, -1, 0, INT64_MAX, 42};
  const std::vector<uint64_t> uints = {0, 1, uint64_t{1} << 63, UINT64_MAX, 7};
  const std::vector<double> reals = {std::numeric_limits<double>::quiet_NaN(), -0.0, -kInf,
                                     std::numeric_limits<double>::denorm_min(), kInf};
  // Random values beside the extremes, over two row groups.
  std::mt19937_64 random(11);
  std::vector<int64_t> more_ints;
  std::vector<uint64_t> more_uints;
  std::vector<double> more_reals;
  // The same draw supplies all three columns, reinterpreted or multiplied with wraparound. As
  // arbitrary bit patterns, the doubles include NaNs with varied payloads, which a conversion
  // through a numeric value might change.
  for (int i = 0; i < 70'000; ++i) {
    const uint64_t bits = random();
    more_ints.push_back(static_cast<int64_t>(bits));
    more_uints.push_back(bits * 3);
    more_reals.push_back(std::bit_cast<double>(bits));
  }

  TempDir dir;
  const SchemaRef schema = three_columns();
  ParquetWriter writer = ParquetWriter::open(dir / "n.parquet", schema, 65'536, 1).value();
  ASSERT_TRUE(writer.write(batch_of(schema, ints, uints, reals)));
  ASSERT_TRUE(writer.write(batch_of(schema, {}, {}, {})));  // writes nothing
  ASSERT_TRUE(writer.write(batch_of(schema, more_ints, more_uints, more_reals)));
  ASSERT_TRUE(writer.write(batch_of(schema, {5}, {5}, {0.5})));
  ASSERT_TRUE(writer.close());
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
  // The batches of 5, 0, 70,000 and 1 rows make 70,006 in total. The first group takes 65,536 of
  // them, starting with the five extremes, and 4,470 remain for the second.
  EXPECT_EQ(info.row_group_rows, (std::vector<uint64_t>{65'536, 4'470}));
}

// The minimum and maximum let DuckDB skip row groups: they must follow each column's order,
// unsigned for UInt64, or rows would go missing from filtered queries.
TEST(ParquetWriterNumbers, FilteredQueriesFindEveryRowThroughTheStatistics) {
  TempDir dir;
  const SchemaRef schema = three_columns();
  // A maximum of 2 rows puts each two-row batch into a group of its own, giving DuckDB two groups
  // with separate ranges to choose from.
  ParquetWriter writer = ParquetWriter::open(dir / "n.parquet", schema, 2, 1).value();
  ASSERT_TRUE(writer.write(batch_of(schema, {-5, -3}, {1, 2}, {0.0, 1.0})));
  ASSERT_TRUE(writer.write(batch_of(schema, {-2, 9}, {UINT64_MAX, 3}, {2.0, 3.0})));
  ASSERT_TRUE(writer.close());
  // Rows are identified by their signed value even when the filter is on the unsigned column. The
  // filter above 2^63 finds UINT64_MAX, stored beside -2, only if that group's maximum was
  // computed as unsigned.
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

// A batch that does not fit the schema (a null in a required column) closes the writer; a
// write that is no longer wanted stops before the next page and leaves no footer.
TEST(ParquetWriterFailure, ANullInARequiredColumnOrAStopClosesTheWriter) {
  TempDir dir;
  const SchemaRef schema = three_columns();
  ParquetWriter wrong = ParquetWriter::open(dir / "w.parquet", schema, 10, 1).value();
  // Names and types equal those of the writer's schema; only the nullable flag differs, so the
  // batch can carry a null that the writer's required column has no room for.
  const auto nullable = std::make_shared<const Schema>(Schema{{{"signed", DataType::Int64, true},
                                                               {"unsigned", DataType::UInt64, true},
                                                               {"real", DataType::Float64, true}}});
  const RecordBatch with_null =
      RecordBatch::make(nullable, {make_column(DataType::Int64, {Cell()}),
                                   make_column(DataType::UInt64, {uint64_t{1}}),
                                   make_column(DataType::Float64, {1.0})})
          .value();
  EXPECT_FALSE(wrong.write(with_null));
  EXPECT_FALSE(wrong.close());

  int asked = 0;
  ParquetWriter stopped = ParquetWriter::open(dir / "s.parquet", schema, 10, 1).value();
  const Status status =
      stopped.write(batch_of(schema, {1}, {1}, {1.0}), [&] { return ++asked < 2; });
  ASSERT_FALSE(status);
  // The back of the chain is the innermost error, so the check holds whatever context the writer
  // puts in front of it.
  EXPECT_EQ(status.error().chain().back(), stopped_error().to_string());
  EXPECT_EQ(asked, 2);  // asked before each page, stopped before the second column's
  EXPECT_FALSE(stopped.close());
  EXPECT_FALSE(read_parquet_footer(dir / "s.parquet"));  // no footer
}

}  // namespace
}  // namespace morrowtide
