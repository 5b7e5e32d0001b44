/*
 * Builds the per-user directory paths from two base folders and, as a separate step, creates them,
 * so discovered paths may name directories that do not exist yet.
 */
#include "storage/dirs/app_dirs.h"

#include "platform/fs.h"

namespace morrowtide {

Result<AppDirs> AppDirs::discover() {
  return discover(FolderEnvironment::current());
}

Result<AppDirs> AppDirs::discover(const FolderEnvironment& env) {
  const std::filesystem::path project = std::filesystem::path("Lumen-Oak") / "Morrowtide";
  const auto local = local_app_data_dir(env);
  const auto roaming = roaming_app_data_dir(env);
  // Both folders are required: with only one of them found, no partial set of directories is
  // returned.
  if (!local || !roaming) return fail("platform does not provide application directories");
  const std::filesystem::path local_project = *local / project;
  // Only config_dir lies under the roaming folder; the other three share the local one.
  return AppDirs{
      .config_dir = *roaming / project / "config",
      .session_dir = local_project / "data" / "session",
      .logs_dir = local_project / "data" / "logs",
      .cache_dir = local_project / "cache",
  };
}

Status AppDirs::create_all() const {
  for (const std::filesystem::path* dir : {&config_dir, &session_dir, &logs_dir, &cache_dir}) {
    if (Status created = create_dir_all(*dir); !created) {
      return fail(
          std::move(created.error()).context("create application directory " + path_text(*dir)));
    }
  }
  return {};
}

}  // namespace morrowtide
