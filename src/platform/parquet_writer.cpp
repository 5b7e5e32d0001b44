/*
 * Encodes record batches straight into the Parquet format, without going through a library's file
 * writer. A batch is cut at row group borders, and each column slice is turned into compressed
 * pages that collect in memory per column. When the group is full, its columns go to the file one
 * after another, and only their offsets, sizes, null counts and bounds are kept. Closing writes
 * the last, shorter group and then a footer built from those records in the Thrift compact
 * protocol. A running byte offset ties the two together, so every byte of the file must pass
 * through the same write function. Failures close the descriptor, after which the writer refuses
 * further batches.
 */
#include "platform/parquet_writer.h"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/parquet.h"

namespace morrowtide {

// The smallest and largest non-null value of a 64-bit integer column chunk, as their bits.
struct Bounds {
  // False until a non-null value is seen; low and high mean nothing before that, and the footer
  // then leaves the bounds out.
  bool any = false;
  uint64_t low = 0;
  uint64_t high = 0;

  // Carries on from the bounds already held, so a chunk filled by several batches ends up with
  // bounds over all of them. T must be the column's own type, because comparison happens after
  // casting the bits back: for Int64 values -3 and 5, low holds the bits of -3, which compared as
  // uint64_t would be the larger one.
  template <class T>
  void widen(const Column& column, size_t begin, size_t end) {
    const std::span<const T> values = column.values<T>();
    for (size_t row = begin; row < end; ++row) {
      if (column.is_null(row)) continue;
      const T value = values[row];
      if (!any || value < static_cast<T>(low)) low = static_cast<uint64_t>(value);
      if (!any || value > static_cast<T>(high)) high = static_cast<uint64_t>(value);
      any = true;
    }
  }
};

// What the footer records of a column chunk; offset and compressed size are known once the
// chunk goes to the file.
struct ChunkInfo {
  // Position in the file of the chunk's first page header; set by end_row_group.
  int64_t offset = 0;
  int64_t uncompressed = 0;  // page headers included, as the format counts it
  int64_t compressed = 0;
  // Counted over the whole chunk, across all of its pages and batches.
  int64_t nulls = 0;
  Bounds bounds;
};

// A column chunk of the row group being filled.
struct OpenChunk {
  std::string pages;  // page headers and compressed pages, as they go to the file
  ChunkInfo info;
};

// Kept for each finished row group until close(), since the footer describes them all. The chunks
// stand in schema order, and footer() pairs them with fields and names by index.
struct RowGroupInfo {
  int64_t rows = 0;
  std::vector<ChunkInfo> chunks;
};

namespace {

static_assert(std::endian::native == std::endian::little,
              "Parquet's plain encoding is the values' little-endian bytes");

// Stands at both ends of a Parquet file: open() queues it as the first four bytes and close()
// writes it as the last four.
constexpr std::string_view kMagic = "PAR1";
constexpr std::string_view kCreatedBy = "Morrowtide Parquet writer";

// Values of the Parquet format's enumerations that the writer uses.
enum PhysicalType : int32_t {
  kTypeBoolean = 0,
  kTypeInt32 = 1,
  kTypeInt64 = 2,
  kTypeFloat = 4,
  kTypeDouble = 5,
  kTypeByteArray = 6
};
enum ConvertedType : int32_t {
  kConvertedUtf8 = 0,
  kConvertedDate = 6,
  kConvertedUint8 = 11,
  kConvertedUint16 = 12,
  kConvertedUint32 = 13,
  kConvertedUint64 = 14,
  kConvertedInt8 = 15,
  kConvertedInt16 = 16
};
constexpr int32_t kRepetitionRequired = 0;
constexpr int32_t kRepetitionOptional = 1;
constexpr int32_t kEncodingPlain = 0;
constexpr int32_t kEncodingRle = 3;
constexpr int32_t kCodecZstd = 6;
constexpr int32_t kPageData = 0;
constexpr int32_t kFormatVersion = 1;

// Bytes handed to the file at a time.
constexpr size_t kWriteBytes = size_t{1} << 20;
// A page ends after this many rows, or once its texts pass kPageTextBytes; the format counts a
// page's size in 32 bits.
constexpr size_t kPageRows = size_t{1} << 20;
constexpr size_t kPageTextBytes = size_t{1} << 26;
constexpr size_t kLargestPage = std::numeric_limits<int32_t>::max() - 1024;

// Seven bits per byte, lowest first, with the top bit set on every byte but the last: 300 becomes
// AC 02, and 0 is a single zero byte.
void append_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

template <class T>
void append_plain(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// The Thrift compact protocol, as far as Parquet's metadata needs it.
class CompactWriter {
 public:
  // The codes serve both as the low four bits of a field header and as the element type of a list.
  // A boolean field has no byte of its own: its value is the choice between kTrue and kFalse.
  enum Type : uint8_t {
    kTrue = 1,
    kFalse = 2,
    kByte = 3,
    kI32 = 5,
    kI64 = 6,
    kBinary = 8,
    kList = 9,
    kStruct = 12
  };

  std::string& bytes() { return out_; }

  void i32(int16_t id, int32_t value) {
    header(id, kI32);
    append_varint(out_, zigzag(value));
  }
  void i64(int16_t id, int64_t value) {
    header(id, kI64);
    append_varint(out_, zigzag(value));
  }
  void byte(int16_t id, int8_t value) {
    header(id, kByte);
    out_.push_back(static_cast<char>(value));
  }
  void boolean(int16_t id, bool value) { header(id, value ? kTrue : kFalse); }
  void binary(int16_t id, std::string_view value) {
    header(id, kBinary);
    binary_value(value);
  }
  void begin_struct(int16_t id) {
    header(id, kStruct);
    begin_struct_value();
  }
  // Writes the zero byte that ends a struct and returns to the field numbering of the enclosing
  // one. Each call needs an earlier begin_struct or begin_struct_value, or ids_ has nothing to
  // restore.
  void end_struct() {
    out_.push_back(0);
    last_id_ = ids_.back();
    ids_.pop_back();
  }
  void empty_struct(int16_t id) {
    begin_struct(id);
    end_struct();
  }
  // Writes only the list's header; the caller must then write exactly `size` elements with the
  // _value methods. Up to 14 elements, the count shares a byte with the type: two I32 elements
  // give 0x25. From 15 on, the high bits are all ones and the count follows as a varint.
  void begin_list(int16_t id, Type element, size_t size) {
    header(id, kList);
    if (size < 15) {
      out_.push_back(static_cast<char>((size << 4) | element));
    } else {
      out_.push_back(static_cast<char>(0xF0 | element));
      append_varint(out_, size);
    }
  }
  // Elements of a list.
  void begin_struct_value() {
    // Field ids are written as differences within one struct, so the outer struct's last id is put
    // aside and the inner one starts from 0.
    ids_.push_back(last_id_);
    last_id_ = 0;
  }
  void i32_value(int32_t value) { append_varint(out_, zigzag(value)); }
  void binary_value(std::string_view value) {
    append_varint(out_, value.size());
    out_.append(value);
  }

 private:
  // Maps numbers near zero, of either sign, to small unsigned ones so that their varints stay
  // short: 0, -1, 1, -2 become 0, 1, 2, 3. The shift by 63 gives all ones for a negative value and
  // 0 otherwise.
  static uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  }
  void header(int16_t id, uint8_t type) {
    // A step of 1 to 15 from the previous id fits beside the type in one byte: an I32 with id 3
    // after id 1 is 0x25. Any other step, such as a lower id, takes the type byte and then the
    // full id.
    const int delta = id - last_id_;
    if (delta > 0 && delta <= 15) {
      out_.push_back(static_cast<char>((delta << 4) | type));
    } else {
      out_.push_back(static_cast<char>(type));
      append_varint(out_, zigzag(id));
    }
    last_id_ = id;
  }

  std::string out_;
  // The last ids of the enclosing structs, innermost at the back; empty while the outermost struct
  // is being written.
  std::vector<int16_t> ids_;
  int16_t last_id_ = 0;
};

// UInt64 shares the 64-bit integer type and UInt32 the 32-bit one, with their bits unchanged; only
// the annotation tells a reader that they are unsigned.
PhysicalType physical_type(DataType type) {
  switch (type) {
    case DataType::Boolean:
      return kTypeBoolean;
    case DataType::Int64:
    case DataType::UInt64:
      return kTypeInt64;
    case DataType::Float32:
      return kTypeFloat;
    case DataType::Float64:
      return kTypeDouble;
    case DataType::Utf8:
      return kTypeByteArray;
    default:
      return kTypeInt32;  // the narrower integers, Date32 and Null
  }
}

// The annotation that tells a reader what the physical values mean.
struct Annotation {
  int32_t converted = 0;
  int16_t logical = 0;  // the LogicalType union's field; 10 is INTEGER
  int8_t bits = 0;      // of an INTEGER
  bool is_signed = false;
};

// Types without an entry, such as Int32, Int64 and the floats, are fully described by their
// physical type, and schema_element then writes no annotation.
std::optional<Annotation> annotation(DataType type) {
  switch (type) {
    case DataType::Int8:
      return Annotation{kConvertedInt8, 10, 8, true};
    case DataType::Int16:
      return Annotation{kConvertedInt16, 10, 16, true};
    case DataType::UInt8:
      return Annotation{kConvertedUint8, 10, 8, false};
    case DataType::UInt16:
      return Annotation{kConvertedUint16, 10, 16, false};
    case DataType::UInt32:
      return Annotation{kConvertedUint32, 10, 32, false};
    case DataType::UInt64:
      return Annotation{kConvertedUint64, 10, 64, false};
    case DataType::Date32:
      return Annotation{kConvertedDate, 6};
    case DataType::Utf8:
      return Annotation{kConvertedUtf8, 1};
    default:
      return std::nullopt;
  }
}

// The schema's repetition, the definition levels in the pages and the check of a batch all rely on
// this one answer. If they differed, a reader would take levels for values or the other way round.
// A Null field counts as optional even when it is not marked nullable, as its cells can only be
// expressed through levels.
bool optional_column(const Field& field) {
  return field.nullable || field.type == DataType::Null;
}

// The plain encoding of the non-null values of rows [begin, end), stored as `Stored` and
// written as `Written`.
template <class Stored, class Written = Stored>
void append_values(std::string& out, const Column& column, size_t begin, size_t end) {
  const std::span<const Stored> values = column.values<Stored>();
  if constexpr (std::is_same_v<Stored, Written>) {
    // With no null in the whole column and no change of width, the stored bytes are already the
    // encoding and are copied in one piece.
    if (column.null_count() == 0) {
      out.append(reinterpret_cast<const char*>(values.data() + begin),
                 (end - begin) * sizeof(Stored));
      return;
    }
  }
  const size_t start = out.size();
  // Makes room as if no row were null, then cuts off what the nulls left unused. Int8 rows 7,
  // null, -1 written as int32_t reserve 12 bytes and keep 8: 07 00 00 00 FF FF FF FF.
  out.resize(start + (end - begin) * sizeof(Written));
  char* next = out.data() + start;
  for (size_t row = begin; row < end; ++row) {
    if (column.is_null(row)) continue;
    const auto value = static_cast<Written>(values[row]);
    // memcpy rather than a typed store, since the definition levels before the values can leave
    // `next` at an address that is not aligned.
    std::memcpy(next, &value, sizeof value);
    next += sizeof value;
  }
  out.resize(static_cast<size_t>(next - out.data()));
}

// Packs eight values to a byte, first value in the lowest bit. Nulls take no bit: true, null,
// false, true gives the bits 1, 0, 1, which is the byte 0x05.
void append_booleans(std::string& out, const Column& column, size_t begin, size_t end) {
  const std::span<const uint8_t> values = column.values<uint8_t>();
  uint8_t byte = 0;
  int bit = 0;
  for (size_t row = begin; row < end; ++row) {
    if (column.is_null(row)) continue;
    byte |= static_cast<uint8_t>((values[row] != 0) << bit);
    if (++bit == 8) {
      out.push_back(static_cast<char>(byte));
      byte = 0;
      bit = 0;
    }
  }
  // The last byte goes out even when partly filled, its unused high bits zero.
  if (bit > 0) out.push_back(static_cast<char>(byte));
}

// Each text is its length in four bytes followed by its bytes, without a terminator: "ab" becomes
// 02 00 00 00 61 62.
void append_texts(std::string& out, const Column& column, size_t begin, size_t end) {
  for (size_t row = begin; row < end; ++row) {
    if (column.is_null(row)) continue;
    const std::string_view text = column.text(row);
    append_plain(out, static_cast<uint32_t>(text.size()));
    out.append(text);
  }
}

// Picks the stored and written types by the column's type. Integers of 8 and 16 bits are widened
// to 32, the narrowest integer Parquet stores, with their sign kept for the signed ones.
void append_values(std::string& out, const Column& column, size_t begin, size_t end) {
  switch (column.type()) {
    case DataType::Boolean:
      return append_booleans(out, column, begin, end);
    case DataType::Int8:
      return append_values<int8_t, int32_t>(out, column, begin, end);
    case DataType::Int16:
      return append_values<int16_t, int32_t>(out, column, begin, end);
    case DataType::Int32:
    case DataType::Date32:
      return append_values<int32_t>(out, column, begin, end);
    case DataType::Int64:
      return append_values<int64_t>(out, column, begin, end);
    case DataType::UInt8:
      return append_values<uint8_t, int32_t>(out, column, begin, end);
    case DataType::UInt16:
      return append_values<uint16_t, int32_t>(out, column, begin, end);
    case DataType::UInt32:
      return append_values<uint32_t>(out, column, begin, end);
    case DataType::UInt64:
      return append_values<uint64_t>(out, column, begin, end);
    case DataType::Float32:
      return append_values<float>(out, column, begin, end);
    case DataType::Float64:
      return append_values<double>(out, column, begin, end);
    case DataType::Utf8:
      return append_texts(out, column, begin, end);
    // A Null column has no values to write, only levels; open() refuses Float16 before any page is
    // encoded.
    case DataType::Null:
    case DataType::Float16:
      return;
  }
}

// The definition levels of rows [begin, end) (1 for a value, 0 for a null) in the RLE and
// bit-packing hybrid, after their length: one run when all are alike, else bit-packed groups
// of eight, whose bits are the rows' validity, first row in the lowest bit.
void append_levels(std::string& out, const Column& column, size_t begin, size_t end) {
  // The length is known only once the levels are written, so four bytes are held free here and
  // filled in at the end.
  const size_t length_at = out.size();
  out.append(4, '\0');
  const size_t rows = end - begin;
  if (column.null_count() == 0 || column.type() == DataType::Null) {
    // An even header is a run: the row count shifted left by one, then the repeated level in one
    // byte. 1000 rows without a null give the varint of 2000 and the byte 1.
    append_varint(out, uint64_t{rows} << 1);
    out.push_back(column.type() == DataType::Null ? 0 : 1);
  } else {
    // An odd header counts groups of eight, rounded up. Ten rows make two groups, so the header is
    // 5 and two bytes follow, the second using only its two lowest bits; the page's value count
    // tells the reader where to stop.
    append_varint(out, (uint64_t{(rows + 7) / 8} << 1) | 1);
    for (size_t first = begin; first < end; first += 8) {
      uint8_t byte = 0;
      for (size_t row = first; row < std::min(first + 8, end); ++row) {
        byte |= static_cast<uint8_t>(!column.is_null(row) << (row - first));
      }
      out.push_back(static_cast<char>(byte));
    }
  }
  // The length leaves out its own four bytes: 3 for the ten rows above.
  const auto length = static_cast<uint32_t>(out.size() - length_at - 4);
  std::memcpy(out.data() + length_at, &length, sizeof length);
}

// The end of the page that starts at `begin`: at most kPageRows rows, and for texts the first
// row whose bytes pass kPageTextBytes.
size_t page_end(const Column& column, size_t begin, size_t end) {
  // The row limit applies first, so for texts the scan below never covers more than one page's
  // worth of rows.
  end = std::min(end, begin + kPageRows);
  if (column.type() != DataType::Utf8) return end;
  size_t bytes = 0;
  for (size_t row = begin; row < end; ++row) {
    bytes += column.text(row).size() + 4;
    // The row that passes the limit starts the next page, unless it is the page's first row: a
    // single text over the limit gets a page of its own. Returning at least begin + 1 also keeps
    // the loop in encode() moving.
    if (bytes > kPageTextBytes) return std::max(row, begin + 1);
  }
  return end;
}

// The value count includes nulls, since it is the number of definition levels and not of stored
// values. Both sizes describe the page body without this header.
std::string page_header(size_t value_count, size_t uncompressed, size_t compressed) {
  CompactWriter w;
  w.i32(1, kPageData);
  w.i32(2, static_cast<int32_t>(uncompressed));
  w.i32(3, static_cast<int32_t>(compressed));
  w.begin_struct(5);
  w.i32(1, static_cast<int32_t>(value_count));
  w.i32(2, kEncodingPlain);
  w.i32(3, kEncodingRle);
  w.i32(4, kEncodingRle);
  w.end_struct();
  // The outermost struct was never begun with begin_struct_value, so its closing zero byte is
  // written directly and not through end_struct().
  w.bytes().push_back(0);
  return std::move(w.bytes());
}

// The annotation is written twice, as the older converted type in field 6 and as the logical type
// in field 10, because some readers know only the older form.
void schema_element(CompactWriter& w, const Field& field, const std::string& name) {
  w.begin_struct_value();
  w.i32(1, physical_type(field.type));
  w.i32(3, optional_column(field) ? kRepetitionOptional : kRepetitionRequired);
  w.binary(4, name);
  if (const std::optional<Annotation> a = annotation(field.type)) {
    w.i32(6, a->converted);
    w.begin_struct(10);  // LogicalType
    if (a->logical == 10) {
      w.begin_struct(10);
      w.byte(1, a->bits);
      w.boolean(2, a->is_signed);
      w.end_struct();
    } else {
      // The logical type is a union, expressed as a struct with one field set; for dates and texts
      // the field's id says everything and its content is empty.
      w.empty_struct(a->logical);
    }
    w.end_struct();
  }
  w.end_struct();
}

// Fields 5 and 6 are the maximum and minimum as plain-encoded bytes. They are left out for a chunk
// with only nulls and for types other than Int64 and UInt64, whose bounds are not gathered.
void statistics(CompactWriter& w, const ChunkInfo& chunk) {
  w.begin_struct(12);
  w.i64(3, chunk.nulls);
  if (chunk.bounds.any) {
    std::string high;
    std::string low;
    append_plain(high, chunk.bounds.high);
    append_plain(low, chunk.bounds.low);
    w.binary(5, high);
    w.binary(6, low);
  }
  w.end_struct();
}

void column_chunk(CompactWriter& w, const Field& field, const std::string& name,
                  const ChunkInfo& chunk, int64_t rows) {
  w.begin_struct_value();
  w.i64(2, chunk.offset);
  w.begin_struct(3);  // ColumnMetaData
  w.i32(1, physical_type(field.type));
  w.begin_list(2, CompactWriter::kI32, 2);
  w.i32_value(kEncodingPlain);
  w.i32_value(kEncodingRle);
  w.begin_list(3, CompactWriter::kBinary, 1);
  // The path to the column has a single part, because the columns sit directly under the schema's
  // root.
  w.binary_value(name);
  w.i32(4, kCodecZstd);
  w.i64(5, rows);
  w.i64(6, chunk.uncompressed);
  w.i64(7, chunk.compressed);
  // Same position as field 2 above: no dictionary page is written, so the chunk starts with its
  // first data page.
  w.i64(9, chunk.offset);
  statistics(w, chunk);
  w.end_struct();
  w.end_struct();
}

// Names are not compared, only the type and whether a required column holds a null. Such a null
// would be skipped by append_values with no level to record it, leaving fewer values than the page
// header claims.
bool fits_field(const Column& column, const Field& field) {
  return column.type() == field.type && (optional_column(field) || column.null_count() == 0);
}

}  // namespace

struct ParquetWriter::State {
  std::filesystem::path path;
  SchemaRef schema;
  std::vector<std::string> names;
  uint64_t max_row_group_rows = 0;
  int zstd_level = 1;
  int fd = -1;
  // Counts bytes still in `pending` too, so it is the file position of the next byte and can be
  // recorded as a chunk's offset before anything reaches the file.
  int64_t offset = 0;  // bytes written so far
  ZSTD_CCtx* zstd = nullptr;
  std::string plain;       // reused for every page
  std::string compressed;  // reused for every page
  std::string pending;     // written, not yet handed to the file
  uint64_t open_rows = 0;  // rows of the row group being filled
  std::vector<OpenChunk> open_chunks;
  std::vector<RowGroupInfo> row_groups;

