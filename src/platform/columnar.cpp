/*
 * Builds typed columns value by value or from finished buffers, and joins them into record batches
 * checked against a schema. The constructor decides which alternative the storage variant holds,
 * and the append calls rely on that choice: one that does not suit the column's type makes
 * std::get throw std::bad_variant_access. An append stores its value first and advances the row
 * count last, because the bitmap arithmetic takes the count as the index of the new row. The
 * validity bitmap comes into being at the first null, so a column without nulls carries none.
 */
#include "platform/columnar.h"

#include <array>

#include <fmt/format.h>

namespace morrowtide {

std::string_view type_name(DataType type) {
  // Indexed by the enumerator's value, so the names must stay in the order in which DataType
  // declares its types.
  static constexpr std::array<std::string_view, 15> kNames = {
      "Null",   "Boolean", "Int8",    "Int16",   "Int32",   "Int64",  "UInt8", "UInt16",
      "UInt32", "UInt64",  "Float16", "Float32", "Float64", "Date32", "Utf8"};
  return kNames[static_cast<size_t>(type)];
}

bool is_numeric(DataType type) {
  // Relies on DataType declaring Int8 to Float64 as one unbroken run; Boolean lies before it,
  // Date32 and Utf8 after it.
  return type >= DataType::Int8 && type <= DataType::Float64;
}

Column::Column(DataType type) : type_(type) {
  switch (type) {
    case DataType::Null:
      // Storage stays std::monostate: a Null column has only its row count and bitmap.
      break;
    case DataType::Boolean:
    case DataType::UInt8:
      storage_.emplace<std::vector<uint8_t>>();
      break;
    case DataType::Int8:
      storage_.emplace<std::vector<int8_t>>();
      break;
    case DataType::Int16:
      storage_.emplace<std::vector<int16_t>>();
      break;
    case DataType::Int32:
    case DataType::Date32:
      storage_.emplace<std::vector<int32_t>>();
      break;
    case DataType::Int64:
      storage_.emplace<std::vector<int64_t>>();
      break;
    case DataType::UInt16:
    case DataType::Float16:
      storage_.emplace<std::vector<uint16_t>>();
      break;
    case DataType::UInt32:
      storage_.emplace<std::vector<uint32_t>>();
      break;
    case DataType::UInt64:
      storage_.emplace<std::vector<uint64_t>>();
      break;
    case DataType::Float32:
      storage_.emplace<std::vector<float>>();
      break;
    case DataType::Float64:
      storage_.emplace<std::vector<double>>();
      break;
    case DataType::Utf8:
      storage_.emplace<Text>();
      break;
  }
}

Column Column::from_texts(std::vector<uint64_t> offsets, std::string bytes,
                          std::vector<uint8_t> validity, size_t null_count) {
  Column column(DataType::Utf8);
  // Counted before the next line moves the offsets away. Offsets 0, 3, 5 make two rows, bytes 0 to
  // 2 and 3 to 4; the vector must hold at least the leading 0, or the subtraction wraps round.
  column.size_ = offsets.size() - 1;
  column.storage_ = Text{std::move(offsets), std::move(bytes)};
  column.validity_ = std::move(validity);
  column.null_count_ = null_count;
  return column;
}

Column Column::nulls(size_t rows) {
  Column column(DataType::Null);
  column.size_ = rows;
  column.null_count_ = rows;
  // One clear bit per row, rounded up to whole bytes: 10 rows take 2.
  column.validity_.assign((rows + 7) / 8, 0);
  return column;
}

void Column::reserve(size_t rows, size_t text_bytes) {
  std::visit(
      [&](auto& storage) {
        using S = std::decay_t<decltype(storage)>;
        if constexpr (std::is_same_v<S, Text>) {
          // One entry more than the rows, for the leading 0.
          storage.offsets.reserve(rows + 1);
          storage.bytes.reserve(text_bytes);
        } else if constexpr (!std::is_same_v<S, std::monostate>) {
          storage.reserve(rows);
        }
      },
      storage_);
}

void Column::mark_valid() {
  if (!validity_.empty()) {
    // Rows 0, 8, 16 and so on open a new byte; row 9 then sets bit 1 of byte 1. Without a bitmap
    // there is nothing to record, since is_null reads an empty one as all valid.
    if ((size_ & 7) == 0) validity_.push_back(0);
    validity_[size_ >> 3] |= static_cast<uint8_t>(1u << (size_ & 7));
  }
  ++size_;
}

void Column::append_zero() {
  std::visit(
      [](auto& storage) {
        using S = std::decay_t<decltype(storage)>;
        if constexpr (std::is_same_v<S, Text>) {
          // Repeating the current end as the next offset gives the row an empty text.
          storage.offsets.push_back(storage.bytes.size());
        } else if constexpr (!std::is_same_v<S, std::monostate>) {
          storage.emplace_back();
        }
      },
      storage_);
}

void Column::append_null() {
  if (validity_.empty()) {
    // First null: every earlier row was valid.
    validity_.assign((size_ >> 3) + 1, 0);
    // With 10 earlier rows the bitmap has 2 bytes; bits 0 to 9 are set here and bit 10, the new
    // row's, stays clear.
    for (size_t row = 0; row < size_; ++row) validity_[row >> 3] |= uint8_t(1u << (row & 7));
  } else if ((size_ & 7) == 0) {
    // A new byte starts at zero, which already marks this row null. Within a byte nothing needs
    // writing, provided the bits past the last row are kept clear.
    validity_.push_back(0);
  }
  append_zero();
  ++size_;
  ++null_count_;
}

void Column::append_bool(bool value) {
  std::get<std::vector<uint8_t>>(storage_).push_back(value ? 1 : 0);
  mark_valid();
}

void Column::append_int(int64_t value) {
  switch (type_) {
    case DataType::Int8:
      std::get<std::vector<int8_t>>(storage_).push_back(int8_t(value));
      break;
    case DataType::Int16:
      std::get<std::vector<int16_t>>(storage_).push_back(int16_t(value));
      break;
    case DataType::Int32:
    case DataType::Date32:
      std::get<std::vector<int32_t>>(storage_).push_back(int32_t(value));
      break;
    default:
      std::get<std::vector<int64_t>>(storage_).push_back(value);
      break;
  }
  mark_valid();
}

void Column::append_uint(uint64_t value) {
  switch (type_) {
    case DataType::UInt8:
      std::get<std::vector<uint8_t>>(storage_).push_back(uint8_t(value));
      break;
    case DataType::UInt16:
    case DataType::Float16:
      std::get<std::vector<uint16_t>>(storage_).push_back(uint16_t(value));
      break;
    case DataType::UInt32:
      std::get<std::vector<uint32_t>>(storage_).push_back(uint32_t(value));
      break;
    default:
      std::get<std::vector<uint64_t>>(storage_).push_back(value);
      break;
  }
  mark_valid();
}

void Column::append_double(double value) {
  if (type_ == DataType::Float32) {
    std::get<std::vector<float>>(storage_).push_back(static_cast<float>(value));
  } else {
    std::get<std::vector<double>>(storage_).push_back(value);
  }
  mark_valid();
}

void Column::append_text(std::string_view value) {
  Text& text = std::get<Text>(storage_);
  text.bytes.append(value);
  text.offsets.push_back(text.bytes.size());
  mark_valid();
}

// The view points into the column's own buffer, so a later append_text can invalidate it. The row
// is not range-checked.
std::string_view Column::text(size_t row) const {
  const Text& text = std::get<Text>(storage_);
  return std::string_view(text.bytes)
      .substr(text.offsets[row], text.offsets[row + 1] - text.offsets[row]);
}

Result<RecordBatch> RecordBatch::make(SchemaRef schema, std::vector<ColumnRef> columns) {
  // Must come first: the loop below reads schema->field(i) for each column without a bounds check.
  if (columns.size() != schema->size()) {
    return fail(fmt::format("number of columns({}) must match number of fields({}) in schema",
                            columns.size(), schema->size()));
  }
  // The first column sets the length the others must match; a batch without columns has 0 rows.
  const size_t rows = columns.empty() ? 0 : columns.front()->size();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Field& field = schema->field(i);
    if (columns[i]->type() != field.type) {
      return fail(
          fmt::format("column types must match schema types, expected {} but found {} at "
                      "column index {}",
                      type_name(field.type), type_name(columns[i]->type()), i));
    }
    if (columns[i]->size() != rows) {
      return fail("all columns in a record batch must have the same length");
    }
    // Null counts are checked too, so a batch cannot break its schema's non-nullable promise.
    if (!field.nullable && columns[i]->null_count() > 0) {
      return fail(fmt::format("column '{}' is declared non-nullable but contains {} nulls",
                              field.name, columns[i]->null_count()));
    }
  }
  return RecordBatch(std::move(schema), std::move(columns), rows);
}

}  // namespace morrowtide
