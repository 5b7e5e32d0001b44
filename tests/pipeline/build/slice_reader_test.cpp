/*
 * Writes small CSV files, reads them through open_csv_reader and read_csv_batch, and checks the
 * typed batches, the byte count and the error texts. read_all joins both calls into a Slice, so a
 * failure to open and a failure in mid-file reach the tests the same way. Column types come from
 * the schema that the test passes in. The byte counter also belongs to the test and can be passed
 * to several reads, which add to the same total.
 */
#include "pipeline/build/slice_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;
using testing::write_file;

SchemaRef schema_of(std::vector<Field> fields) {
  return std::make_shared<Schema>(Schema{std::move(fields)});
}

// The count is held through a shared pointer, so a test keeps its own handle and can read the
// total after the reader inside read_all is gone.
ByteCounter new_counter() {
  return std::make_shared<std::atomic<uint64_t>>(0);
}

// Batches read before a failure stay in batches, so error alone tells whether the read succeeded.
struct Slice {
  std::vector<RecordBatch> batches;
  std::optional<Error> error;
};

Slice read_all(const std::filesystem::path& path, const SchemaRef& schema, uint64_t batch_rows,
               const ByteCounter& counter) {
  Slice slice;
  Result<SliceReader> reader = open_csv_reader(path, schema, batch_rows, counter);
  if (!reader) {
    slice.error = reader.error();
    return slice;
  }
  for (;;) {
    // The result has three states: an error, an empty optional at the end of input, or a batch.
    Result<std::optional<RecordBatch>> batch = read_csv_batch(*reader);
    if (!batch) {
      slice.error = batch.error();
      return slice;
    }
    if (!*batch) return slice;
    slice.batches.push_back(std::move(**batch));
  }
}

// The header ends in \r\n, the first record in \n and the second in a lone \r, and each of these
// counts as a line end.
TEST(SliceReader, ParsesTypedCellsWithEmptyFieldsAsNull) {
  TempDir tmp;
  const auto path = tmp / "a.csv";
  // The header is skipped unread even though its names differ from the schema's; a quoted
  // field holds a comma, a line break and a doubled quote; the last record has no line end.
  const std::string text =
      "whatever,header\r\n"
      "1,2.5,true,2024-01-02,\"a,\nb\"\"c\",\n"
      ",,,,,\r"
      "-7,1e3,FALSE,1970-01-01,plain,";
  write_file(path, text);
  const SchemaRef schema = schema_of({{"i", DataType::Int64},
                                      {"f", DataType::Float64},
                                      {"b", DataType::Boolean},
                                      {"d", DataType::Date32},
                                      {"t", DataType::Utf8},
                                      {"n", DataType::Null}});
  const ByteCounter counter = new_counter();
  // Three records with two rows per batch give batches of 2 and 1.
  Slice slice = read_all(path, schema, 2, counter);
  ASSERT_FALSE(slice.error) << slice.error->to_string();
  ASSERT_EQ(slice.batches.size(), 2u);
  EXPECT_EQ(slice.batches[0].num_rows(), 2u);
  EXPECT_EQ(slice.batches[1].num_rows(), 1u);
  // The count covers the header and the line ends as well as the cells.
  EXPECT_EQ(counter->load(), text.size());

  const RecordBatch& first = slice.batches[0];
  EXPECT_EQ(first.column(0).values<int64_t>()[0], 1);
  EXPECT_EQ(first.column(1).values<double>()[0], 2.5);
  EXPECT_TRUE(first.column(2).boolean(0));
  // Date32 counts days from 1970-01-01, and 2024-01-02 is day 19724.
  EXPECT_EQ(first.column(3).values<int32_t>()[0], 19724);
  EXPECT_EQ(first.column(4).text(0), "a,\nb\"c");
  for (size_t c = 0; c < 6; ++c) {
    // Column 5 has type Null and is null in both rows, so the check for a value stops at column 4.
    EXPECT_FALSE(c < 5 && first.column(c).is_null(0)) << c;
    EXPECT_TRUE(first.column(c).is_null(1)) << c;
  }
  EXPECT_EQ(first.column(0).values<int64_t>()[1], 0);  // null cells store zero
  EXPECT_EQ(first.column(1).values<double>()[1], 0.0);
  EXPECT_EQ(slice.batches[1].column(0).values<int64_t>()[0], -7);
  EXPECT_EQ(slice.batches[1].column(4).text(0), "plain");
}

TEST(SliceReader, SplitsIntoFullBatchesAndCountsEveryByte) {
  TempDir tmp;
  const SchemaRef schema = schema_of({{"x", DataType::Int64}});
  std::string text = "x\n";
  // One record more than a batch holds, so the second batch has the single value 65536.
  for (int i = 0; i < 65537; ++i) text += std::to_string(i) + "\n";
  write_file(tmp / "big.csv", text);
  write_file(tmp / "header_only.csv", "x\n");
  const ByteCounter counter = new_counter();

  Slice big = read_all(tmp / "big.csv", schema, 65536, counter);
  ASSERT_FALSE(big.error);
  ASSERT_EQ(big.batches.size(), 2u);
  EXPECT_EQ(big.batches[0].num_rows(), 65536u);
  EXPECT_EQ(big.batches[1].num_rows(), 1u);
  EXPECT_EQ(big.batches[1].column(0).values<int64_t>()[0], 65536);

  Slice empty = read_all(tmp / "header_only.csv", schema, 65536, counter);
  // A file with only a header is a success with no batches, not with one empty batch.
  ASSERT_FALSE(empty.error);
  EXPECT_TRUE(empty.batches.empty());
  EXPECT_EQ(counter->load(), text.size() + 2);  // shared across slices, never reset
}

TEST(SliceReader, FailsWithTheReadersError) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Field> fields;
    std::string error;
  };
  const Case cases[] = {
      {"wrong field count",
       "a,b\n1,2\n3\n",
       {{"a", DataType::Int64}, {"b", DataType::Int64}},
       "Csv error: Encountered unequal lengths between records on CSV file. Expected 2 "
       "records, found 1 records at line 3"},
      {"value of another type",
       "a\n1\n2.5\n",
       {{"a", DataType::Int64}},
       "Csv error: cannot parse \"2.5\" as Int64 in column \"a\" at line 3"},
      {"value in a column without a type",
       "a,empty\n1,\n2,late\n",
       {{"a", DataType::Int64}, {"empty", DataType::Null}},
       "Csv error: column \"empty\" holds a value at line 3, but no value was seen in it when "
       "the source was inspected (type Null)"},
  };
  for (const Case& c : cases) {
    write_file(tmp / "bad.csv", c.text);
    Slice slice = read_all(tmp / "bad.csv", schema_of(c.fields), 65536, new_counter());
    ASSERT_TRUE(slice.error) << c.name;
    EXPECT_EQ(slice.error->to_string(), c.error) << c.name;
  }

  Slice missing =
      read_all(tmp / "missing.csv", schema_of({{"a", DataType::Int64}}), 10, new_counter());
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->to_string(), "open CSV " + (tmp / "missing.csv").string() +
                                            ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morrowtide
