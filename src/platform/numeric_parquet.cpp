/*
 * Encodes Parquet files directly: pages are compressed with Zstandard and the metadata is written
 * in Thrift's compact protocol. The writer emits the leading magic on creation, then one page per
 * column for each row group, while State collects the offsets, sizes and bounds that the footer
 * will need. close() turns these into the footer, which makes the file readable. An open
 * descriptor in State marks the writer as usable; failures while writing a row group close it, and
 * later calls are refused.
 */
#include "platform/numeric_parquet.h"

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

// What the footer records of one column chunk.
struct NumericChunk {
  // Position in the file of the page's header, not of its compressed values.
  int64_t data_page_offset = 0;
  int64_t uncompressed_size = 0;  // page header included, as the format counts it
  int64_t compressed_size = 0;
  std::optional<std::pair<std::string, std::string>> min_max;  // plain-encoded
};

// The chunks stand in schema order, because the footer pairs them with fields and names by index.
struct NumericRowGroup {
  int64_t rows = 0;
  std::vector<NumericChunk> chunks;
};

namespace {

// Column memory goes to the compressor as it is, and integers are copied bytewise into the bounds
// and the footer length, so a big-endian machine would need byte swaps in each of these places.
static_assert(std::endian::native == std::endian::little,
              "Parquet's plain encoding is the values' little-endian bytes");

constexpr std::string_view kMagic = "PAR1";
constexpr std::string_view kCreatedBy = "Morrowtide numeric Parquet writer";

// Values of the Parquet format's enumerations that the writer uses.
constexpr int32_t kTypeInt64 = 2;
constexpr int32_t kTypeDouble = 5;
constexpr int32_t kRepetitionRequired = 0;
constexpr int32_t kConvertedUint64 = 14;
constexpr int32_t kEncodingPlain = 0;
constexpr int32_t kEncodingRle = 3;
constexpr int32_t kCodecZstd = 6;
constexpr int32_t kPageData = 0;
constexpr int32_t kFormatVersion = 1;
// A threshold, not a cap: the buffer is written out once it reaches this size, and a large page
// can take it far beyond.
constexpr size_t kWriteBytes = size_t{1} << 20;

// The Thrift compact protocol, as far as Parquet's metadata needs it.
class CompactWriter {
 public:
  // These numbers go into the output as the low four bits of field and list headers.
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
    varint(zigzag(value));
  }
  void i64(int16_t id, int64_t value) {
    header(id, kI64);
    varint(zigzag(value));
  }
  void byte(int16_t id, int8_t value) {
    header(id, kByte);
    out_.push_back(static_cast<char>(value));
  }
  // The value is carried by the type in the header, so no payload byte follows.
  void boolean(int16_t id, bool value) { header(id, value ? kTrue : kFalse); }
  void binary(int16_t id, std::string_view value) {
    header(id, kBinary);
    binary_value(value);
  }
  void begin_struct(int16_t id) {
    header(id, kStruct);
    begin_struct_value();
  }
  // The zero byte marks the end of the struct's fields. Restoring the outer struct's last id is
  // essential, as its next field header is encoded relative to that id.
  void end_struct() {
    out_.push_back(0);
    last_id_ = ids_.back();
    ids_.pop_back();
  }
  void begin_list(int16_t id, Type element, size_t size) {
    header(id, kList);
    // Sizes up to 14 share a byte with the element type: two kI32 elements give 0x25. From 15 on,
    // the upper bits are all ones and the size follows as a varint.
    if (size < 15) {
      out_.push_back(static_cast<char>((size << 4) | element));
    } else {
      out_.push_back(static_cast<char>(0xF0 | element));
      varint(size);
    }
  }
  // Elements of a list.
  void begin_struct_value() {
    // List elements have no field header of their own. Field ids inside the struct count from zero
    // again, so the outer id is saved until end_struct.
    ids_.push_back(last_id_);
    last_id_ = 0;
  }
  void i32_value(int32_t value) { varint(zigzag(value)); }
  void binary_value(std::string_view value) {
    varint(value.size());
    out_.append(value);
  }

 private:
  // Maps small magnitudes of either sign to small unsigned numbers, which keeps the varints short:
  // 0, -1, 1, -2 become 0, 1, 2, 3. The right shift copies the sign bit, giving all ones for
  // negative values.
  static uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  }
  // Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02.
  void varint(uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  // Stores the distance from the previous field id when it is 1 to 15: an i32 field 3 after field
  // 1 gives 0x25. Otherwise the type stands alone and the full id follows.
  void header(int16_t id, uint8_t type) {
    const int delta = id - last_id_;
    if (delta > 0 && delta <= 15) {
      out_.push_back(static_cast<char>((delta << 4) | type));
    } else {
      out_.push_back(static_cast<char>(type));
      varint(zigzag(id));
    }
    last_id_ = id;
  }

  std::string out_;
  std::vector<int16_t> ids_;
  int16_t last_id_ = 0;
};

