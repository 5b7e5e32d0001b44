#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/cache/manifest.h"
#include "platform/error.h"

namespace morrowtide {

// The column names of the cache's Parquet files. The writers and every query take them from
// here, so that a file is always read under the names it was written with.

// Base file: `row_index`, `primary_x_ms`, then every source column in source order.
inline constexpr size_t kBaseFixedColumns = 2;

// The Base file's columns that hold the source columns, in source order, given all of the
// Base file's column names as its footer lists them. A source column is found by its
// position, never by its CSV header: the Parquet writer renames headers that collide in
// ASCII case, are empty or hold a NUL byte (parquet_column_names), and a header may spell a
// fixed column's name.
std::vector<std::string> base_source_columns(std::span<const std::string> base_file_columns);

// The Base column of source column `source_column_index`, from the list base_source_columns
// gives; fails when the Base file has no such column.
Result<std::string_view> base_source_column(std::span<const std::string> source_columns,
                                            uint64_t source_column_index);

// Level files: six bucket columns, then per series (named by its id) the x, value and row of
// its first, last, min and max point, and its valid count.
inline constexpr std::array<std::string_view, 6> kLevelBucketColumns = {
    "bucket_id", "start_row", "end_row_exclusive", "bucket_x_start", "bucket_x_end", "row_count"};
inline constexpr std::array<std::string_view, 4> kSummaryRoles = {"first", "last", "min", "max"};
inline constexpr std::array<std::string_view, 3> kPointParts = {"x", "value", "row"};
inline constexpr size_t kLevelColumnsPerSeries = kSummaryRoles.size() * kPointParts.size() + 1;

// "{id}__{role}_{part}": `role` indexes kSummaryRoles, `part` kPointParts.
std::string level_point_column(std::string_view series_id, size_t role, size_t part);
// "{id}__valid_count".
std::string level_valid_count_column(std::string_view series_id);
// Every column of a level file, in file order: 6 + 13 per series.
std::vector<std::string> level_column_names(const std::vector<SeriesEntry>& series);

}  // namespace morrowtide
