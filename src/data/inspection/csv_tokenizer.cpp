#include "data/inspection/csv_tokenizer.h"

#include <fmt/format.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/utf8.h"

namespace morrowtide {
namespace {

// Byte classes of the scanner. Outside quotes a double quote is plain text; inside quotes a
// comma is.
enum ByteClass : uint8_t { kPlain, kComma, kCr, kLf, kQuote, kHigh };

constexpr std::array<uint8_t, 256> byte_classes(bool quoted) {
  std::array<uint8_t, 256> table{};
  for (size_t b = 0x80; b < 256; ++b) table[b] = kHigh;
  table['\r'] = kCr;
  table['\n'] = kLf;
  if (quoted) {
    table['"'] = kQuote;
  } else {
    table[','] = kComma;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kUnquotedClass = byte_classes(false);
constexpr std::array<uint8_t, 256> kQuotedClass = byte_classes(true);

constexpr size_t kInitialCapacity = 4 * CsvTokenizer::kReadSize;
// The buffer holds a sentinel LF after the buffered bytes and this many bytes after it, so
// that a block of 16 bytes can be loaded at any position up to the sentinel.
constexpr size_t kPadding = 1 + 16;

inline uint8_t byte_at(const char* b, size_t i) {
  return static_cast<uint8_t>(b[i]);
}

// The first position from p on whose byte is not plain in `table`: CR, LF, `delimiter` (a
// comma outside quotes, a double quote inside) or a byte of 0x80 or above. The sentinel LF
// ends the search.
inline size_t skip_plain(const char* b, size_t p, const std::array<uint8_t, 256>& table,
                         char delimiter) {
#if defined(__SSE2__)
  (void)table;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i delim = _mm_set1_epi8(delimiter);
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, delim));
    // Bytes of 0x80 and above have their high bit set already.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit, v)));
    if (mask != 0) return p + static_cast<size_t>(std::countr_zero(mask));
    p += 16;
  }
#else
  (void)delimiter;
  while (table[byte_at(b, p)] == kPlain) ++p;
  return p;
#endif
}

// Moves the plain bytes from p on down to w (w <= p), as the quotes of a quoted field are
// dropped; returns the position after them.
inline size_t move_plain(char* b, size_t p, size_t& w, const std::array<uint8_t, 256>& table,
                         char delimiter) {
  const size_t q = skip_plain(b, p, table, delimiter);
  if (w != p) std::memmove(b + w, b + p, q - p);
  w += q - p;
  return q;
}

}  // namespace

// Refused unless it is a regular file (open_regular_file): a pipe or a device may never end,
// and its size says nothing about what it holds.
Result<std::unique_ptr<CsvFileSource>> CsvFileSource::open(const std::filesystem::path& path) {
  const std::string context = "open CSV " + path_text(path);
  Result<int> fd = open_regular_file(path);
  if (!fd) return fail(std::move(fd).error().context(context));
  return std::unique_ptr<CsvFileSource>(new CsvFileSource(*fd));
}

CsvFileSource::~CsvFileSource() {
  ::close(fd_);
}

Result<size_t> CsvFileSource::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(Error::last_os());
  }
}

CsvTokenizer::CsvTokenizer(std::unique_ptr<CsvByteSource> source, std::optional<size_t> field_count)
    : source_(std::move(source)),
      field_count_(field_count),
      buffer_(new char[kInitialCapacity + kPadding]()),
      capacity_(kInitialCapacity) {
  buffer_[0] = '\n';
}

Error CsvTokenizer::error_at(std::string_view what, uint64_t line) const {
  return Error(fmt::format("Csv error: {} at line {}", what, line));
}