// Takes unsigned values too, cast by the caller: the cast keeps all 64 bits, and only the bytes
// matter here.
std::string plain_bytes(int64_t value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Compares in the column's own type and casts only the results, so large unsigned values are not
// ordered as negatives. The span must not be empty, because both iterators are dereferenced;
// write_row_group returns early for an empty batch.
template <class T>
std::pair<std::string, std::string> min_max(std::span<const T> values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {plain_bytes(static_cast<int64_t>(*low)), plain_bytes(static_cast<int64_t>(*high))};
}

// The values of a column of one of the three types, as plain-encoded bytes.
const void* value_bytes(const Column& column) {
  switch (column.type()) {
    case DataType::Float64:
      return column.values<double>().data();
    case DataType::Int64:
      return column.values<int64_t>().data();
    default:
      return column.values<uint64_t>().data();
  }
}

// The level encodings are named in the header, but the page body holds values alone, since
// required top-level columns have no levels.
std::string page_header(int32_t value_count, size_t uncompressed, size_t compressed) {
  CompactWriter w;
  w.i32(1, kPageData);
  w.i32(2, static_cast<int32_t>(uncompressed));
  w.i32(3, static_cast<int32_t>(compressed));
  w.begin_struct(5);
  w.i32(1, value_count);
  w.i32(2, kEncodingPlain);
  w.i32(3, kEncodingRle);
  w.i32(4, kEncodingRle);
  w.end_struct();
  // Ends the outermost struct, which was never opened with begin_struct and so has no saved id to
  // restore.
  w.bytes().push_back(0);
  return std::move(w.bytes());
}

void schema_element(CompactWriter& w, const Field& field, const std::string& name) {
  w.begin_struct_value();
  w.i32(1, field.type == DataType::Float64 ? kTypeDouble : kTypeInt64);
  w.i32(3, kRepetitionRequired);
  w.binary(4, name);
  // Unsigned columns share the physical type of signed ones, so the annotation is what tells a
  // reader to treat the bits as unsigned. It is given in both the converted and the logical form,
  // for readers that know only one of them.
  if (field.type == DataType::UInt64) {
    w.i32(6, kConvertedUint64);
    w.begin_struct(10);  // LogicalType
    w.begin_struct(10);  // INTEGER
    w.byte(1, 64);
    w.boolean(2, false);
    w.end_struct();
    w.end_struct();
  }
  w.end_struct();
}

void column_chunk(CompactWriter& w, const Field& field, const std::string& name,
                  const NumericChunk& chunk, int64_t rows) {
  w.begin_struct_value();
  w.i64(2, chunk.data_page_offset);
  w.begin_struct(3);  // ColumnMetaData
  w.i32(1, field.type == DataType::Float64 ? kTypeDouble : kTypeInt64);
  w.begin_list(2, CompactWriter::kI32, 2);
  w.i32_value(kEncodingPlain);
  w.i32_value(kEncodingRle);
  w.begin_list(3, CompactWriter::kBinary, 1);
  w.binary_value(name);
  w.i32(4, kCodecZstd);
  w.i64(5, rows);
  w.i64(6, chunk.uncompressed_size);
  w.i64(7, chunk.compressed_size);
  w.i64(9, chunk.data_page_offset);
  // Absent for Float64 columns, for which write_chunk computes no bounds.
  if (chunk.min_max) {
    w.begin_struct(12);  // Statistics
    // Holds because write_row_group refuses batches with nulls.
    w.i64(3, 0);         // null_count
    // The pair is (minimum, maximum), while the maximum has the lower field id, hence second
    // before first.
    w.binary(5, chunk.min_max->second);
    w.binary(6, chunk.min_max->first);
    w.end_struct();
  }
  w.end_struct();
  w.end_struct();
}

}  // namespace

// Owns the descriptor and the compression context. Destroying it without close() drops the bytes
// still in pending.
struct NumericParquetWriter::State {
  std::filesystem::path path;
  SchemaRef schema;
  std::vector<std::string> names;
  int zstd_level = 1;
  int fd = -1;
  int64_t offset = 0;  // bytes written so far
  ZSTD_CCtx* zstd = nullptr;
  std::string compressed;  // reused for every page
  std::string pending;     // written, not yet handed to the file
  std::vector<NumericRowGroup> row_groups;

