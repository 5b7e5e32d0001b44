/*
 * Feeds CsvTokenizer from byte sources in memory and compares the records, line numbers and error
 * texts it produces. One source cuts a given text into pieces and can fail partway; the other
 * generates a long input without storing it. The tokenizer owns its source, so tests that measure
 * how far reading went pass in a counter that lives in the test. Tests that need the whole result
 * go through tokenize, which calls next() until a null record or an error; others call next()
 * themselves to look at single steps.
 */
#include "data/inspection/csv_tokenizer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace morrowtide {
namespace {

// Hands out the bytes in pieces of at most `chunk` bytes per read, so that records cross
// buffer refills at every position; can fail once `fail_after` bytes are handed out.
class MemorySource final : public CsvByteSource {
 public:
  // If delivered is given it must outlive the source, because read() writes the running byte count
  // through it.
  MemorySource(std::string bytes, size_t chunk, size_t fail_after = std::string::npos,
               size_t* delivered = nullptr)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_after_(fail_after), delivered_(delivered) {}

  Result<size_t> read(std::span<char> buffer) override {
    EXPECT_LE(buffer.size(), CsvTokenizer::kReadSize);
    // The check comes before the copy, so a read that starts below fail_after is handed out whole
    // even if it ends beyond it.
    if (pos_ >= fail_after_) return fail(Error::os(EIO));
    // Once bytes_ is used up this is 0, which tells the tokenizer that the input has ended.
    const size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    if (delivered_ != nullptr) *delivered_ = pos_;
    return n;
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t fail_after_;
  size_t* delivered_;
  size_t pos_ = 0;
};

struct Row {
  // Line on which the record starts, counted from 1.
  uint64_t line;
  std::vector<std::string> fields;
  friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show rows in failure
// messages, so it must stay in the namespace of Row.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "line " << row.line << ": [";
  for (const std::string& f : row.fields) *out << "<" << f << ">";
  *out << "]";
}

// Every record of `csv`, or the error text of the first failure.
Result<std::vector<Row>> tokenize(std::string csv, size_t chunk,
                                  std::optional<size_t> field_count = std::nullopt) {
  CsvTokenizer tokenizer(std::make_unique<MemorySource>(std::move(csv), chunk), field_count);
  std::vector<Row> rows;
  for (;;) {
    Result<const CsvRecord*> record = tokenizer.next();
    if (!record) return fail(std::move(record).error());
    // A null record means the end of the input and not a failure, so it has to be caught before
    // the record is dereferenced below.
    if (*record == nullptr) return rows;
    Row row{(*record)->line(), {}};
    // The fields are copied into strings before next() runs again, so the collected rows do not
    // depend on how long the tokenizer keeps a record.
    for (size_t i = 0; i < (*record)->size(); ++i) row.fields.emplace_back((**record)[i]);
    rows.push_back(std::move(row));
  }
}

// One-byte reads put a refill between CR and LF, between doubled quotes and inside UTF-8
// sequences; the last size lets a read fill the whole buffer it is offered.
constexpr size_t kChunks[] = {1, 2, 7, CsvTokenizer::kReadSize};

struct RecordCase {
  const char* name;
  std::string csv;
  std::vector<Row> rows;
};

TEST(CsvTokenizer, SplitsRecordsAndFieldsWhereverReadsEnd) {
  const std::vector<RecordCase> cases = {
      {"plain", "a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"line ends CR LF, CR and LF, last without one",
       "a,b\r\n1,2\r3,4\n5,6",
       {{1, {"a", "b"}}, {2, {"1", "2"}}, {3, {"3", "4"}}, {4, {"5", "6"}}}},
      {"blank lines skipped but counted", "\n\na\n\n\r\n\rb\r\n\r\n", {{3, {"a"}}, {7, {"b"}}}},
      {"LF then CR is two line ends", "a\n\rb\n", {{1, {"a"}}, {3, {"b"}}}},
      {"quoted delimiters, doubled quotes and line ends",
       "h\n\"x,\"\"y\"\"\r\nz\"\n\"\"\"q\"\"\"\n\"1\r2\n3\"\nlast\n",
       {{1, {"h"}}, {2, {"x,\"y\"\r\nz"}}, {4, {"\"q\""}}, {5, {"1\r2\n3"}}, {8, {"last"}}}},
      {"bytes after a closing quote join the field, inner quotes are text",
       "h,i\n\"ab\"c\"d,e\"f\na\"b,\"\"\n",
       {{1, {"h", "i"}}, {2, {"abc\"d", "e\"f"}}, {3, {"a\"b", ""}}}},
      {"empty fields and spaces kept",
       ",\n , \n\"\",\n1,",
       {{1, {"", ""}}, {2, {" ", " "}}, {3, {"", ""}}, {4, {"1", ""}}}},
      {"byte-order mark skipped only at the start",
       "\xEF\xBB\xBFname\n\xEF\xBB\xBFv\n",
       {{1, {"name"}}, {2, {"\xEF\xBB\xBFv"}}}},
      {"quoted field closed at the end of input", "h\n\"x\"", {{1, {"h"}}, {2, {"x"}}}},
      {"valid UTF-8 passes",
       "\xC3\xA9t\xC3\xA9\n\"\xE2\x82\xAC\"\n",
       {{1, {"\xC3\xA9t\xC3\xA9"}}, {2, {"\xE2\x82\xAC"}}}},
      {"empty input", "", {}},
      {"only a byte-order mark and blank lines", "\xEF\xBB\xBF\r\n\n", {}},
  };
  for (const RecordCase& c : cases) {
    for (const size_t chunk : kChunks) {
      SCOPED_TRACE(fmt::format("{} (reads of {} bytes)", c.name, chunk));
      Result<std::vector<Row>> rows = tokenize(c.csv, chunk);
      ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
      EXPECT_EQ(*rows, c.rows);
    }
  }
}

struct ErrorCase {
  const char* name;
  std::string csv;
  std::string error;
};

// The expected texts fix which fault is reported and how it is located. The field count is checked
// before the encoding, and the line is the one where the record starts. In the unequal-lengths
// text, the numbers of "records" are numbers of fields. The byte index refers to the field after
// unquoting: one quote of 1 byte and a euro sign of 3 bytes put the broken sequence at index 4.
TEST(CsvTokenizer, FailsWithTheTextAndLineOfTheFault) {
  const std::string unequal =
      "Csv error: Encountered unequal lengths between records on CSV file. ";
  const std::string utf8 =
      "Csv error: Encountered UTF-8 error while reading CSV file: invalid utf-8: invalid UTF-8 "
      "in field ";
  const std::string open_quote =
      "Csv error: Error reading CSV file: quoted field is not closed at end of file at line ";
  const std::vector<ErrorCase> cases = {
      {"one field more", "a,b\n1,2,3\n", unequal + "Expected 2 records, found 3 records at line 2"},
      {"one field less after blank lines", "a,b\n1,2\n\n\n1\n",
       unequal + "Expected 2 records, found 1 records at line 5"},
      {"line of a record after a multi-line field", "a,b\n\"x\r\ny\",1\n2\n",
       unequal + "Expected 2 records, found 1 records at line 4"},
      {"invalid byte in a data field", "a,b\n1,x\xFFy\n", utf8 + "1 near byte index 1 at line 2"},
      {"truncated sequence in the header", "ok,\xC3(\n", utf8 + "1 near byte index 0 at line 1"},
      {"index counted in the unquoted text", "a\n\"\"\"\xE2\x82\xAC\xE2\x82\"\n",
       utf8 + "0 near byte index 4 at line 2"},
      {"count checked before UTF-8", "a,b\n\xFF\n",
       unequal + "Expected 2 records, found 1 records at line 2"},
      {"quote left open", "a\n\"xyz\n\n", open_quote + "2"},
      {"quote opened on a later line of the record", "a,b\n1,\"x\r\nmore\n", open_quote + "2"},
      {"quote left open after a doubled quote", "a\nb\n\"x\"\"", open_quote + "3"},
  };
  for (const ErrorCase& c : cases) {
    for (const size_t chunk : kChunks) {
      SCOPED_TRACE(fmt::format("{} (reads of {} bytes)", c.name, chunk));
      Result<std::vector<Row>> rows = tokenize(c.csv, chunk);
      ASSERT_FALSE(rows.has_value());
      EXPECT_EQ(rows.error().to_string(), c.error);
    }
  }
}

TEST(CsvTokenizer, GivenFieldCountReplacesTheHeaders) {
  Result<std::vector<Row>> rows = tokenize("a,b,c\n1,2\n", 5, 2);
  ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
  EXPECT_EQ(rows->size(), 2u);

  rows = tokenize("a,b\n1,2\n", 5, 3);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().to_string(),
            "Csv error: Encountered unequal lengths between records on CSV file. Expected 3 "
            "records, found 2 records at line 2");
}

TEST(CsvTokenizer, PassesOnTheSourcesReadError) {
  // Two reads of 3 bytes deliver "a,b", a line feed and "1,", which completes only the header. The
  // second record needs a third read, and that one fails because 6 bytes are already out.
  CsvTokenizer tokenizer(std::make_unique<MemorySource>("a,b\n1,2\n3,4\n", 3, 6));
  ASSERT_TRUE(tokenizer.next().has_value());
  const Result<const CsvRecord*> record = tokenizer.next();
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().to_string(), "Csv error: Input/output error (os error 5)");
}

