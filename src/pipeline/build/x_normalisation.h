#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

#include "data/cache/manifest.h"
#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

// Whether field `index` of the schema is a series: not the X column, a name that contains
// neither "time" nor "date" once A-Z are lower-cased, and an integer or floating-point type.
bool is_series_column(const Schema& schema, size_t index, size_t x_column_index);

// The indices of the schema's series columns, lazily and in schema order.
inline auto series_column_candidates(const Schema& schema, size_t x_column_index) {
  return std::views::iota(size_t{0}, schema.size()) |
         std::views::filter([&schema, x_column_index](size_t index) {
           return is_series_column(schema, index, x_column_index);
         });
}

// The series columns in schema order; the position in the list is the series number.
std::vector<size_t> series_column_indices(const Schema& schema, size_t x_column_index);

// How the X column is read, from the type of the X field: Int64 gives EpochMs, Utf8 gives
// FixedText; any other type fails with "unsupported X data type: {type}".
Result<XInputKind> choose_x_input_kind(DataType x_type);

// The X of every row of the batch in Unix milliseconds. `first_row` is the row index of the
// batch's first row within the source; an error about a null Int64 cell names its row.
Result<std::vector<int64_t>> extract_x_values(const RecordBatch& batch, size_t x_column_index,
                                              XInputKind kind, uint64_t first_row);

// Parses date-time text "%Y-%m-%d %H:%M:%S%.3f" (the "." and the milliseconds optional),
// read as UTC, into Unix milliseconds. A missing text fails with "time text is null"; any
// other failure is "parse time text {text}" over the reason.
Result<int64_t> parse_time_text(std::optional<std::string_view> text);

// The batch's column at `column_index` as Float64: integers to the nearest double, Float16
// and Float32 widened exactly, Float64 shared unchanged; nulls stay null and hold 0.0.
Result<ColumnRef> cast_series_to_f64(const RecordBatch& batch, size_t column_index);

// The values of cast columns, in the same order; each column must be Float64.
std::vector<std::span<const double>> collect_f64_arrays(std::span<const ColumnRef> columns);

}  // namespace morrowtide
