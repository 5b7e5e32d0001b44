#include "platform/parquet.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

#include "platform/duckdb.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;

// One cell of a test column: null, or a value of the column's kind.
using Cell = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

ColumnRef make_column(DataType type, const std::vector<Cell>& cells) {
  auto column = std::make_shared<Column>(type);
  for (const Cell& cell : cells) {
    if (std::holds_alternative<std::monostate>(cell)) column->append_null();
    if (const bool* v = std::get_if<bool>(&cell)) column->append_bool(*v);
    if (const int64_t* v = std::get_if<int64_t>(&cell)) column->append_int(*v);
    if (const uint64_t* v = std::get_if<uint64_t>(&cell)) column->append_uint(*v);
    if (const double* v = std::get_if<double>(&cell)) column->append_double(*v);
    if (const std::string* v = std::get_if<std::string>(&cell)) column->append_text(*v);
  }
  return column;
}

// A one-column UInt64 batch holding first, first + 1, ..., first + rows - 1.
RecordBatch counting_batch(const SchemaRef& schema, uint64_t first, size_t rows) {
  auto column = std::make_shared<Column>(DataType::UInt64);
  column->reserve(rows);
  for (size_t i = 0; i < rows; ++i) column->append_uint(first + i);
  return RecordBatch::make(schema, {column}).value();
}

SchemaRef one_column_schema(DataType type = DataType::UInt64) {
  return std::make_shared<const Schema>(Schema{{{"v", type, true}}});
}

// The threads of this process, so a test can tell that a writer left none running.
// Counts this process's threads. The first call starts and joins one thread, so that a thread
// a runtime starts beside the first one (ThreadSanitizer's background thread) is already there
// when counts are compared.
size_t thread_count() {
  static const bool warmed_up = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed_up;
  size_t count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

// Everything read_parquet returns for the file, as record batches.
std::vector<RecordBatch> read_rows(const std::filesystem::path& path, std::string_view select) {
  DuckDatabase database = DuckDatabase::open_in_memory().value();
  DuckConnection connection = DuckConnection::connect(database).value();
  const std::string sql = fmt::format("SELECT {} FROM read_parquet(?)", select);
  DuckResult result = connection.query(sql, {std::string_view(path.native())}).value();
  return result.fetch_record_batches().value();
}

TEST(ParquetWriterRoundTrip, EveryTypeComesBackWithItsNulls) {
  struct Case {
    DataType type;
    std::vector<Cell> cells;  // three cells, the middle one null
    std::string read_as;      // the type read_parquet gives the column
    std::string first, last;  // the outer cells as DuckDB prints them
  };
  const Cell null;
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
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].num_rows(), 3u);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(type_name(cases[i].type));
    EXPECT_EQ(info.schema->field(i).name, schema.field(i).name);
    EXPECT_EQ(type_name(info.schema->field(i).type), cases[i].read_as);
    const Column& text = read[0].column(i);
    EXPECT_FALSE(text.is_null(0));
    EXPECT_TRUE(text.is_null(1));
    EXPECT_FALSE(text.is_null(2));
    EXPECT_EQ(text.text(0), cases[i].first);
    EXPECT_EQ(text.text(2), cases[i].last);
  }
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
    const auto path = dir / "groups.parquet";
    ParquetWriter writer = ParquetWriter::open(path, schema, c.max_rows, 1).value();
    for (uint64_t first = 0; first < c.rows; first += c.batch_rows) {
      const size_t rows = static_cast<size_t>(std::min<uint64_t>(c.batch_rows, c.rows - first));
      ASSERT_TRUE(writer.write(counting_batch(schema, first, rows)));
    }
    ASSERT_TRUE(writer.close());
    const ParquetFileInfo info = read_parquet_footer(path).value();
    EXPECT_EQ(info.row_group_rows, c.groups);
    EXPECT_EQ(info.total_rows, c.rows);
    // Rows in order: row i holds i.
    uint64_t expected = 0;
    size_t out_of_order = 0;
    for (const RecordBatch& batch : read_rows(path, "v")) {
      for (uint64_t v : batch.column(0).values<uint64_t>()) out_of_order += v != expected++;
    }
    EXPECT_EQ(expected, c.rows);
    EXPECT_EQ(out_of_order, 0u);
  }
}

