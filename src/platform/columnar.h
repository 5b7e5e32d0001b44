#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

// Columnar data in the manner of Apache Arrow: schemas, typed columns with a validity
// bitmap, and record batches that share their columns.
enum class DataType : uint8_t {
  Null,
  Boolean,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float16,
  Float32,
  Float64,
  Date32,
  Utf8,
};

// The Arrow debug name of the type ("Int64", "Float64", "Utf8", "Date32", ...).
std::string_view type_name(DataType type);
// Integer and floating-point types, Int8 to UInt64 and Float16 to Float64.
bool is_numeric(DataType type);

struct Field {
  std::string name;
  DataType type = DataType::Null;
  bool nullable = true;
  friend bool operator==(const Field&, const Field&) = default;
};

struct Schema {
  std::vector<Field> fields;
  size_t size() const { return fields.size(); }
  const Field& field(size_t i) const { return fields[i]; }
  friend bool operator==(const Schema&, const Schema&) = default;
};
using SchemaRef = std::shared_ptr<const Schema>;

// One column. Values are stored by type: Boolean and UInt8 as uint8_t, Date32 as int32_t
// (days since 1970-01-01), Float16 as its uint16_t bits, Utf8 as offsets into one byte
// buffer. A null cell stores 0, 0.0 or the empty text at its position, so values can be
// read by position without consulting validity.
class Column {
 public:
  explicit Column(DataType type);

  DataType type() const { return type_; }
  size_t size() const { return size_; }
  size_t null_count() const { return null_count_; }
  bool is_null(size_t row) const {
    return !validity_.empty() && (validity_[row >> 3] & (1u << (row & 7))) == 0;
  }

  // A finished column from its values, stored as append would store them (a null holds 0 or
  // 0.0), and its LSB-first validity bitmap, empty when no value is null.
  template <class T>
  static Column from_values(DataType type, std::vector<T> values, std::vector<uint8_t> validity,
                            size_t null_count) {
    Column column(type);
    column.size_ = values.size();
    column.storage_ = std::move(values);
    column.validity_ = std::move(validity);
    column.null_count_ = null_count;
    return column;
  }
  // A finished Utf8 column: `offsets` holds one entry more than there are rows, from 0.
  static Column from_texts(std::vector<uint64_t> offsets, std::string bytes,
                           std::vector<uint8_t> validity, size_t null_count);
  // A finished Null column.
  static Column nulls(size_t rows);

  void reserve(size_t rows, size_t text_bytes = 0);
  void append_null();
  void append_bool(bool value);
  void append_int(int64_t value);    // Int8 to Int64 and Date32; narrowed to the type
  void append_uint(uint64_t value);  // UInt8 to UInt64, narrowed; Float16 takes its bits
  void append_double(double value);  // Float32 and Float64
  void append_text(std::string_view value);

  // The values of a column whose storage type is T.
  template <class T>
  std::span<const T> values() const {
    return std::get<std::vector<T>>(storage_);
  }
  std::string_view text(size_t row) const;
  bool boolean(size_t row) const { return values<uint8_t>()[row] != 0; }

 private:
  struct Text {
    std::vector<uint64_t> offsets{0};
    std::string bytes;
  };
  using Storage = std::variant<std::monostate, std::vector<uint8_t>, std::vector<int8_t>,
                               std::vector<int16_t>, std::vector<int32_t>, std::vector<int64_t>,
                               std::vector<uint16_t>, std::vector<uint32_t>, std::vector<uint64_t>,
                               std::vector<float>, std::vector<double>, Text>;

  void mark_valid();
  void append_zero();

  DataType type_;
  size_t size_ = 0;
  size_t null_count_ = 0;
  std::vector<uint8_t> validity_;  // LSB-first bitmap; empty while the column has no null
  Storage storage_;
};
using ColumnRef = std::shared_ptr<const Column>;

// A schema and one column per field, all of one length.
class RecordBatch {
 public:
  // Fails when the columns do not match the schema in count, type or length.
  static Result<RecordBatch> make(SchemaRef schema, std::vector<ColumnRef> columns);

  const SchemaRef& schema() const { return schema_; }
  size_t num_rows() const { return num_rows_; }
  size_t num_columns() const { return columns_.size(); }
  const Column& column(size_t i) const { return *columns_[i]; }
  const ColumnRef& column_ref(size_t i) const { return columns_[i]; }
  const std::vector<ColumnRef>& columns() const { return columns_; }

 private:
  RecordBatch(SchemaRef schema, std::vector<ColumnRef> columns, size_t rows)
      : schema_(std::move(schema)), columns_(std::move(columns)), num_rows_(rows) {}

  SchemaRef schema_;
  std::vector<ColumnRef> columns_;
  size_t num_rows_;
};

}  // namespace morrowtide
