/*
 * Maps positions to the column names of the cache's Parquet files. For a Base file,
 * base_source_columns drops the fixed leading names from the footer's list and base_source_column
 * indexes what is left. For a level file, level_column_names builds the whole list through the
 * same two helpers that name a single column, so both spellings agree.
 */
#include "data/cache/cache_columns.h"

#include <fmt/format.h>

namespace morrowtide {

std::vector<std::string> base_source_columns(std::span<const std::string> base_file_columns) {
  // The guard also keeps begin() + 2 within the span when fewer than two names are given.
  if (base_file_columns.size() <= kBaseFixedColumns) return {};
  return {base_file_columns.begin() + kBaseFixedColumns, base_file_columns.end()};
}

Result<std::string_view> base_source_column(std::span<const std::string> source_columns,
                                            uint64_t source_column_index) {
  if (source_column_index >= source_columns.size()) {
    // Indexes count from 0 but the message counts from 1: index 4 is reported as #5.
    return fail(
        fmt::format("the Base file has no column for source column #{}", source_column_index + 1));
  }
  return std::string_view(source_columns[source_column_index]);
}

std::string level_point_column(std::string_view series_id, size_t role, size_t part) {
  return fmt::format("{}__{}_{}", series_id, kSummaryRoles[role], kPointParts[part]);
}

std::string level_valid_count_column(std::string_view series_id) {
  return fmt::format("{}__valid_count", series_id);
}

std::vector<std::string> level_column_names(const std::vector<SeriesEntry>& series) {
  std::vector<std::string> names(kLevelBucketColumns.begin(), kLevelBucketColumns.end());
  // Two series reserve 6 + 2 * 13 = 32 names.
  names.reserve(names.size() + series.size() * kLevelColumnsPerSeries);
  for (const SeriesEntry& entry : series) {
    for (size_t role = 0; role < kSummaryRoles.size(); ++role) {
      for (size_t part = 0; part < kPointParts.size(); ++part) {
        names.push_back(level_point_column(entry.id, role, part));
      }
    }
    names.push_back(level_valid_count_column(entry.id));
  }
  return names;
}

}  // namespace morrowtide