  // A writer dropped without close() ends here: the descriptor is released and whatever is still
  // in `pending` is discarded.
  ~State() {
    close_file();
    ZSTD_freeCCtx(zstd);
  }

  // Closes the file, with or without its footer; false when the close failed.
  bool close_file() {
    if (fd < 0) return true;
    // fd becomes -1 before the result is known, so the descriptor is never closed twice and the
    // other methods see the writer as closed even when ::close fails.
    return ::close(std::exchange(fd, -1)) == 0;
  }

  // Closes the file without its footer and hands the error on, under the file's path.
  std::unexpected<Error> give_up(Error error) {
    close_file();
    return fail(std::move(error).context(path_text(path)));
  }

  // Bytes go out in pieces of about a mebibyte rather than a write per page.
  Status write(std::string_view bytes) {
    pending.append(bytes);
    offset += static_cast<int64_t>(bytes.size());
    if (pending.size() >= kWriteBytes) return write_pending();
    return {};
  }
  Status write_pending() {
    Status written = write_all(fd, pending);
    // Cleared after a failure as well; the callers then close the file, so the bytes are not tried
    // again.
    pending.clear();
    return written;
  }

  Status encode_page(size_t c, const Column& column, size_t begin, size_t end) {
    plain.clear();
    // Levels come first and are compressed together with the values as one block, the layout of
    // this kind of data page. A required column has no levels at all.
    if (optional_column(schema->field(c))) append_levels(plain, column, begin, end);
    append_values(plain, column, begin, end);
    if (plain.size() > kLargestPage) {
      return fail(fmt::format("a page of {} bytes does not fit the Parquet format", plain.size()));
    }
    // Sized for the worst case, so the compressor cannot run out of room; only the first `size`
    // bytes are used afterwards.
    compressed.resize(ZSTD_compressBound(plain.size()));
    const size_t size = ZSTD_compressCCtx(zstd, compressed.data(), compressed.size(), plain.data(),
                                          plain.size(), zstd_level);
    if (ZSTD_isError(size))
      return fail(fmt::format("compress a page: {}", ZSTD_getErrorName(size)));
    const std::string header = page_header(end - begin, plain.size(), size);
    OpenChunk& chunk = open_chunks[c];
    chunk.pages.append(header);
    chunk.pages.append(compressed.data(), size);
    chunk.info.uncompressed += static_cast<int64_t>(header.size() + plain.size());
    return {};
  }

