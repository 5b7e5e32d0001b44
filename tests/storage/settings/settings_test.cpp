/*
 * Covers reading, loading and saving of AppSettings as a JSON file. read_settings reports why a
 * file is unusable, load_settings turns the same failure into defaults plus a warning and a
 * renamed file, and save_settings writes one fixed layout. Several tests chain them: what
 * load_settings returns goes straight into save_settings, and the bytes on disk are compared. The
 * remaining tests feed in odd input, such as malformed JSON, entries that are not regular files, a
 * path that cannot be renamed and values that must not be saved.
 */
#include "storage/settings/settings.h"

#include <gtest/gtest.h>

#include "observability/observability.h"
#include "storage/json/atomic_json.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::dir_names;
using testing::read_file;
using testing::TempDir;
using testing::warnings;
using testing::write_file;
namespace fs = std::filesystem;

// Compared byte for byte, so key order, the two-space indent and the missing final newline are all
// part of the expected format.
constexpr const char* kDefaultSettingsText =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"cache_root\": null,\n"
    "  \"restore_layout\": true,\n"
    "  \"check_updates\": true\n"
    "}";

TEST(Settings, AMissingFileGivesTheDefaultsSilentlyAndTheyAreWrittenBack) {
  TempDir temp;
  const fs::path path = temp / "config/settings.json";
  LogCapture capture;
  const AppSettings settings = load_settings(path);
  EXPECT_EQ(settings, AppSettings{});
  EXPECT_TRUE(warnings(capture).empty());
  // Loading must not create even the parent "config"; the save below does that.
  EXPECT_TRUE(dir_names(temp.path()).empty());

  ASSERT_TRUE(save_settings(settings, path).has_value());
  EXPECT_EQ(read_file(path), kDefaultSettingsText);
}

TEST(Settings, ReadsPartialReorderedAndExtendedFiles) {
  struct Case {
    const char* text;
    AppSettings expected;
  };
  // Absent keys keep their defaults and unknown keys are skipped, whatever they hold. An empty
  // "cache_root" is a present but empty path, which is distinct from null, the value for no path
  // at all.
  const Case cases[] = {
      {R"({"schema_version": 1})", {}},
      {"\t{\"check_updates\": false, \"future\": {\"a\": [1, null]}, \"schema_version\": 1}\r\n",
       {1, std::nullopt, true, false}},
      {R"({"cache_root": "D:\\caches \"q\"/\u00e9", "restore_layout": false})",
       {1, fs::path("D:\\caches \"q\"/\u00e9"), false, true}},
      {R"({"cache_root": "", "cache_root_note": 5})", {1, fs::path(""), true, true}},
      {R"({"cache_root": null})", {}},
  };
  TempDir temp;
  const fs::path path = temp / "settings.json";
  for (const Case& c : cases) {
    write_file(path, c.text);
    const Result<AppSettings> settings = read_settings(path);
    ASSERT_TRUE(settings.has_value()) << c.text << ": " << settings.error().to_string();
    EXPECT_EQ(*settings, c.expected) << c.text;
  }
}

TEST(Settings, RewritesAFileInTheCanonicalForm) {
  TempDir temp;
  const fs::path path = temp / "settings.json";
  // The rewrite drops "extra", fills in the two absent keys and puts all of them in the fixed
  // order. The quote inside the path has to survive being unescaped on load and escaped again on
  // save.
  write_file(path, R"({"check_updates": false, "extra": 1, "cache_root": "/mnt/c\"ache"})");
  ASSERT_TRUE(save_settings(load_settings(path), path).has_value());
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"cache_root\": \"/mnt/c\\\"ache\",\n"
            "  \"restore_layout\": true,\n"
            "  \"check_updates\": false\n"
            "}");
}

// The reason a file is unusable; loading one sets it aside with the defaults, as the state
// files' loader does (tests/storage/json/state_file_test.cpp).
TEST(Settings, AnUnusableFileFailsToReadWithItsReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A whole number that fits the field but is not 1 gets the version message; 1.0, -1 and
  // 4294967296, which is one past the largest 32-bit unsigned value, already fail as parse errors.
  // Duplicate keys are refused even when the key is unknown, as "x" shows. A byte order mark, a
  // second value after the first and an array in place of the object are refused too.
  const Case cases[] = {
      {R"({"schema_version": 2})", "unsupported settings schema version 2"},
      {R"({"schema_version": 0})", "unsupported settings schema version 0"},
      {R"({"schema_version": 1.0})", "parse settings JSON"},
      {R"({"schema_version": -1})", "parse settings JSON"},
      {R"({"schema_version": 4294967296})", "parse settings JSON"},
      {R"({"schema_version": "1"})", "parse settings JSON"},
      {R"({"restore_layout": null})", "parse settings JSON"},
      {R"({"check_updates": "true"})", "parse settings JSON"},
      {R"({"cache_root": 5})", "parse settings JSON"},
      {R"({"cache_root": "/a\u0000b"})", "parse settings JSON"},
      {R"({"restore_layout": true, "restore_layout": true})", "parse settings JSON"},
      {R"({"x": 1, "x": 2})", "parse settings JSON"},
      {"\xEF\xBB\xBF{}", "parse settings JSON"},
      {"", "parse settings JSON"},
      {" \n", "parse settings JSON"},
      {"{} {}", "parse settings JSON"},
      {"[1, null, true, true]", "parse settings JSON"},
  };
  TempDir temp;
  const fs::path path = temp / "settings.json";
  for (const Case& c : cases) {
    write_file(path, c.text);
    const Result<AppSettings> read = read_settings(path);
    ASSERT_FALSE(read.has_value()) << c.text;
    // Only the outermost message is compared, so the parser's own wording underneath may change
    // freely.
    EXPECT_EQ(read.error().outermost(), c.error) << c.text;
  }
}

