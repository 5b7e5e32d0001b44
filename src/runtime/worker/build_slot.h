/*
 * Ties each pending build to the generation that must still be current when the I/O worker runs
 * it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "data/cache/build_request.h"
#include "runtime/worker/slots.h"

namespace morrowtide {

struct BuildJob {
  std::string source_id;
  BuildRequest request;
  uint64_t generation = 0;
};

using BuildSlot = Guarded<PendingJobs<std::string, BuildJob>>;

}  // namespace morrowtide
