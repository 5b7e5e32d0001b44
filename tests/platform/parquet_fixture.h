#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/columnar.h"
#include "platform/duckdb.h"

// Columns to write into Parquet files, and the rows DuckDB reads back from them.
namespace morrowtide::testing {

// One cell of a test column: null, or a value of the column's kind.
using Cell = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

inline ColumnRef make_column(DataType type, const std::vector<Cell>& cells) {
  auto column = std::make_shared<Column>(type);
  for (const Cell& cell : cells) {
    if (std::holds_alternative<std::monostate>(cell)) column->append_null();
    if (const bool* v = std::get_if<bool>(&cell)) column->append_bool(*v);
    if (const int64_t* v = std::get_if<int64_t>(&cell)) column->append_int(*v);
    if (const uint64_t* v = std::get_if<uint64_t>(&cell)) column->append_uint(*v);
    if (const double* v = std::get_if<double>(&cell)) column->append_double(*v);
    if (const std::string* v = std::get_if<std::string>(&cell)) column->append_text(*v);
  }
  return column;
}

// A one-column UInt64 batch holding first, first + 1, ..., first + rows - 1.
inline RecordBatch counting_batch(const SchemaRef& schema, uint64_t first, size_t rows) {
  auto column = std::make_shared<Column>(DataType::UInt64);
  column->reserve(rows);
  for (size_t i = 0; i < rows; ++i) column->append_uint(first + i);
  return RecordBatch::make(schema, {column}).value();
}

inline SchemaRef one_column_schema(DataType type = DataType::UInt64) {
  return std::make_shared<const Schema>(Schema{{{"v", type, true}}});
}

// What read_parquet returns for the file, as record batches.
inline std::vector<RecordBatch> read_rows(const std::filesystem::path& path,
                                          std::string_view select, std::string_view where = "") {
  DuckDatabase database = DuckDatabase::open_in_memory().value();
  DuckConnection connection = DuckConnection::connect(database).value();
  const std::string sql = fmt::format("SELECT {} FROM read_parquet(?) {}", select, where);
  DuckResult result = connection.query(sql, {std::string_view(path.native())}).value();
  return result.fetch_record_batches().value();
}

}  // namespace morrowtide::testing
