#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/cache/manifest.h"
#include "platform/columnar.h"

namespace morrowtide {

// Everything one build of the dataset cache needs; moved into the build.
struct BuildRequest {
  std::vector<std::filesystem::path> source_paths;  // the slices, in the chosen order
  std::filesystem::path datasets_dir;               // the cache root joined with "datasets"
  SchemaRef schema;                                 // the inspected schema of the first slice
  size_t x_column_index = 0;
  uint64_t base_bucket_rows = 256;
  uint64_t fanout = 16;
  uint64_t csv_batch_rows = 65536;
  uint64_t lod_write_batch_rows = 65536;
};

// What a successful build returns.
struct BuildOutcome {
  std::filesystem::path datasets_dir;
  CacheManifest manifest;
};

}  // namespace morrowtide
