#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/cache/build_request.h"
#include "data/cache/manifest.h"
#include "pipeline/build/level_files.h"
#include "pipeline/build/progress.h"
#include "platform/error.h"

namespace morrowtide {

inline constexpr std::string_view kPipelineBuildTarget = "morrowtide_demo::pipeline::build";

// What the pipeline build produced; the manifest is made from it.
struct BuildArtifacts {
  std::filesystem::path base_file;
  std::vector<FinishedLevel> levels;  // in level order
  std::vector<SeriesEntry> series;
  uint64_t row_count = 0;
  int64_t x_min_ms = 0;
  int64_t x_max_ms = 0;
  uint64_t record_batches = 0;
  uint64_t base_bytes = 0;
  double csv_read_ms = 0.0;
  double x_normalize_ms = 0.0;
  double lod_aggregate_ms = 0.0;
  double base_write_ms = 0.0;
  double finalize_ms = 0.0;
};

// "s" and the position in the series list, at least four digits: s0000, s0001, ..., s10000.
std::string series_id(size_t position);

// Streams every slice of the request into the Base file and the level files below
// `datasets_dir` (which must not exist yet or be empty), reporting progress after every
// batch. Every failure stops all readers and writers before it returns.
Result<BuildArtifacts> build_dataset(const BuildRequest& request, XInputKind x_kind,
                                     BuildProgressReporter& reporter);

}  // namespace morrowtide
