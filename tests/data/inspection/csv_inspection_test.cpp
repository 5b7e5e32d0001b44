/*
 * Runs inspect_csv on files written to a temporary directory and checks the schema, the number of
 * sampled rows and the exact error texts. The kinds of a column's cells settle its type, the row
 * limit ends the sample, and a fault in opening, reading or width comes back as an error with its
 * context. Some messages contain the path of the file, so those expectations are built at run
 * time.
 */
#include "data/inspection/csv_inspection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;
using testing::write_file;

struct ColumnCase {
  std::string name;
  std::vector<std::string> cells;  // as written in the file; shorter columns end in empty cells
  DataType type;
};

// The columns share one file, so each type must come from its own column alone. Integer and float
// cells merge into Float64; the other mixes here, even timestamps of two precisions, become Utf8.
// Empty cells do not count: "bools" has two cells in a three-row file and stays Boolean, and a
// column with nothing but empty cells is Null.
TEST(CsvInspection, InfersEachColumnsTypeFromItsKinds) {
  const std::vector<ColumnCase> columns = {
      {"ints", {"1", "2", "3"}, DataType::Int64},
      {"int and float with a gap", {"1", "2.5", ""}, DataType::Float64},
      {"int and NaN", {"1", "NaN"}, DataType::Float64},
      {"int and bool", {"1", "true"}, DataType::Utf8},
      {"bools", {"TRUE", "false"}, DataType::Boolean},
      {"plus sign", {"+5"}, DataType::Utf8},
      {"leading space", {" 5"}, DataType::Utf8},
      {"quoted thousands", {"\"1,000\""}, DataType::Utf8},
      {"hex", {"0x1F"}, DataType::Utf8},
      {"float forms", {"1e5", ".5", "5."}, DataType::Float64},
      {"int64 extremes", {"9223372036854775807", "-9223372036854775808"}, DataType::Int64},
      {"above int64", {"1", "9223372036854775808"}, DataType::Utf8},
      {"below int64", {"-9223372036854775809"}, DataType::Utf8},
      {"date", {"2024-01-15"}, DataType::Date32},
      {"date and date-time", {"2024-01-15", "2024-01-15 10:20:30"}, DataType::Utf8},
      {"timestamps", {"2024-01-15T10:20:30Z", "2024-01-15 10:20:30.123"}, DataType::Utf8},
      {"date and number", {"2024-01-15", "5"}, DataType::Utf8},
      {"quote at the start of the text", {"\"\"\"5\"\"\""}, DataType::Utf8},
      {"empty", {"", "\"\""}, DataType::Null},
      {"", {"7"}, DataType::Int64},
      {"name, with comma", {"1.5"}, DataType::Float64},
  };
  std::string csv;
  size_t rows = 0;
  for (const ColumnCase& c : columns) {
    // Names are quoted because one contains a comma and one is empty. csv is empty only before the
    // first name, which therefore gets no comma in front.
    csv += (csv.empty() ? "" : ",") + fmt::format("\"{}\"", c.name);
    rows = std::max(rows, c.cells.size());
  }
  for (size_t r = 0; r < rows; ++r) {
    // The line end goes before each row, so the last row closes with the end of the file.
    csv += "\r\n";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) csv += ",";
      if (r < columns[i].cells.size()) csv += columns[i].cells[r];
    }
  }
  TempDir dir;
  write_file(dir / "kinds.csv", csv);

  Result<CsvInspection> inspection = inspect_csv(dir / "kinds.csv", 2048);
  ASSERT_TRUE(inspection.has_value()) << inspection.error().to_string();
  EXPECT_EQ(inspection->sample_rows, rows);
  ASSERT_EQ(inspection->schema->size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const Field& field = inspection->schema->field(i);
    EXPECT_EQ(field.name, columns[i].name);
    EXPECT_EQ(field.type, columns[i].type) << columns[i].name << ": " << type_name(field.type);
    EXPECT_TRUE(field.nullable);
  }
}

TEST(CsvInspection, ReadsNothingAfterTheLimit) {
  // The byte-order mark must not become part of the name "time".
  std::string csv = "\xEF\xBB\xBFtime,late,value\n";
  for (int i = 1; i <= 5000; ++i) {
    // Row 3000 has one field instead of three, so reading that far would fail. Row 2049, the first
    // past the limit, would turn late and value into Utf8.
    if (i == 3000) {
      csv += "broken\n";
    } else if (i == 2049) {
      csv += fmt::format("{},now a value,x\n", i);
    } else {
      csv += fmt::format("{},,{}\n", i, i * 0.5);
    }
  }
  TempDir dir;
  write_file(dir / "long.csv", csv);

  Result<CsvInspection> inspection = inspect_csv(dir / "long.csv", 2048);
  ASSERT_TRUE(inspection.has_value()) << inspection.error().to_string();
  EXPECT_EQ(inspection->sample_rows, 2048u);
  // late is Null because its 2048 sampled cells are empty; value is Float64 from its first cell
  // on, 0.5.
  const Schema expected{{{"time", DataType::Int64, true},
                         {"late", DataType::Null, true},
                         {"value", DataType::Float64, true}}};
  EXPECT_EQ(*inspection->schema, expected);
}