  Status encode(size_t c, const Column& column, size_t begin, size_t end,
                const StillWanted& still_wanted) {
    ChunkInfo& chunk = open_chunks[c].info;
    // null_count covers the whole batch column, while [begin, end) may be just a part of it. Only
    // a column that is null throughout can add the slice's length at once; a mixed one is counted
    // row by row.
    if (column.null_count() == column.size()) {
      chunk.nulls += static_cast<int64_t>(end - begin);
    } else if (column.null_count() > 0) {
      for (size_t row = begin; row < end; ++row) chunk.nulls += column.is_null(row);
    }
    if (column.type() == DataType::Int64) chunk.bounds.widen<int64_t>(column, begin, end);
    if (column.type() == DataType::UInt64) chunk.bounds.widen<uint64_t>(column, begin, end);
    for (size_t first = begin; first < end;) {
      // Stopping here leaves the columns of the open group with different numbers of rows, which
      // is why write() closes the file on this error instead of letting the caller go on.
      if (!is_wanted(still_wanted)) return fail(stopped_error());
      const size_t last = page_end(column, first, end);
      if (Status encoded = encode_page(c, column, first, last); !encoded) return encoded;
      first = last;
    }
    return {};
  }

  Status end_row_group() {
    RowGroupInfo group;
    group.rows = static_cast<int64_t>(std::exchange(open_rows, 0));
    group.chunks.reserve(open_chunks.size());
    for (OpenChunk& open : open_chunks) {
      // Takes the record out and leaves a fresh one, so that null counts and bounds of this group
      // do not leak into the next.
      ChunkInfo chunk = std::exchange(open.info, {});
      // Must be read before the pages are written, as write() moves the offset past them.
      chunk.offset = offset;
      chunk.compressed = static_cast<int64_t>(open.pages.size());
      if (Status written = write(open.pages); !written) return written;
      open.pages.clear();
      group.chunks.push_back(chunk);
    }
    row_groups.push_back(std::move(group));
    return {};
  }

