#pragma once

#include <filesystem>

#include "app/controller/controller.h"
#include "platform/error.h"
#include "platform/known_folders.h"

namespace morrowtide {

inline constexpr std::string_view kLifecycleTarget = "morrowtide_demo::app::lifecycle";

struct Bootstrapped {
  Controller controller;
  std::filesystem::path warnings_log;
};

// Everything before the window exists: the application directories, logging, the settings
// (loaded, then written back in their canonical form), the effective cache root and the
// controller. The first failure stops it and is returned unchanged.
Result<Bootstrapped> bootstrap_app();
Result<Bootstrapped> bootstrap_app(const FolderEnvironment& env);

}  // namespace morrowtide
