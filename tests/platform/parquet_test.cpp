/*
 * Checks how column names are adapted for the file and how a footer is read back, using files that
 * ParquetWriter has just written. The name test compares parquet_column_names with a table, then
 * writes one column per name and confirms that the file's schema and values follow the same order.
 * The footer test covers an empty file, a missing one, names with glob characters and a file that
 * is not Parquet.
 */
#include "platform/parquet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/parquet_fixture.h"
#include "platform/parquet_writer.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::Cell;
using testing::counting_batch;
using testing::make_column;
using testing::one_column_schema;
using testing::read_rows;
using testing::TempDir;

TEST(ParquetColumnNames, RenameOnlyWhatDuckDbRefuses) {
  struct Case {
    std::string name;
    std::string written;
  };
  // A clash is settled by the first free suffix, ignoring ASCII case and counting names from
  // anywhere in the list. "A" clashes with "a", and "A_1" with the later "a_1", so it becomes
  // "A_2"; the last "a" then finds 1 and 2 taken and gets "a_3". An empty name, or one with a NUL,
  // falls back to "column" and its zero-based index.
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
    // Column i holds the single value i, so a column stored under another's name is noticed when
    // the file is read.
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

TEST(ParquetFooter, ReadsTheFileOrSaysWhyNot) {
  TempDir dir;
  const SchemaRef schema = std::make_shared<const Schema>(Schema{{
      {"row_index", DataType::UInt64, false},
      {"primary_x_ms", DataType::Int64, false},
      {"label", DataType::Utf8, true},
  }});
  // Closing without a write still gives a complete file: the schema is there, with no row groups
  // and 0 rows.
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
  // The row counts 7, 5 and 3 tell which file was read. As a pattern, a[1].parquet matches
  // a1.parquet and not itself, so a glob lookup would report 7 rows instead of 5, and a*.parquet
  // would match all three files.
  for (auto [name, rows] :
       {std::pair{"a1.parquet", 7}, std::pair{"a[1].parquet", 5}, std::pair{"a*.parquet", 3}}) {
    ParquetWriter writer = ParquetWriter::open(dir / name, one, 10, 1).value();
    ASSERT_TRUE(writer.write(counting_batch(one, 0, static_cast<size_t>(rows))));
    ASSERT_TRUE(writer.close());
  }
  EXPECT_EQ(read_parquet_footer(dir / "a[1].parquet").value().total_rows, 5u);
  EXPECT_EQ(read_parquet_footer(dir / "a*.parquet").value().total_rows, 3u);

  // Plain text has no Parquet footer. The error must name the file, but its remaining wording is
  // left open.
  testing::write_file(dir / "text.parquet", "row_index,primary_x_ms\n1,2\n");
  Result<ParquetFileInfo> text = read_parquet_footer(dir / "text.parquet");
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().to_string().find("text.parquet"), std::string::npos)
      << text.error().to_string();
}

}  // namespace
}  // namespace morrowtide