// Without data rows there is nothing to infer from: an empty file gives a schema without columns,
// while a lone header keeps its names with type Null.
TEST(CsvInspection, EmptyFileAndHeaderOnlyAreNoFailure) {
  TempDir dir;
  write_file(dir / "empty.csv", "");
  write_file(dir / "header.csv", "a,b\r\n");

  Result<CsvInspection> empty = inspect_csv(dir / "empty.csv", 2048);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->schema->size(), 0u);
  EXPECT_EQ(empty->sample_rows, 0u);

  Result<CsvInspection> header = inspect_csv(dir / "header.csv", 2048);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(*header->schema, (Schema{{{"a", DataType::Null, true}, {"b", DataType::Null, true}}}));
  EXPECT_EQ(header->sample_rows, 0u);
}

TEST(CsvInspection, FailuresCarryTheirContext) {
  TempDir dir;
  write_file(dir / "short.csv", "a,b\n1,2\n\n3\n");
  // 0xC3 opens a two-byte UTF-8 sequence, which the line feed after it cannot complete.
  write_file(dir / "utf8.csv", "a\n\xC3\n");
  write_file(dir / "open.csv", "a\n\"1\n");
  // missing.csv is not created, so its error comes from the open and names the path; the other
  // errors name the inference step instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"short.csv",
       "infer CSV schema: Csv error: Encountered unequal lengths between records on CSV file. "
       "Expected 2 records, found 1 records at line 4"},
      {"utf8.csv",
       "infer CSV schema: Csv error: Encountered UTF-8 error while reading CSV file: invalid "
       "utf-8: invalid UTF-8 in field 0 near byte index 0 at line 2"},
      {"open.csv",
       "infer CSV schema: Csv error: Error reading CSV file: quoted field is not closed at end "
       "of file at line 2"},
      {"missing.csv", fmt::format("open CSV {}: No such file or directory (os error 2)",
                                  (dir / "missing.csv").string())},
  };
  for (const auto& [file, error] : cases) {
    Result<CsvInspection> inspection = inspect_csv(dir / file, 2048);
    ASSERT_FALSE(inspection.has_value()) << file;
    EXPECT_EQ(inspection.error().to_string(), error);
  }
}

// A source wider than the limit is refused from its header alone, naming its column count
// and the limit; one at the limit is inspected.
TEST(CsvInspection, RefusesMoreColumnsThanTheLimit) {
  TempDir dir;
  for (const size_t columns : {kMaxSourceColumns, kMaxSourceColumns + 1, size_t{20'001}}) {
    std::string header = "t";
    // The names run t, c1, c2 and so on; starting the count at 1 leaves room for t, so the header
    // has exactly the wanted number of fields.
    for (size_t c = 1; c < columns; ++c) header += fmt::format(",c{}", c);
    const std::filesystem::path path = dir / fmt::format("wide-{}.csv", columns);
    write_file(path, header + "\n");
    Result<CsvInspection> inspection = inspect_csv(path, 2048);
    if (columns <= kMaxSourceColumns) {
      ASSERT_TRUE(inspection.has_value()) << inspection.error().to_string();
      EXPECT_EQ(inspection->schema->size(), columns);
      continue;
    }
    ASSERT_FALSE(inspection.has_value()) << columns;
    // The expected text spells out 8192 instead of using kMaxSourceColumns, so a change of the
    // limit must be repeated here.
    EXPECT_EQ(inspection.error().to_string(),
              fmt::format("CSV {} has {} columns, more than the 8192 a source may have",
                          path.string(), columns));
  }
}

// A named pipe, a directory or a device given as a slice is refused at once: opening a pipe
// without a writer would otherwise hold the I/O worker until one appears, and /dev/zero
// never ends.
TEST(CsvInspection, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    std::string kind;
  } cases[] = {{fifo, "a named pipe (FIFO)"},
               {dir.path(), "a directory"},
               {"/dev/zero", "a character device"}};
  for (const auto& c : cases) {
    // A thread of its own lets a blocked open show up as a timeout. The launch policy matters: a
    // deferred call would not start before get().
    std::future<Result<CsvInspection>> inspected =
        std::async(std::launch::async, [&] { return inspect_csv(c.path, 2048); });
    if (inspected.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": the open blocks";
      // get() below waits for the call to finish, so a reader stuck on the pipe must be released
      // first; closing the write end then gives it the end of the file.
      const int writer = ::open(c.path.c_str(), O_WRONLY);  // lets the blocked open return
      if (writer >= 0) ::close(writer);
    }
    Result<CsvInspection> result = inspected.get();
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().to_string(),
              fmt::format("open CSV {}: it is {}, not a regular file", c.path.string(), c.kind));
  }
}

}  // namespace
}  // namespace morrowtide
