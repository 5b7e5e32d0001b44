#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/worker/named_mutex.h"

namespace morrowtide {

// Source id text to the latest generation requested for it, behind "generation mutex".
using GenerationMap = Guarded<std::map<std::string, uint64_t, std::less<>>>;

struct ActiveSourceState {
  std::optional<std::string> source_id;  // unset at start, replaced by every inspection
  // Set once when the runtime is being stopped: no build is current from then on, so a
  // running build ends at its next progress step instead of holding up the stop.
  bool stopping = false;
};
// The active source, behind "active source mutex".
using ActiveSource = Guarded<ActiveSourceState>;

std::shared_ptr<GenerationMap> make_generation_map();
std::shared_ptr<ActiveSource> make_active_source();

// Records `generation` as the latest of the source, whatever was recorded before.
void set_generation(GenerationMap& generations, std::string_view source_id, uint64_t generation);

// True exactly when the source has a recorded generation and it equals `generation`.
bool generation_matches(GenerationMap& generations, std::string_view source_id,
                        uint64_t generation);

// The currency test of builds: false while another source is active or the runtime is
// stopping, else `generation_matches`. The two mutexes are taken one after the other.
bool is_current(ActiveSource& active_source, GenerationMap& generations, std::string_view source_id,
                uint64_t generation);

}  // namespace morrowtide