TEST(ParquetColumnNames, RenameOnlyWhatDuckDbRefuses) {
  struct Case {
    std::string name;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"row_index", "row_index"},
      {"primary_x_ms", "primary_x_ms"},
      {"", "column2_1"},  // "column2" is a name of the source below
      {"a", "a"},
      {"A", "A_2"},  // "a_1" is a name of the source below
      {"ROW_INDEX", "ROW_INDEX_1"},
      {"x\"y", "x\"y"},
      {"it's); DROP TABLE t; --", "it's); DROP TABLE t; --"},
      {"column2", "column2"},
      {"a_1", "a_1"},
      {"\u00c4", "\u00c4"},  // DuckDB folds only A to Z
      {"\u00e4", "\u00e4"},
      {" ", " "},
      {std::string("with\0nul", 8), "column13"},
      {"a", "a_3"},
  };
  Schema schema;
  std::vector<ColumnRef> columns;
  for (size_t i = 0; i < cases.size(); ++i) {
    schema.fields.push_back({cases[i].name, DataType::UInt64, true});
    columns.push_back(make_column(DataType::UInt64, {uint64_t{i}}));
  }
  std::vector<std::string> written;
  for (const Case& c : cases) written.push_back(c.written);
  EXPECT_EQ(parquet_column_names(schema), written);

  // The file holds every column, under those names, each with its own values.
  TempDir dir;
  const auto path = dir / "names.parquet";
  auto shared = std::make_shared<const Schema>(schema);
  ParquetWriter writer = ParquetWriter::open(path, shared, 10, 1).value();
  EXPECT_EQ(writer.column_names(), written);
  ASSERT_TRUE(writer.write(RecordBatch::make(shared, columns).value()));
  ASSERT_TRUE(writer.close());
  const ParquetFileInfo info = read_parquet_footer(path).value();
  ASSERT_EQ(info.schema->size(), cases.size());
  const std::vector<RecordBatch> out = read_rows(path, "*");
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(info.schema->field(i).name, written[i]);
    EXPECT_EQ(out.at(0).column(i).values<uint64_t>()[0], i) << written[i];
  }
}

// A path holding quotes and SQL is written exactly there, and nowhere else.
TEST(ParquetWriterPath, HostileTextIsOnlyAPath) {
  TempDir dir;
  const std::string name = "it's \"x\"'); COPY (SELECT 1) TO 'evil.parquet' (FORMAT parquet); --";
  const auto path = dir / name;
  const SchemaRef schema = one_column_schema();
  ParquetWriter writer = ParquetWriter::open(path, schema, 10, 1).value();
  ASSERT_TRUE(writer.write(counting_batch(schema, 0, 5)));
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(testing::dir_names(dir.path()), std::vector<std::string>{name});
  EXPECT_EQ(read_parquet_footer(path).value().total_rows, 5u);
}

// The file open() creates is the one that is written, not a temporary file renamed over it.
TEST(ParquetWriterPath, WritesTheFileInPlace) {
  TempDir dir;
  const auto path = dir / "base.parquet";
  testing::write_file(path, "old content");
  const SchemaRef schema = one_column_schema();
  ParquetWriter writer = ParquetWriter::open(path, schema, 10, 1).value();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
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
    std::string error_start;
  };
  TempDir dir;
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
      {"compression level DuckDB refuses", dir / "f.parquet", one_column_schema(), 10, 99,
       (dir / "f.parquet").string() + ": Binder Error"},
  };
  const size_t threads = thread_count();
  for (const Case& c : cases) {
    Result<ParquetWriter> writer = ParquetWriter::open(c.path, c.schema, c.max_rows, c.level);
    ASSERT_FALSE(writer) << c.what;
    EXPECT_TRUE(writer.error().to_string().starts_with(c.error_start))
        << c.what << ": " << writer.error().to_string();
    EXPECT_EQ(thread_count(), threads) << c.what;
  }
}

// A write that fails in DuckDB (here the device is full) returns DuckDB's message under the
// file's path, every writer thread has ended by then, and the writer stays closed.
TEST(ParquetWriterFailure, DuckDbErrorComesBackAndNoThreadIsLeft) {
  const size_t threads = thread_count();
  const SchemaRef schema = one_column_schema();
  ParquetWriter writer = ParquetWriter::open("/dev/full", schema, 1000, 1).value();
  Status status;
  for (uint64_t first = 0; status && first < 1'000'000; first += 1000) {
    status = writer.write(counting_batch(schema, first, 1000));
  }
  if (status) status = writer.close();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain().front(), "/dev/full");
  EXPECT_NE(status.error().to_string().find("No space left on device"), std::string::npos)
      << status.error().to_string();
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(writer.write(counting_batch(schema, 0, 1)).error().to_string(),
            "the Parquet writer is closed");
  EXPECT_FALSE(writer.close());
}