// Reads once more into the buffer, first moving the record being scanned to the front (or
// growing the buffer) when fewer than kReadSize bytes are free. False at the end of input.
Result<bool> CsvTokenizer::fill() {
  if (at_eof_) return false;
  if (end_ - record_begin_ > kMaxRecordBytes) {
    return fail(error_at("Error reading CSV file: record longer than 16 MiB", record_.line_));
  }
  if (capacity_ - end_ < kReadSize) {
    const size_t shift = record_begin_;
    if (shift > 0) {
      std::memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
      pos_ -= shift;
      end_ -= shift;
      record_begin_ = 0;
      field_begin_ -= std::min(field_begin_, shift);
      write_ -= std::min(write_, shift);
      for (size_t i = 0; i < record_.size_; ++i) record_.fields_[i].begin -= shift;
    }
    if (capacity_ - end_ < kReadSize) {
      const size_t capacity = std::max(2 * capacity_, end_ + kReadSize);
      std::unique_ptr<char[]> grown(new char[capacity + kPadding]());
      std::memcpy(grown.get(), buffer_.get(), end_);
      buffer_ = std::move(grown);
      capacity_ = capacity;
    }
    buffer_[end_] = '\n';
  }
  Result<size_t> n = source_->read(std::span<char>(buffer_.get() + end_, kReadSize));
  if (!n) return fail(Error("Csv error: " + n.error().to_string()));
  if (*n == 0) {
    at_eof_ = true;
    return false;
  }
  end_ += *n;
  buffer_[end_] = '\n';
  return true;
}

Status CsvTokenizer::start_input() {
  started_ = true;
  while (end_ - pos_ < 3) {
    Result<bool> more = fill();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
  }
  if (end_ - pos_ >= 3 && std::memcmp(buffer_.get() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  return {};
}

// Skips line ends before a record; false when the input ends first.
Result<bool> CsvTokenizer::skip_blank_lines() {
  for (;;) {
    if (pos_ == end_) {
      record_begin_ = pos_;
      Result<bool> more = fill();
      if (!more || !*more) return more;
    }
    const char c = buffer_[pos_];
    if (c == '\n') {
      if (!skip_lf_) ++line_;
      skip_lf_ = false;
      ++pos_;
    } else if (c == '\r') {
      ++line_;
      skip_lf_ = true;
      ++pos_;
    } else {
      skip_lf_ = false;
      return true;
    }
  }
}

inline void CsvTokenizer::end_field(size_t end) {
  if (record_.size_ == record_.fields_.size()) record_.fields_.resize(2 * record_.size_ + 8);
  record_.fields_[record_.size_++] = {field_begin_, end - field_begin_};
}

// Ends every field from p on that a comma ends before the first byte that needs a closer
// look (CR, LF, a double quote, a byte of 0x80 or above, the sentinel), sixteen bytes at a
// time. Returns that byte's position, with field_begin_ at the start of its field.
inline size_t CsvTokenizer::split_plain_fields(const char* b, size_t p) {
  field_begin_ = p;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i quote = _mm_set1_epi8('"');
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
    const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, quote), v));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    // The commas before the first stop; all of them when there is none.
    for (unsigned ends = commas & (stops - 1) & ~stops; ends != 0; ends &= ends - 1) {
      const size_t at = p + static_cast<size_t>(std::countr_zero(ends));
      end_field(at);
      field_begin_ = at + 1;
    }
    if (stops != 0) return p + static_cast<size_t>(std::countr_zero(stops));
    p += 16;
  }
#else
  return p;
#endif
}

