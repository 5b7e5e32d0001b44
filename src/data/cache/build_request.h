#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/cache/manifest.h"
#include "data/performance_tuning.h"
#include "platform/columnar.h"

namespace morrowtide {

// Everything one build of the dataset cache needs; moved into the build.
struct BuildRequest {
  std::vector<std::filesystem::path> source_paths;  // the slices, in the chosen order
  std::filesystem::path datasets_dir;               // the cache root joined with "datasets"
  SchemaRef schema;                                 // the inspected schema of the first slice
  size_t x_column_index = 0;
  uint64_t base_bucket_rows = kPerformanceTuning.base_bucket_rows;
  uint64_t fanout = kPerformanceTuning.fanout;
  uint64_t csv_batch_rows = kPerformanceTuning.csv_batch_rows;
  uint64_t lod_write_batch_rows = kPerformanceTuning.lod_write_batch_rows;
};

// What a successful build returns.
struct BuildOutcome {
  std::filesystem::path datasets_dir;
  CacheManifest manifest;
};

}  // namespace morrowtide