// Fields far larger than the buffer, with doubled quotes and line ends spread over them.
TEST(CsvTokenizer, HoldsRecordsLargerThanTheBuffer) {
  std::string big_quoted;
  std::string expected_quoted;
  for (int i = 0; i < 20000; ++i) {
    // Each thousandth step, 20 in all, adds a doubled quote and a CR LF. The doubled quote takes
    // two bytes in the file and one in the expected field.
    big_quoted += i % 1000 == 0 ? "\"\"\r\n" : "ab";
    expected_quoted += i % 1000 == 0 ? "\"\r\n" : "ab";
  }
  const std::string big_plain(100000, 'x');
  const std::string csv = "a,b\n\"" + big_quoted + "\"," + big_plain + "\n1,2\n";
  for (const size_t chunk : {size_t{4093}, CsvTokenizer::kReadSize}) {
    Result<std::vector<Row>> rows = tokenize(csv, chunk);
    ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[1].fields[0], expected_quoted);
    EXPECT_EQ((*rows)[1].fields[1], big_plain);
    EXPECT_EQ((*rows)[2], (Row{23, {"1", "2"}}));
  }
}

// The input is read only when the buffered bytes are used up, so what has been read runs
// ahead of the records handed out by less than one read.
TEST(CsvTokenizer, ReadsOnlyWhenTheBufferedBytesAreUsed) {
  std::string csv = "x,y\n";
  for (int i = 0; i < 10000; ++i) csv += fmt::format("{},{}\n", i, i * 7);
  size_t delivered = 0;
  CsvTokenizer tokenizer(
      std::make_unique<MemorySource>(csv, CsvTokenizer::kReadSize, std::string::npos, &delivered));
  size_t consumed = 0;
  for (;;) {
    Result<const CsvRecord*> record = tokenizer.next();
    ASSERT_TRUE(record.has_value());
    if (*record == nullptr) break;
    // The 2 covers the comma and the line feed. The sum equals the bytes of the record in the file
    // only because no field is quoted.
    consumed += (**record)[0].size() + (**record)[1].size() + 2;
    // The latest read started before the end of this record, or the record would not have needed
    // it, and it brought at most kReadSize bytes. That is why the bound is strict.
    EXPECT_LT(delivered, consumed + CsvTokenizer::kReadSize);
  }
  EXPECT_EQ(delivered, csv.size());
  // The header counts as a record, next to the 10000 data records.
  EXPECT_EQ(tokenizer.records_read(), 10001u);
}