TEST(ParquetWriterFailure, BatchOfAnotherSchemaClosesTheWriter) {
  TempDir dir;
  const size_t threads = thread_count();
  ParquetWriter writer =
      ParquetWriter::open(dir / "f.parquet", one_column_schema(DataType::Int64), 10, 1).value();
  const SchemaRef other = one_column_schema();
  const Status status = writer.write(counting_batch(other, 0, 3));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "record batch does not match the Parquet writer's schema");
  EXPECT_EQ(thread_count(), threads);
  EXPECT_FALSE(writer.close());
}

// A writer that is aborted or dropped before close leaves a file without a footer, even
// after whole row groups reached the file, and no thread behind.
TEST(ParquetWriterAbort, LeavesNoFooterAndNoThread) {
  TempDir dir;
  const SchemaRef schema = one_column_schema();
  for (const bool explicit_abort : {true, false}) {
    SCOPED_TRACE(explicit_abort ? "abort" : "destruction");
    const size_t threads = thread_count();
    const auto path = dir / "aborted.parquet";
    {
      ParquetWriter writer = ParquetWriter::open(path, schema, 100, 1).value();
      for (uint64_t first = 0; first < 10'000; first += 500) {
        ASSERT_TRUE(writer.write(counting_batch(schema, first, 500)));
      }
      if (explicit_abort) {
        writer.abort();
        EXPECT_EQ(thread_count(), threads);
        EXPECT_FALSE(writer.write(counting_batch(schema, 0, 1)));
      }
    }
    EXPECT_EQ(thread_count(), threads);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(read_parquet_footer(path));
  }
}

// A full row group is encoded and on disk once wait_written returns, before close.
TEST(ParquetWriterWaitWritten, FullRowGroupsAreInTheFileAfterTheWait) {
  TempDir dir;
  const SchemaRef schema = one_column_schema();
  const auto path = dir / "waited.parquet";
  ParquetWriter writer = ParquetWriter::open(path, schema, 50'000, 1).value();
  for (uint64_t first = 0; first < 100'000; first += 25'000) {
    ASSERT_TRUE(writer.write(counting_batch(schema, first * 7919, 25'000)));
  }
  ASSERT_TRUE(writer.wait_written());
  EXPECT_GT(std::filesystem::file_size(path), 100'000u);
  ASSERT_TRUE(writer.close());
  EXPECT_FALSE(writer.wait_written());
}

TEST(ParquetFooter, ReadsTheFileOrSaysWhyNot) {
  TempDir dir;
  const SchemaRef schema = std::make_shared<const Schema>(Schema{{
      {"row_index", DataType::UInt64, false},
      {"primary_x_ms", DataType::Int64, false},
      {"label", DataType::Utf8, true},
  }});
  ParquetWriter empty = ParquetWriter::open(dir / "empty.parquet", schema, 10, 1).value();
  ASSERT_TRUE(empty.close());
  const ParquetFileInfo info = read_parquet_footer(dir / "empty.parquet").value();
  ASSERT_EQ(info.schema->size(), 3u);
  EXPECT_EQ(info.schema->field(2).name, "label");
  EXPECT_EQ(info.schema->field(2).type, DataType::Utf8);
  EXPECT_TRUE(info.row_group_rows.empty());
  EXPECT_EQ(info.total_rows, 0u);

  Result<ParquetFileInfo> missing = read_parquet_footer(dir / "missing.parquet");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");

  // DuckDB reads a path with glob characters as a pattern; the footer read must still read
  // the file of exactly that name, not another file the pattern matches.
  const SchemaRef one = one_column_schema();
  for (auto [name, rows] :
       {std::pair{"a1.parquet", 7}, std::pair{"a[1].parquet", 5}, std::pair{"a*.parquet", 3}}) {
    ParquetWriter writer = ParquetWriter::open(dir / name, one, 10, 1).value();
    ASSERT_TRUE(writer.write(counting_batch(one, 0, static_cast<size_t>(rows))));
    ASSERT_TRUE(writer.close());
  }
  EXPECT_EQ(read_parquet_footer(dir / "a[1].parquet").value().total_rows, 5u);
  EXPECT_EQ(read_parquet_footer(dir / "a*.parquet").value().total_rows, 3u);

  testing::write_file(dir / "text.parquet", "row_index,primary_x_ms\n1,2\n");
  Result<ParquetFileInfo> text = read_parquet_footer(dir / "text.parquet");
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().to_string().find("text.parquet"), std::string::npos)
      << text.error().to_string();
}

}  // namespace
}  // namespace morrowtide
