#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/json_writer.h"

namespace morrowtide {

inline constexpr std::string_view kSettingsTarget = "morrowtide_demo::storage::settings";

// The user's persistent choices, kept in "settings.json" in this field (and key) order.
// Default-constructed, it is the defaults record.
struct AppSettings {
  uint32_t schema_version = 1;
  // The cache root to use instead of the platform cache directory, exactly as written.
  std::optional<std::filesystem::path> cache_root;
  bool restore_layout = true;
  bool check_updates = true;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Reads and validates the file: "read settings JSON" over the path and the cause (a named
// pipe, a device or a file over 16 MiB is refused unread), "parse settings JSON" or
// "unsupported settings schema version {}".
Result<AppSettings> read_settings(const std::filesystem::path& path);

// The settings of the file, or the defaults: silently when the file is missing; otherwise
// with a warning, after the unusable file has been moved to "settings.json.corrupt-{ms}".
AppSettings load_settings(const std::filesystem::path& path);

// Writes the settings atomically in their canonical form.
Status save_settings(const AppSettings& settings, const std::filesystem::path& path);

void write_json(JsonWriter& writer, const AppSettings& settings);

}  // namespace morrowtide
