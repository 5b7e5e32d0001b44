/*
 * Brings the program up to the point where a controller exists, in an order where each step rests
 * on the one before. The directories are located first, logging opens in one of them, the settings
 * are read from another, and the settings then decide the cache directory before the remaining
 * directories are created.
 */
#include "app/lifecycle/bootstrap.h"

#include <utility>

#include "data/performance_tuning.h"
#include "observability/observability.h"
#include "storage/dirs/app_dirs.h"
#include "storage/settings/settings.h"

namespace morrowtide {

Result<Bootstrapped> bootstrap_app() {
  return bootstrap_app(FolderEnvironment::current());
}

Result<Bootstrapped> bootstrap_app(const FolderEnvironment& env) {
  Result<AppDirs> dirs = AppDirs::discover(env);
  if (!dirs) return fail(std::move(dirs.error()));
  // Created here, before logging, and again by the logging set-up; both name the directory.
  if (Status created = create_log_directory(dirs->logs_dir); !created) {
    return fail(std::move(created.error()));
  }
  Result<std::filesystem::path> warnings_log = init_observability(dirs->logs_dir);
  if (!warnings_log) return fail(std::move(warnings_log.error()));

  const std::filesystem::path settings_path = dirs->config_dir / "settings.json";
  AppSettings settings = load_settings(settings_path);
  // Saving also fails the start, so a settings file that cannot be written is noticed here.
  if (Status saved = save_settings(settings, settings_path); !saved) {
    return fail(std::move(saved.error()));
  }
  // Must come before create_all and the controller, so that both work with the chosen cache
  // directory.
  if (settings.cache_root) dirs->cache_dir = *settings.cache_root;
  if (Status created = dirs->create_all(); !created) return fail(std::move(created.error()));

  log_event(LogLevel::Debug, kLifecycleTarget, "compiled performance tuning",
            {{"base_bucket_rows", kPerformanceTuning.base_bucket_rows},
             {"fanout", kPerformanceTuning.fanout},
             {"csv_batch_rows", kPerformanceTuning.csv_batch_rows},
             {"lod_write_batch_rows", kPerformanceTuning.lod_write_batch_rows},
             {"plot_point_budget", kPerformanceTuning.plot_point_budget},
             {"resize_debounce_ms", kPerformanceTuning.resize_debounce_ms},
             {"session_save_debounce_ms", kPerformanceTuning.session_save_debounce_ms}});
  // Directories and settings are handed over by move and must not be used after this.
  return Bootstrapped{Controller(std::move(*dirs), std::move(settings)), std::move(*warnings_log)};
}

}  // namespace morrowtide