  Status write_batch(const RecordBatch& batch, const StillWanted& still_wanted) {
    const size_t rows = batch.num_rows();
    for (size_t begin = 0; begin < rows;) {
      // Takes what the open group still has room for. With groups of 100 rows, 60 of them filled,
      // a batch of 90 is cut into 40 rows, which complete the group, and 50 that open the next.
      // The group is ended as soon as it is full, so there is always room for at least one row
      // here.
      const size_t end = begin + static_cast<size_t>(std::min<uint64_t>(
                                     rows - begin, max_row_group_rows - open_rows));
      for (size_t c = 0; c < batch.num_columns(); ++c) {
        if (Status encoded = encode(c, batch.column(c), begin, end, still_wanted); !encoded) {
          return encoded;
        }
      }
      // Counted only after every column has encoded the slice, so all open chunks hold the same
      // number of rows.
      open_rows += end - begin;
      begin = end;
      if (open_rows == max_row_group_rows) {
        if (Status written = end_row_group(); !written) return written;
      }
    }
    return {};
  }

  std::string footer() const {
    CompactWriter w;
    w.i32(1, kFormatVersion);
    // The schema is a flattened tree: a root element that names its number of children, then one
    // element per column. Three columns make a list of four.
    w.begin_list(2, CompactWriter::kStruct, schema->size() + 1);
    w.begin_struct_value();
    w.binary(4, "schema");
    w.i32(5, static_cast<int32_t>(schema->size()));
    w.end_struct();
    for (size_t c = 0; c < schema->size(); ++c) schema_element(w, schema->field(c), names[c]);
    int64_t total_rows = 0;
    for (const RowGroupInfo& group : row_groups) total_rows += group.rows;
    w.i64(3, total_rows);
    w.begin_list(4, CompactWriter::kStruct, row_groups.size());
    for (const RowGroupInfo& group : row_groups) {
      w.begin_struct_value();
      w.begin_list(1, CompactWriter::kStruct, group.chunks.size());
      int64_t bytes = 0;
      for (size_t c = 0; c < group.chunks.size(); ++c) {
        column_chunk(w, schema->field(c), names[c], group.chunks[c], group.rows);
        bytes += group.chunks[c].uncompressed;
      }
      w.i64(2, bytes);
      w.i64(3, group.rows);
      w.end_struct();
    }
    w.binary(6, kCreatedBy);
    // Every column is ordered by its type: signed or unsigned as its annotation says.
    w.begin_list(7, CompactWriter::kStruct, schema->size());
    for (size_t c = 0; c < schema->size(); ++c) {
      w.begin_struct_value();
      w.empty_struct(1);
      w.end_struct();
    }
    w.bytes().push_back(0);
    return std::move(w.bytes());
  }
};

Result<ParquetWriter> ParquetWriter::open(const std::filesystem::path& path, SchemaRef schema,
                                          uint64_t max_row_group_rows, int zstd_level) {
  // The arguments are checked before the file is created, so a refused call does not truncate a
  // file already at the path.
  if (!schema || schema->size() == 0) return fail("a Parquet file needs at least one column");
  for (const Field& field : schema->fields) {
    if (field.type == DataType::Float16) {
      return fail(fmt::format("unsupported Parquet column data type: {}", type_name(field.type)));
    }
  }
  if (max_row_group_rows == 0) return fail("Parquet row groups need at least one row");
  if (zstd_level < 1 || zstd_level > ZSTD_maxCLevel()) {
    return fail(fmt::format("Zstandard level {} is outside 1 to {}", zstd_level, ZSTD_maxCLevel()));
  }
  if (path.native().find('\0') != std::string::npos) {
    return fail("Parquet path contains a NUL byte");  // the system would cut the name there
  }
  auto state = std::make_unique<State>();
  state->zstd = ZSTD_createCCtx();
  if (state->zstd == nullptr) return fail("create a Zstandard context");
  Result<int> fd = create_truncate(path);
  if (!fd) return fail(std::move(fd).error());
  // Handed to the state at once, so its destructor closes the descriptor if a later step fails.
  state->fd = *fd;
  state->path = path;
  state->names = parquet_column_names(*schema);
  state->open_chunks.resize(schema->size());
  // Moved only after the names and the chunk count have been taken from it.
  state->schema = std::move(schema);
  state->max_row_group_rows = max_row_group_rows;
  state->zstd_level = zstd_level;
  if (Status written = state->write(kMagic); !written) return fail(std::move(written).error());
  return ParquetWriter(std::move(state));
}

ParquetWriter::ParquetWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here and not in the header, where State is incomplete and a unique_ptr to it could not
// be destroyed.
ParquetWriter::ParquetWriter(ParquetWriter&& other) noexcept = default;
// A writer that is assigned over loses its old state, which closes that file without a footer.
ParquetWriter& ParquetWriter::operator=(ParquetWriter&& other) noexcept = default;
ParquetWriter::~ParquetWriter() = default;

Status ParquetWriter::write(const RecordBatch& batch, const StillWanted& still_wanted) {
  // A moved-from writer has no state and is treated like a closed one.
  if (!state_ || state_->fd < 0) return fail("the Parquet writer is closed");
  const Schema& expected = *state_->schema;
  bool fits = batch.num_columns() == expected.size();
  // The whole batch is checked before any of it is encoded.
  for (size_t c = 0; fits && c < expected.size(); ++c) {
    fits = fits_field(batch.column(c), expected.field(c));
  }
  if (!fits) {
    state_->close_file();
    return fail("record batch does not match the Parquet writer's schema");
  }
  if (Status written = state_->write_batch(batch, still_wanted); !written) {
    return state_->give_up(std::move(written).error());
  }
  return {};
}

Status ParquetWriter::close() {
  if (!state_ || state_->fd < 0) return fail("the Parquet writer is closed");
  State& state = *state_;
  Status written;
  // Has to come before footer(), which describes only finished groups. With no open rows nothing
  // is added, so a file never gets an empty last group.
  if (state.open_rows > 0) written = state.end_row_group();
  const std::string footer = written ? state.footer() : std::string();
  // A reader starts at the end: the last eight bytes are this length and the magic, and the length
  // tells it how far back the footer begins. A footer of 500 bytes gives F4 01 00 00.
  const auto length = static_cast<uint32_t>(footer.size());
  char length_bytes[4];
  std::memcpy(length_bytes, &length, sizeof length);
  if (written) written = state.write(footer);
  if (written) written = state.write({length_bytes, 4});
  if (written) written = state.write(kMagic);
  if (written) written = state.write_pending();
  // The file is closed whether or not the writes succeeded, so close_file() must stay first in the
  // condition. Its own error is reported only when no earlier one exists.
  if (!state.close_file() && written) written = fail(Error::last_os());
  if (!written) return fail(std::move(written).error().context(path_text(state.path)));
  return {};
}

void ParquetWriter::abort() {
  if (state_) state_->close_file();
}

// Still valid after close() or abort(), but not on a moved-from writer, which has no state to
// read.
const SchemaRef& ParquetWriter::schema() const {
  return state_->schema;
}

const std::vector<std::string>& ParquetWriter::column_names() const {
  return state_->names;
}

}  // namespace morrowtide