  ~State() {
    close_file();
    ZSTD_freeCCtx(zstd);
  }

  // Closes the file, with or without its footer; false when the close failed.
  bool close_file() {
    if (fd < 0) return true;
    // The descriptor is cleared even when closing fails, so it is never closed twice; a second
    // attempt could hit an unrelated file that had reused the number.
    return ::close(std::exchange(fd, -1)) == 0;
  }

  // Closes the file without its footer and hands the error on.
  std::unexpected<Error> give_up(Error error) {
    close_file();
    return fail(std::move(error));
  }

  // Bytes go out in pieces of about a mebibyte rather than two writes per column.
  Status write(std::string_view bytes) {
    pending.append(bytes);
    // Counts buffered bytes as well, so offset is where the next byte will land in the file,
    // whatever has been flushed.
    offset += static_cast<int64_t>(bytes.size());
    if (pending.size() >= kWriteBytes) return write_pending();
    return {};
  }
  Status write_pending() {
    Status written = write_all(fd, pending);
    // Cleared after a failure too: the error ends the writing, so the bytes are not kept for
    // another try.
    pending.clear();
    return written;
  }

  // Compresses first because the page header states the compressed size. The buffer is sized for
  // the worst case, and only the first `size` bytes of it are written.
  Result<NumericChunk> write_chunk(const Column& column) {
    const size_t rows = column.size();
    const size_t plain_size = rows * 8;
    compressed.resize(ZSTD_compressBound(plain_size));
    const size_t size = ZSTD_compressCCtx(zstd, compressed.data(), compressed.size(),
                                          value_bytes(column), plain_size, zstd_level);
    if (ZSTD_isError(size))
      return fail(fmt::format("compress a page: {}", ZSTD_getErrorName(size)));
    const std::string header = page_header(static_cast<int32_t>(rows), plain_size, size);
    NumericChunk info;
    // Must be taken before the header is written, since write() advances offset.
    info.data_page_offset = offset;
    info.uncompressed_size = static_cast<int64_t>(header.size() + plain_size);
    info.compressed_size = static_cast<int64_t>(header.size() + size);
    if (column.type() == DataType::Int64) info.min_max = min_max(column.values<int64_t>());
    if (column.type() == DataType::UInt64) info.min_max = min_max(column.values<uint64_t>());
    if (Status written = write(header); !written) return fail(std::move(written).error());
    if (Status written = write({compressed.data(), size}); !written) {
      return fail(std::move(written).error());
    }
    return info;
  }

  std::string footer() const {
    CompactWriter w;
    w.i32(1, kFormatVersion);
    // One more than the columns: the root element comes first and states how many children follow
    // it.
    w.begin_list(2, CompactWriter::kStruct, schema->size() + 1);
    w.begin_struct_value();
    w.binary(4, "schema");
    w.i32(5, static_cast<int32_t>(schema->size()));
    w.end_struct();
    for (size_t c = 0; c < schema->size(); ++c) schema_element(w, schema->field(c), names[c]);
    int64_t total_rows = 0;
    for (const NumericRowGroup& group : row_groups) total_rows += group.rows;
    w.i64(3, total_rows);
    w.begin_list(4, CompactWriter::kStruct, row_groups.size());
    for (const NumericRowGroup& group : row_groups) {
      w.begin_struct_value();
      w.begin_list(1, CompactWriter::kStruct, group.chunks.size());
      int64_t bytes = 0;
      for (size_t c = 0; c < group.chunks.size(); ++c) {
        column_chunk(w, schema->field(c), names[c], group.chunks[c], group.rows);
        bytes += group.chunks[c].uncompressed_size;
      }
      w.i64(2, bytes);
      w.i64(3, group.rows);
      w.end_struct();
    }
    w.binary(6, kCreatedBy);
    // Every column is ordered by its type: signed for Int64, unsigned for UInt64.
    w.begin_list(7, CompactWriter::kStruct, schema->size());
    for (size_t c = 0; c < schema->size(); ++c) {
      w.begin_struct_value();
      w.begin_struct(1);
      w.end_struct();
      w.end_struct();
    }
    // Ends the file-level struct, which was filled without begin_struct.
    w.bytes().push_back(0);
    return std::move(w.bytes());
  }
};