// Whatever stands at the path instead of a small regular file is read without blocking or
// reading without end, then handled like a corrupt file: a warning, the entry moved aside,
// the defaults, and a regular file of them written back.
TEST(Settings, AnythingButASmallRegularFileIsMovedAsideUnread) {
  for (const testing::RefusedFile& refused : testing::refused_files(kMaxJsonFileBytes)) {
    TempDir temp;
    const fs::path path = temp / "settings.json";
    refused.make(path);
    // symlink_status does not follow a link, so this is the type of the entry itself. The same
    // check after the load shows that the entry was renamed, not its target and not a copy.
    const fs::file_type type = fs::symlink_status(path).type();

    Result<AppSettings> read;
    // Reading alone leaves the entry in place, so the load further down meets the same obstacle.
    testing::run_without_blocking(path, [&] { read = read_settings(path); });
    ASSERT_FALSE(read.has_value()) << refused.what;
    const std::vector<std::string>& chain = read.error().chain();
    // The chain runs from the outermost context to the cause: the action, the path, then the
    // reason.
    ASSERT_EQ(chain.size(), 3u) << refused.what;
    EXPECT_EQ(chain[0], "read settings JSON");
    EXPECT_EQ(chain[1], path.string());
    // An empty cause means the case fixes no wording; the chain's length is still checked.
    if (!refused.cause.empty()) {
      EXPECT_EQ(chain[2], refused.cause) << refused.what;
    }

    LogCapture capture;
    AppSettings loaded;
    testing::run_without_blocking(path, [&] { loaded = load_settings(path); });
    EXPECT_EQ(loaded, AppSettings{}) << refused.what;
    const std::vector<LogRecord> logged = warnings(capture);
    ASSERT_EQ(logged.size(), 1u) << refused.what;
    EXPECT_EQ(logged[0].target, "morrowtide_demo::storage::settings");
    EXPECT_EQ(logged[0].message, "settings load failed; using defaults");
    // The log's "error" field holds just the outermost message, which is why the path has a field
    // of its own.
    EXPECT_EQ(*logged[0].field("error"), "read settings JSON");
    EXPECT_EQ(*logged[0].field("path"), path.string());
    const std::vector<std::string> names = dir_names(temp.path());
    ASSERT_EQ(names.size(), 1u) << refused.what;
    EXPECT_TRUE(names[0].starts_with("settings.json.corrupt-")) << names[0];
    EXPECT_EQ(fs::symlink_status(temp / names[0]).type(), type) << refused.what;

    // The rename has freed the path, so the save can put a regular file there.
    ASSERT_TRUE(save_settings(loaded, path).has_value()) << refused.what;
    EXPECT_EQ(read_file(path), kDefaultSettingsText);
  }
}

TEST(Settings, AFailedBackupIsASecondWarning) {
  // Nothing in /proc can be renamed, and its files do not hold settings.
  const fs::path path = "/proc/version";
  LogCapture capture;
  EXPECT_EQ(load_settings(path), AppSettings{});
  const std::vector<LogRecord> logged = warnings(capture);
  // The first warning is for the failed load, the second for the failed rename; the defaults are
  // returned regardless.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].message, "failed to backup corrupt settings");
  EXPECT_EQ(*logged[1].field("error"), "backup corrupt JSON");
  EXPECT_EQ(*logged[1].field("path"), "/proc/version");
}

TEST(Settings, SavingRefusesWhatCannotBeWrittenFaithfully) {
  TempDir temp;
  const fs::path path = temp / "settings.json";
  write_file(path, "old");
  // A version that reading would refuse is refused on saving as well, so the old file is not
  // replaced by one that could not be loaded again.
  const AppSettings newer{2, std::nullopt, true, true};
  EXPECT_EQ(save_settings(newer, path).error().to_string(),
            "unsupported settings schema version 2");
  // The byte 0xff cannot occur in UTF-8, so the path has no faithful JSON string. The error comes
  // from serializing, before any file is opened, hence no temporary file in the listing below.
  const AppSettings not_unicode{1, fs::path("/mnt/\xff"), true, true};
  EXPECT_EQ(save_settings(not_unicode, path).error().to_string(),
            "serialize JSON: path contains invalid UTF-8 characters");
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_file(path), "old");
}

}  // namespace
}  // namespace morrowtide
