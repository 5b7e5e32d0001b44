#pragma once

#include <string_view>

#include "data/cache/build_request.h"
#include "pipeline/build/progress.h"
#include "platform/error.h"

namespace morrowtide {

inline constexpr std::string_view kCacheTarget = "morrowtide_demo::data::cache";

// Replaces the dataset directory of the request with a fresh cache of its slices: the Base
// file, the level files and, last, "manifest.json". Blocks until the build ends; progress
// and cancellation go through `reporter`.
Result<BuildOutcome> build_dataset_cache(BuildRequest request, BuildProgressReporter& reporter);

}  // namespace morrowtide