Result<NumericParquetWriter> NumericParquetWriter::create(const std::filesystem::path& path,
                                                          SchemaRef schema, int zstd_level) {
  // The schema and the compression context are checked before the path is touched, so a refused
  // schema leaves an existing file intact.
  if (!schema || schema->size() == 0) return fail("a Parquet file needs at least one column");
  for (const Field& field : schema->fields) {
    const bool numeric = field.type == DataType::Int64 || field.type == DataType::UInt64 ||
                         field.type == DataType::Float64;
    if (!numeric || field.nullable) {
      return fail(fmt::format("column {} ({}{}) is not a required 64-bit number", field.name,
                              type_name(field.type), field.nullable ? ", nullable" : ""));
    }
  }
  auto state = std::make_unique<State>();
  state->zstd = ZSTD_createCCtx();
  if (state->zstd == nullptr) return fail("create a Zstandard context");
  Result<int> fd = create_truncate(path);
  if (!fd) return fail(std::move(fd).error());
  state->fd = *fd;
  state->path = path;
  // Must precede the move of the schema below.
  state->names = parquet_column_names(*schema);
  state->schema = std::move(schema);
  state->zstd_level = zstd_level;
  // Occupies the first four bytes, so the first page starts at offset 4.
  if (Status written = state->write(kMagic); !written) return fail(std::move(written).error());
  return NumericParquetWriter(std::move(state));
}

NumericParquetWriter::NumericParquetWriter(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
// The move operations and the destructor are defined here because unique_ptr needs the complete
// State to delete it. A moved-from writer has no state: writing and closing report it as closed,
// but schema() must not be called on it.
NumericParquetWriter::NumericParquetWriter(NumericParquetWriter&& other) noexcept = default;
NumericParquetWriter& NumericParquetWriter::operator=(NumericParquetWriter&& other) noexcept =
    default;
NumericParquetWriter::~NumericParquetWriter() = default;

Status NumericParquetWriter::write_row_group(const RecordBatch& batch,
                                             const StillWanted& still_wanted) {
  if (!state_ || state_->fd < 0) return fail("the Parquet writer is closed");
  const Schema& expected = *state_->schema;
  bool fits = batch.num_columns() == expected.size();
  // Testing `fits` first keeps the loop from indexing columns that the batch does not have.
  for (size_t c = 0; fits && c < expected.size(); ++c) {
    fits = batch.column(c).type() == expected.field(c).type && batch.column(c).null_count() == 0;
  }
  if (!fits)
    return state_->give_up(Error("record batch does not match the Parquet writer's schema"));
  if (batch.num_rows() == 0) return {};
  // The page header stores sizes as signed 32-bit numbers: 268,435,455 rows of 8 bytes are
  // 2,147,483,640 bytes, just below the limit of 2,147,483,647.
  if (batch.num_rows() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 8)) {
    return state_->give_up(
        Error("a Parquet row group of this writer holds at most 268,435,455 rows"));
  }
  NumericRowGroup group;
  group.rows = static_cast<int64_t>(batch.num_rows());
  group.chunks.reserve(batch.num_columns());
  for (size_t c = 0; c < batch.num_columns(); ++c) {
    if (!is_wanted(still_wanted)) return state_->give_up(stopped_error());
    Result<NumericChunk> chunk = state_->write_chunk(batch.column(c));
    if (!chunk) {
      return state_->give_up(std::move(chunk).error().context(path_text(state_->path)));
    }
    group.chunks.push_back(std::move(*chunk));
  }
  // Recorded only after all its columns succeeded, so the footer never describes a partial row
  // group.
  state_->row_groups.push_back(std::move(group));
  return {};
}

// Readers start at the end of the file: the magic, before it the footer's length in four bytes,
// and before that the footer. Each write runs only if the previous one succeeded, and the last
// step flushes what is still buffered.
Status NumericParquetWriter::close() {
  if (!state_ || state_->fd < 0) return fail("the Parquet writer is closed");
  State& state = *state_;
  const std::string footer = state.footer();
  const auto length = static_cast<uint32_t>(footer.size());
  char length_bytes[4];
  std::memcpy(length_bytes, &length, sizeof length);
  Status written = state.write(footer);
  if (written) written = state.write({length_bytes, 4});
  if (written) written = state.write(kMagic);
  if (written) written = state.write_pending();
  // close_file comes first in the condition so that the descriptor is released even after a failed
  // write; its own error is reported only when there was no earlier one.
  if (!state.close_file() && written) written = fail(Error::last_os());
  if (!written) return fail(std::move(written).error().context(path_text(state.path)));
  return {};
}

const SchemaRef& NumericParquetWriter::schema() const {
  return state_->schema;
}

}  // namespace morrowtide
