/*
 * Numbers builds and chart queries from one rising counter before they go to the runtime, and
 * records the latest number per source as its pending one. A result coming back is kept only while
 * its number equals the pending one, so a newer build or query for the same source makes earlier
 * results stale. The calls that start work need an attached runtime and fail without one, before a
 * number is taken. Registering sources starts no work.
 */
#include "app/controller/controller.h"

#include <utility>

#include "data/performance_tuning.h"
#include "data/source_id.h"

namespace morrowtide {

Controller::Controller(AppDirs dirs_in, AppSettings settings_in)
    : dirs(std::move(dirs_in)), settings(std::move(settings_in)) {
  // The body reads the members, because both parameters have been moved from. The path is set even
  // when restoring is off; `layout` then keeps its default state.
  layout_path = dirs.session_dir / "layout.json";
  if (settings.restore_layout) layout = LayoutSession::load(layout_path);
}

Result<std::string> Controller::register_sources(const std::vector<std::filesystem::path>& paths) {
  Result<SourceId> id = compute_source_id(paths);
  if (!id) return fail(std::move(id.error()));
  // Only the registration is replaced; pending generations and accepted results of earlier sources
  // stay in their maps.
  registered = RegisteredSources{id->text, paths};
  return id->text;
}

Status Controller::start_inspection(const std::string& source_id,
                                    std::vector<std::filesystem::path> paths) {
  if (!runtime) return fail(std::string(kRuntimeNotAttached));
  return runtime->start_inspection(source_id, std::move(paths));
}

Result<uint64_t> Controller::start_build(const std::string& source_id,
                                         std::vector<std::filesystem::path> paths, SchemaRef schema,
                                         size_t x_column_index) {
  if (!runtime) return fail(std::string(kRuntimeNotAttached));
  // Recorded before the request is sent, so earlier results for this source are refused from here
  // on, even if the submission then fails.
  const uint64_t build_generation = next_generation(source_id);
  BuildRequest request;
  request.source_paths = std::move(paths);
  request.datasets_dir = dirs.cache_dir / "datasets";
  request.schema = std::move(schema);
  request.x_column_index = x_column_index;
  request.base_bucket_rows = kPerformanceTuning.base_bucket_rows;
  request.fanout = kPerformanceTuning.fanout;
  request.csv_batch_rows = kPerformanceTuning.csv_batch_rows;
  request.lod_write_batch_rows = kPerformanceTuning.lod_write_batch_rows;
  if (Status sent = runtime->submit_build(source_id, build_generation, std::move(request)); !sent) {
    return fail(std::move(sent.error()));
  }
  return build_generation;
}

Result<uint64_t> Controller::submit_query(const std::string& source_id,
                                          const ViewportRequest& view) {
  if (!runtime) return fail(std::string(kRuntimeNotAttached));
  const uint64_t query_generation = next_generation(source_id);
  runtime->submit_query(source_id, query_generation, view);
  return query_generation;
}

bool Controller::accept_current_result(std::shared_ptr<const M4Result> result) {
  const auto pending = pending_generations.find(result->source_id);
  // With queries 4 and 5 made for one source, result 4 finds 5 pending and is refused. A source
  // without a pending number is refused as well.
  if (pending == pending_generations.end() || pending->second != result->generation) return false;
  // The key refers into the result itself, which stays alive because the map takes over the
  // pointer.
  accepted_results.insert_or_assign(result->source_id, std::move(result));
  return true;
}

// Counting is shared by all sources: requests for A, B and A get 1, 2 and 3, leaving 3 pending for
// A and 2 for B.
uint64_t Controller::next_generation(const std::string& source_id) {
  ++generation;
  pending_generations.insert_or_assign(source_id, generation);
  return generation;
}

}  // namespace morrowtide