// Scans the record starting at pos_ up to and including its line end, refilling the buffer
// as needed; the scan resumes where it stopped, so every byte is looked at once.
Result<bool> CsvTokenizer::scan_record() {
  for (;;) {
    char* b = buffer_.get();
    size_t p = pos_;
    const size_t e = end_;
    uint8_t cls = kPlain;
    for (;;) {
      switch (state_) {
        case State::FieldStart:
          p = split_plain_fields(b, p);
          if (p == field_begin_ && p == e) goto need_more;  // still at a field's start
          if (p == field_begin_ && b[p] == '"') {
            quote_line_ = line_;
            ++p;
            field_begin_ = write_ = p;
            state_ = State::Quoted;
            continue;
          }
          state_ = State::Unquoted;
          [[fallthrough]];
        case State::Unquoted:
          for (;;) {
            p = skip_plain(b, p, kUnquotedClass, ',');
            cls = kUnquotedClass[byte_at(b, p)];
            if (cls != kHigh) break;
            non_ascii_ = true;
            ++p;
          }
          if (p == e) goto need_more;
          end_field(p);
          break;
        case State::Quoted: {
          size_t w = write_;
          for (;;) {
            p = move_plain(b, p, w, kQuotedClass, '"');
            cls = kQuotedClass[byte_at(b, p)];
            if (p == e) {
              write_ = w;
              goto need_more;
            }
            if (cls == kQuote) break;
            if (cls == kHigh) {
              non_ascii_ = true;
            } else if (cls == kCr || b[p - 1] != '\r') {
              // A line end inside the field: CR, LF and CR LF each count one line. The byte
              // before p is still the input's, as writes trail reads.
              ++line_;
            }
            b[w++] = b[p++];
          }
          ++p;
          write_ = w;
          state_ = State::QuoteInQuoted;
          [[fallthrough]];
        }
        case State::QuoteInQuoted:
          if (p == e) goto need_more;
          if (b[p] == '"') {
            b[write_++] = '"';
            ++p;
            state_ = State::Quoted;
            continue;
          }
          state_ = State::AfterQuoted;
          [[fallthrough]];
        case State::AfterQuoted: {
          size_t w = write_;
          for (;;) {
            p = move_plain(b, p, w, kUnquotedClass, ',');
            cls = kUnquotedClass[byte_at(b, p)];
            if (p == e || cls != kHigh) break;
            non_ascii_ = true;
            b[w++] = b[p++];
          }
          write_ = w;
          if (p == e) goto need_more;
          end_field(w);
          break;
        }
      }
      // A field ended at p, on a comma or a line end.
      if (cls == kComma) {
        ++p;
        state_ = State::FieldStart;
        continue;
      }
      ++line_;
      skip_lf_ = cls == kCr;
      pos_ = p + 1;
      return true;
    }
  need_more:
    pos_ = p;
    Result<bool> more = fill();
    if (!more) return more;
    if (*more) continue;
    // The input ended inside the record.
    switch (state_) {
      case State::FieldStart:  // after a comma
        field_begin_ = end_;
        end_field(end_);
        break;
      case State::Unquoted:
        end_field(end_);
        break;
      case State::Quoted:
        return fail(error_at("Error reading CSV file: quoted field is not closed at end of file",
                             quote_line_));
      case State::QuoteInQuoted:
      case State::AfterQuoted:
        end_field(write_);
        break;
    }
    pos_ = end_;
    return true;
  }
}

Status CsvTokenizer::finish_record() {
  record_.base_ = buffer_.get();
  ++records_;
  const size_t found = record_.size_;
  if (records_ == 1) {
    if (!field_count_) field_count_ = found;
  } else if (found != *field_count_) {
    return fail(
        error_at(fmt::format("Encountered unequal lengths between records on CSV file. Expected {} "
                             "records, found {} records",
                             *field_count_, found),
                 record_.line_));
  }
  if (!non_ascii_) return {};
  for (size_t i = 0; i < found; ++i) {
    const std::string_view field = record_[i];
    const size_t valid = utf8_valid_prefix(field);
    if (valid != field.size()) {
      return fail(error_at(fmt::format("Encountered UTF-8 error while reading CSV file: "
                                       "invalid utf-8: invalid UTF-8 in field {} near byte "
                                       "index {}",
                                       i, valid),
                           record_.line_));
    }
  }
  return {};
}

Result<const CsvRecord*> CsvTokenizer::next() {
  if (!started_) {
    if (Status status = start_input(); !status) return fail(std::move(status).error());
  }
  Result<bool> found = skip_blank_lines();
  if (!found) return fail(std::move(found).error());
  if (!*found) return nullptr;

  record_begin_ = pos_;
  record_.size_ = 0;
  record_.line_ = line_;
  state_ = State::FieldStart;
  non_ascii_ = false;
  Result<bool> scanned = scan_record();
  if (!scanned) return fail(std::move(scanned).error());
  if (Status status = finish_record(); !status) return fail(std::move(status).error());
  return &record_;
}

}  // namespace morrowtide
