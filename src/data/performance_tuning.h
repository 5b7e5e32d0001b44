#pragma once

#include <cstdint>

namespace morrowtide {

// The compiled constants that set the cache's shape and the interface's pace; logged once at
// start, in this order, and read from here wherever they are used.
struct PerformanceTuning {
  uint64_t base_bucket_rows;          // rows summarised by one level-1 bucket
  uint64_t fanout;                    // buckets of a level merged into one of the next
  uint64_t csv_batch_rows;            // rows read from a CSV slice at once
  uint64_t lod_write_batch_rows;      // level rows written to Parquet at once
  uint64_t plot_point_budget;         // points all plotted series together may draw
  uint64_t resize_debounce_ms;        // quiet time after a resize before charts are asked again
  uint64_t session_save_debounce_ms;  // delay of the layout save after the first change
};

inline constexpr PerformanceTuning kPerformanceTuning{
    .base_bucket_rows = 256,
    .fanout = 16,
    .csv_batch_rows = 65536,
    .lod_write_batch_rows = 65536,
    .plot_point_budget = 60000,
    .resize_debounce_ms = 150,
    .session_save_debounce_ms = 500,
};

}  // namespace morrowtide
