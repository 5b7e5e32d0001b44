/*
 * Turns settings text into a validated record and back. load_settings hands read_settings to
 * load_state_file, which falls back to the defaults on any failure. Reading and saving apply the
 * same version rule, so a record of another version is neither accepted nor written.
 */
#include "storage/settings/settings.h"

#include <fmt/format.h>

#include "platform/json_reader.h"
#include "storage/json/atomic_json.h"
#include "storage/json/state_file.h"

namespace morrowtide {
namespace {

constexpr StateFileWarnings kSettingsWarnings = {
    kSettingsTarget, "settings load failed; using defaults", "failed to backup corrupt settings"};

std::unexpected<Error> unsupported_version(uint32_t version) {
  return fail(fmt::format("unsupported settings schema version {}", version));
}

Result<AppSettings> parse_settings(std::string_view text) {
  AppSettings settings;
  std::optional<std::string> cache_root;
  // The table points at the locals, which the parser fills in place; when it fails, the partly
  // filled record is dropped with them.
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
    // Reached only with text that passed the NUL check; otherwise settings.cache_root stays unset.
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
  // Checked after parsing, so a file that has both a bad field and another version reports the
  // parse error.
  if (settings->schema_version != 1) return unsupported_version(settings->schema_version);
  return settings;
}

AppSettings load_settings(const std::filesystem::path& path) {
  return load_state_file<AppSettings>(path, read_settings, kSettingsWarnings);
}

Status save_settings(const AppSettings& settings, const std::filesystem::path& path) {
  // Refused before the save starts, so the existing file stays untouched.
  if (settings.schema_version != 1) return unsupported_version(settings.schema_version);
  return save_json_atomic(settings, path);
}

void write_json(JsonWriter& writer, const AppSettings& settings) {
  // The keys must match the table in parse_settings, or a saved value would not find its field
  // again.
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
