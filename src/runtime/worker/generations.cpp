/*
 * Tells whether background work is still wanted by comparing its generation with the latest one
 * recorded for its source. Builds must first pass a test on the shared active source.
 */
#include "runtime/worker/generations.h"

namespace morrowtide {

std::shared_ptr<GenerationMap> make_generation_map() {
  return std::make_shared<GenerationMap>("generation mutex");
}

std::shared_ptr<ActiveSource> make_active_source() {
  return std::make_shared<ActiveSource>("active source mutex");
}

void set_generation(GenerationMap& generations, std::string_view source_id, uint64_t generation) {
  generations.with([&](auto& map) { map.insert_or_assign(std::string(source_id), generation); });
}

bool generation_matches(GenerationMap& generations, std::string_view source_id,
                        uint64_t generation) {
  // With 5 recorded, both 4 and 6 fail, as does a source with no entry.
  return generations.with([&](auto& map) {
    const auto found = map.find(source_id);
    return found != map.end() && found->second == generation;
  });
}

bool is_current(ActiveSource& active_source, GenerationMap& generations, std::string_view source_id,
                uint64_t generation) {
  // With no active source set yet, any id passes here and the generation alone decides.
  const bool source_ok = active_source.with([&](const ActiveSourceState& state) {
    if (state.stopping) return false;
    return !state.source_id || *state.source_id == source_id;
  });
  return source_ok && generation_matches(generations, source_id, generation);
}

}  // namespace morrowtide
