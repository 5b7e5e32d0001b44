#pragma once

#include <cstdint>

#include "platform/columnar.h"

namespace morrowtide {

// Rows per row group of the Base file and the Zstandard level of every cache file.
inline constexpr uint64_t kBaseRowGroupRows = 524288;
inline constexpr int kCacheZstdLevel = 1;

// The Base file's schema: `row_index` (UInt64) and `primary_x_ms` (Int64), both
// non-nullable, then every field of the inspected schema unchanged.
SchemaRef base_schema(const Schema& inspected);

}  // namespace morrowtide
