/*
 * Finds the per-user folders from a snapshot of environment values, so the lookup itself depends
 * on its argument alone. Both lookups share xdg_folder and differ only in the variable and the
 * path below HOME.
 */
#include "platform/known_folders.h"

#include <cstdlib>

namespace morrowtide {
namespace {

// Copies the value, since later changes to the environment may invalidate getenv's pointer. A
// variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An empty or relative value counts as unset: with XDG_CONFIG_HOME "cfg" and HOME "/home/u", the
// settings folder is "/home/u/.config".
std::optional<std::filesystem::path> absolute_path(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The XDG folder when its variable holds an absolute path, else the fallback below HOME.
std::optional<std::filesystem::path> xdg_folder(const std::optional<std::string>& xdg_value,
                                                const FolderEnvironment& env,
                                                const std::filesystem::path& below_home) {
  if (auto folder = absolute_path(xdg_value)) return folder;
  if (auto home = absolute_path(env.home)) return *home / below_home;
  return std::nullopt;
}

}  // namespace

FolderEnvironment FolderEnvironment::current() {
  return {env_value("HOME"), env_value("XDG_CONFIG_HOME"), env_value("XDG_DATA_HOME")};
}

std::optional<std::filesystem::path> roaming_app_data_dir(const FolderEnvironment& env) {
  return xdg_folder(env.xdg_config_home, env, ".config");
}

std::optional<std::filesystem::path> local_app_data_dir(const FolderEnvironment& env) {
  return xdg_folder(env.xdg_data_home, env, std::filesystem::path(".local") / "share");
}

}  // namespace morrowtide
