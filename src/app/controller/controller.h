#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/controller/worker_runtime.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/requests.h"
#include "platform/columnar.h"
#include "platform/error.h"
#include "session/store/layout_session.h"
#include "storage/dirs/app_dirs.h"
#include "storage/settings/settings.h"
#include "update/update_check.h"

namespace morrowtide {

inline constexpr std::string_view kRuntimeNotAttached = "background runtime is not attached";

// The source set chosen last.
struct RegisteredSources {
  std::string source_id;                     // 64 lowercase hexadecimal digits
  std::vector<std::filesystem::path> paths;  // as chosen, in the order chosen
};

// The one place through which the interface reaches the background runtime. It registers
// sources, starts inspections, hands out the generations of builds and chart queries from one
// counter, and keeps per source the newest M4 result that was still current when it arrived.
// Built at start-up without a runtime; the application object attaches one and owns it.
class Controller {
 public:
  // Reads "layout.json" of the session directory only when `restore_layout` is on; never fails.
  Controller(AppDirs dirs, AppSettings settings);

  // Computes the SourceId of the paths in the given order and makes them the registered
  // sources; a failure leaves the earlier registration in place.
  Result<std::string> register_sources(const std::vector<std::filesystem::path>& paths);
  Status start_inspection(const std::string& source_id, std::vector<std::filesystem::path> paths);
  // The build's generation.
  Result<uint64_t> start_build(const std::string& source_id,
                               std::vector<std::filesystem::path> paths, SchemaRef schema,
                               size_t x_column_index);
  // The query's generation.
  Result<uint64_t> submit_query(const std::string& source_id, const ViewportRequest& view);
  // Keeps the result when its generation is the newest requested for its source.
  bool accept_current_result(std::shared_ptr<const M4Result> result);

  std::unique_ptr<WorkerRuntime> runtime;
  AppDirs dirs;
  std::filesystem::path layout_path;
  std::optional<RegisteredSources> registered;
  std::optional<UpdateCheckResult> update_notice;
  LayoutSession layout;
  AppSettings settings;
  std::unordered_map<std::string, uint64_t> pending_generations;
  std::unordered_map<std::string, std::shared_ptr<const M4Result>> accepted_results;
  uint64_t generation = 0;
  uint64_t table_request_id = 0;

 private:
  // The next generation, recorded as the source's pending one.
  uint64_t next_generation(const std::string& source_id);
};

}  // namespace morrowtide
