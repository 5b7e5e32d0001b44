#include "storage/settings/settings.h"

#include <fmt/format.h>

#include "observability/observability.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/json_reader.h"
#include "storage/json/atomic_json.h"

namespace morrowtide {
namespace {

std::unexpected<Error> unsupported_version(uint32_t version) {
  return fail(fmt::format("unsupported settings schema version {}", version));
}

Result<AppSettings> parse_settings(std::string_view text) {
  AppSettings settings;
  std::optional<std::string> cache_root;
  const JsonField fields[] = {
      {"schema_version", &settings.schema_version},
      {"cache_root", &cache_root},
      {"restore_layout", &settings.restore_layout},
      {"check_updates", &settings.check_updates},
  };
  if (Status read = read_json_object(text, "AppSettings", fields); !read) {
    return fail(std::move(read.error()));
  }
  if (cache_root) {
    // A NUL byte would silently cut the path short in every system call that uses it.
    if (cache_root->find('\0') != std::string::npos) {
      return fail("invalid value: cache_root contains a NUL character");
    }
    settings.cache_root = std::filesystem::path(std::move(*cache_root));
  }
  return settings;
}

}  // namespace

Result<AppSettings> read_settings(const std::filesystem::path& path) {
  Result<std::string> text = read_json_file(path);
  if (!text) return fail(std::move(text.error()).context("read settings JSON"));
  Result<AppSettings> settings = parse_settings(*text);
  if (!settings) return fail(std::move(settings.error()).context("parse settings JSON"));
  if (settings->schema_version != 1) return unsupported_version(settings->schema_version);
  return settings;
}

AppSettings load_settings(const std::filesystem::path& path) {
  Result<AppSettings> settings = read_settings(path);
  if (settings) return *std::move(settings);
  if (!metadata_readable(path)) return AppSettings{};
  const std::string shown_path = path_text(path);
  log_event(LogLevel::Warn, kSettingsTarget, "settings load failed; using defaults",
            {{"error", LogValue::error(settings.error())}, {"path", LogValue::shown(shown_path)}});
  if (Status backed_up = backup_corrupt_json(path, unix_now_ms()); !backed_up) {
    log_event(
        LogLevel::Warn, kSettingsTarget, "failed to backup corrupt settings",
        {{"error", LogValue::error(backed_up.error())}, {"path", LogValue::shown(shown_path)}});
  }
  return AppSettings{};
}

Status save_settings(const AppSettings& settings, const std::filesystem::path& path) {
  if (settings.schema_version != 1) return unsupported_version(settings.schema_version);
  return save_json_atomic(settings, path);
}

void write_json(JsonWriter& writer, const AppSettings& settings) {
  writer.begin_object();
  writer.key("schema_version");
  writer.uint_value(settings.schema_version);
  writer.key("cache_root");
  if (settings.cache_root) {
    writer.path_value(*settings.cache_root);
  } else {
    writer.null_value();
  }
  writer.key("restore_layout");
  writer.bool_value(settings.restore_layout);
  writer.key("check_updates");
  writer.bool_value(settings.check_updates);
  writer.end_object();
}

}  // namespace morrowtide
