#include "app/lifecycle/bootstrap.h"

#include <utility>

#include "app/lifecycle/app_dirs.h"
#include "observability/observability.h"
#include "platform/fs.h"
#include "storage/settings/settings.h"

namespace morrowtide {

Result<Bootstrapped> bootstrap_app() {
  return bootstrap_app(FolderEnvironment::current());
}

Result<Bootstrapped> bootstrap_app(const FolderEnvironment& env) {
  Result<AppDirs> dirs = AppDirs::discover(env);
  if (!dirs) return fail(std::move(dirs.error()));
  if (Status created = create_dir_all(dirs->logs_dir); !created) {
    return fail(std::move(created.error()));
  }
  Result<std::filesystem::path> warnings_log = init_observability(dirs->logs_dir);
  if (!warnings_log) return fail(std::move(warnings_log.error()));

  const std::filesystem::path settings_path = dirs->config_dir / "settings.json";
  AppSettings settings = load_settings(settings_path);
  if (Status saved = save_settings(settings, settings_path); !saved) {
    return fail(std::move(saved.error()));
  }
  if (settings.cache_root) dirs->cache_dir = *settings.cache_root;
  if (Status created = dirs->create_all(); !created) return fail(std::move(created.error()));

  log_event(LogLevel::Debug, kLifecycleTarget, "compiled performance tuning",
            {{"base_bucket_rows", uint64_t{256}},
             {"fanout", uint64_t{16}},
             {"csv_batch_rows", uint64_t{65536}},
             {"lod_write_batch_rows", uint64_t{65536}},
             {"plot_point_budget", uint64_t{60000}},
             {"resize_debounce_ms", uint64_t{150}},
             {"session_save_debounce_ms", uint64_t{500}}});
  return Bootstrapped{Controller(std::move(*dirs), std::move(settings)), std::move(*warnings_log)};
}

}  // namespace morrowtide
