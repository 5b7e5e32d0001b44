#pragma once

#include <filesystem>

#include "platform/error.h"
#include "platform/known_folders.h"

namespace morrowtide {

// The four per-user directories of the application.
struct AppDirs {
  std::filesystem::path config_dir;   // settings.json, update-state.json
  std::filesystem::path session_dir;  // layout.json
  std::filesystem::path logs_dir;     // warnings.log, warnings.1.log
  std::filesystem::path cache_dir;    // the cache root; replaced at start by cache_root when set

  // Derives the directories from the user's folders; touches nothing on disk.
  static Result<AppDirs> discover();
  static Result<AppDirs> discover(const FolderEnvironment& env);

  // Creates the four directories in field order, with their missing parents. The first
  // failure stops it: "create application directory {path}".
  Status create_all() const;

  friend bool operator==(const AppDirs&, const AppDirs&) = default;
};

}  // namespace morrowtide
