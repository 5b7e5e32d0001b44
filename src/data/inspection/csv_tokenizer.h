#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

// Where the tokenizer's bytes come from. The tokenizer asks for at most
// CsvTokenizer::kReadSize bytes per read.
class CsvByteSource {
 public:
  virtual ~CsvByteSource() = default;
  // Reads up to `buffer.size()` bytes into `buffer`; 0 at the end of the input. A failure
  // carries the system's error text.
  virtual Result<size_t> read(std::span<char> buffer) = 0;
};

// A file opened for reading; closed with the object.
class CsvFileSource final : public CsvByteSource {
 public:
  // Fails with "open CSV {path}" over the system's error.
  static Result<std::unique_ptr<CsvFileSource>> open(const std::filesystem::path& path);
  ~CsvFileSource() override;
  CsvFileSource(const CsvFileSource&) = delete;
  CsvFileSource& operator=(const CsvFileSource&) = delete;

  Result<size_t> read(std::span<char> buffer) override;

 private:
  explicit CsvFileSource(int fd) : fd_(fd) {}
  int fd_;
};

// One record handed out by the tokenizer: its fields as views into the tokenizer's buffer
// (quotes removed, doubled quotes made single) and the line on which it starts. The views
// stay valid until the tokenizer reads the next record.
class CsvRecord {
 public:
  size_t size() const { return size_; }
  std::string_view operator[](size_t i) const {
    return {base_ + fields_[i].begin, fields_[i].length};
  }
  // The line on which the record starts, counted from 1; blank lines are counted.
  uint64_t line() const { return line_; }

 private:
  friend class CsvTokenizer;
  struct Span {
    size_t begin;
    size_t length;
  };
  const char* base_ = nullptr;
  std::vector<Span> fields_;  // the first size_ are this record's
  size_t size_ = 0;
  uint64_t line_ = 0;
};

// Splits CSV bytes into records:
// - fields are separated by ",", a field that starts with a double quote is quoted up to the
//   matching double quote, inside which a doubled double quote stands for one and commas
//   and line ends are text; bytes after the closing quote up to the next delimiter are
//   appended to the field; there is no escape character and no comment line;
// - a record ends at CR, LF or CR LF; blank lines are skipped but counted in line numbers;
// - a UTF-8 byte-order mark at the very start is skipped; nothing is trimmed;
// - the first record is the header; every later record must have `field_count` fields when
//   that is given, else as many as the header; every record must be valid UTF-8.
// Input is read through reads of at most kReadSize bytes, each only when the buffered bytes
// are used up. Every failure is one "Csv error: ..." text naming the line where it applies:
// - "Encountered unequal lengths between records on CSV file. Expected {} records, found {}
//   records at line {}";
// - "Encountered UTF-8 error while reading CSV file: invalid utf-8: invalid UTF-8 in field
//   {} near byte index {} at line {}" (field index from 0, valid prefix length in bytes);
// - "Error reading CSV file: quoted field is not closed at end of file at line {}" (the line
//   of the opening quote);
// - "Error reading CSV file: record longer than 16 MiB at line {}" once a record (its line
//   end not yet found) holds more than kMaxRecordBytes: an unclosed quote, or input without
//   line ends, would otherwise grow the buffer without bound;
// - the source's read error text.
// After an error or the end of the input the tokenizer is not used again.
class CsvTokenizer {
 public:
  static constexpr size_t kReadSize = 8192;
  static constexpr size_t kMaxRecordBytes = size_t{16} << 20;

  explicit CsvTokenizer(std::unique_ptr<CsvByteSource> source,
                        std::optional<size_t> field_count = std::nullopt);

  // The next record (the header first), or nullptr at the end of the input. The record
  // stays valid until the next call.
  Result<const CsvRecord*> next();

  // Records handed out so far, the header included.
  uint64_t records_read() const { return records_; }

 private:
  enum class State : uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterQuoted };

  Result<bool> fill();
  Status start_input();
  Result<bool> skip_blank_lines();
  Result<bool> scan_record();
  void end_field(size_t end);
  size_t split_plain_fields(const char* b, size_t p);
  Status finish_record();
  Error error_at(std::string_view what, uint64_t line) const;

  std::unique_ptr<CsvByteSource> source_;
  std::optional<size_t> field_count_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t pos_ = 0;  // next byte to look at
  size_t end_ = 0;  // end of the buffered bytes
  bool started_ = false;
  bool at_eof_ = false;
  bool skip_lf_ = false;  // a CR ended the last line; an LF right after it belongs to it
  uint64_t line_ = 1;     // line of the byte at pos_

  // The record being scanned; offsets are into buffer_ and start at record_begin_.
  State state_ = State::FieldStart;
  size_t record_begin_ = 0;
  size_t field_begin_ = 0;
  size_t write_ = 0;  // where the unquoted bytes of a quoted field go
  uint64_t quote_line_ = 0;
  bool non_ascii_ = false;
  CsvRecord record_;
  uint64_t records_ = 0;
};

}  // namespace morrowtide
