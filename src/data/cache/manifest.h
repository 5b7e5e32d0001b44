#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

// How the X column is read: integer Unix milliseconds, or date-time text read as UTC.
enum class XInputKind { EpochMs, FixedText };

struct LodLevelEntry {
  uint8_t level = 0;
  uint64_t rows_per_bucket = 0;
  uint64_t bucket_count = 0;
  std::string file;  // relative to the dataset directory
  uint64_t file_size = 0;
  double write_ms = 0.0;
};

struct SeriesEntry {
  std::string id;  // "s0000", "s0001", ...
  std::string source_column_name;
  uint64_t source_column_index = 0;
};

struct BuildMetrics {
  double total_build_ms = 0.0;
  uint64_t source_bytes = 0;
  uint64_t base_bytes = 0;
  uint64_t lod_bytes = 0;
  uint64_t record_batches = 0;
  double csv_read_ms = 0.0;
  double x_normalize_ms = 0.0;
  double lod_aggregate_ms = 0.0;
  double base_write_ms = 0.0;
  double finalize_ms = 0.0;
  double source_mb_per_second = 0.0;
};

// Describes one finished dataset cache; written as "manifest.json" at the end of a build.
struct CacheManifest {
  std::string x_column_name;
  XInputKind x_input_kind = XInputKind::EpochMs;
  uint64_t row_count = 0;
  int64_t x_min_ms = 0;
  int64_t x_max_ms = 0;
  std::string base_file;              // relative to the dataset directory
  std::vector<LodLevelEntry> levels;  // finest first
  std::vector<SeriesEntry> series;    // in series order
  BuildMetrics build_metrics;
};

// "epoch_ms" or "fixed_text".
std::string_view x_input_kind_text(XInputKind kind);

// The path of a file the build wrote inside `dataset_dir`, relative to it, as text (parts
// that are not valid Unicode become U+FFFD). `file` must lie below `dataset_dir`.
std::string relative_artifact_path(const std::filesystem::path& dataset_dir,
                                   const std::filesystem::path& file);

// The text of "manifest.json": pretty JSON with two-space indent, keys in record order,
// floats in the manifest style, no line break at the end.
Result<std::string> serialize_manifest(const CacheManifest& manifest);

}  // namespace morrowtide