// Hands out `prefix`, then `filler` up to `total` bytes in all, in reads of the full size
// asked for; counts the bytes handed out.
class LongSource final : public CsvByteSource {
 public:
  // delivered also serves as the read position, so the caller must start it at 0 and keep it alive
  // as long as the source.
  LongSource(std::string prefix, char filler, size_t total, size_t& delivered)
      : prefix_(std::move(prefix)), filler_(filler), total_(total), delivered_(delivered) {}

  Result<size_t> read(std::span<char> buffer) override {
    // Falls to 0 once total bytes are out, which ends the input.
    const size_t n = std::min(buffer.size(), total_ - delivered_);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = delivered_ + i;
      buffer[i] = at < prefix_.size() ? prefix_[at] : filler_;
    }
    delivered_ += n;
    return n;
  }

 private:
  std::string prefix_;
  char filler_;
  size_t total_;
  size_t& delivered_;
};

// A record without end (an unclosed quote, input without line ends, a giant header cell)
// fails once it passes the limit, naming the line where it starts, instead of growing the
// buffer with the input; a record just below the limit is read.
TEST(CsvTokenizer, RefusesARecordLongerThanTheLimit) {
  constexpr size_t kLimit = CsvTokenizer::kMaxRecordBytes;
  const struct {
    const char* name;
    std::string prefix;
    char filler;
    uint64_t line;
  } cases[] = {{"unclosed quote", "a,b\n1,2\n\n3,\"", 'x', 4},
               {"no line ends", "a\n", '0', 2},
               {"a long header cell", "", 'h', 1}};
  for (const auto& c : cases) {
    size_t delivered = 0;
    // The input is four times the limit but finite, so a tokenizer that ignored the limit would
    // still come to an end and fail the checks below.
    CsvTokenizer tokenizer(std::make_unique<LongSource>(c.prefix, c.filler, 4 * kLimit, delivered));
    // Complete records before the endless one are read normally; the loop passes over them and
    // stops at the error or at the end of the input.
    Result<const CsvRecord*> record = tokenizer.next();
    while (record && *record != nullptr) record = tokenizer.next();
    ASSERT_FALSE(record.has_value()) << c.name;
    EXPECT_EQ(record.error().to_string(),
              fmt::format("Csv error: Error reading CSV file: record longer than 16 MiB at line {}",
                          c.line))
        << c.name;
    // Reading may exceed the limit only by the bytes of the prefix and by one read, since the
    // length is noticed after a read has arrived.
    EXPECT_LE(delivered, kLimit + c.prefix.size() + CsvTokenizer::kReadSize) << c.name;
  }

  size_t delivered = 0;
  // "a\n", then a last record of kLimit - 1 digits.
  CsvTokenizer tokenizer(std::make_unique<LongSource>("a\n", '7', 1 + kLimit, delivered), 1);
  ASSERT_TRUE(tokenizer.next().has_value());
  Result<const CsvRecord*> record = tokenizer.next();
  ASSERT_TRUE(record.has_value()) << record.error().to_string();
  ASSERT_NE(*record, nullptr);
  // No line end follows the digits, so the end of the input closes this record.
  EXPECT_EQ((**record)[0].size(), kLimit - 1);
}

}  // namespace
}  // namespace morrowtide
