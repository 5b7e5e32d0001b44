#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace morrowtide {

// The environment values that locate the per-user folders (absent when unset).
struct FolderEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;

  // Reads HOME, XDG_CONFIG_HOME and XDG_DATA_HOME of this process.
  static FolderEnvironment current();
};

// Per-user application data that travels with the user (settings): $XDG_CONFIG_HOME when it
// is an absolute path, else $HOME/.config. None when neither gives an absolute path.
std::optional<std::filesystem::path> roaming_app_data_dir(const FolderEnvironment& env);

// Per-user application data kept on this machine (session, logs, cache): $XDG_DATA_HOME when
// it is an absolute path, else $HOME/.local/share. None when neither gives an absolute path.
std::optional<std::filesystem::path> local_app_data_dir(const FolderEnvironment& env);

}  // namespace morrowtide
