/*
 * Tests load_state_file with a tiny record type, so that the loader's own behaviour shows without
 * any real format. The loader gets a path, a reader function and a set of warning texts, and hands
 * back either what the reader produced or a default record. Each case puts something at the path,
 * loads it while a LogCapture collects the warnings, then compares the record, the log and the
 * names left in the directory. A failing reader must leave one warning and one renamed entry, and
 * a failing rename adds a second warning.
 */
#include "storage/json/state_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "observability/observability.h"
#include "platform/clock.h"
#include "storage/json/atomic_json.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::dir_names;
using testing::expect_single_corrupt_backup;
using testing::TempDir;
using testing::warnings;
using testing::write_file;
namespace fs = std::filesystem;

// A state file's record for the loader: the file must hold "kept".
struct Note {
  // The default differs from "kept", so a loaded record cannot be mistaken for the fallback.
  std::string text = "defaults";
  friend bool operator==(const Note&, const Note&) = default;
};

// A failed read gets "read note" as its outermost context, while wrong content gives the bare "not
// a note". The expected errors in the cases tell the two paths apart by this.
Result<Note> read_note(const fs::path& path) {
  Result<std::string> text = read_json_file(path);
  if (!text) return fail(std::move(text.error()).context("read note"));
  if (*text != "kept") return fail("not a note");
  return Note{*text};
}

constexpr StateFileWarnings kNoteWarnings = {
    "morrowtide_demo::tests::note", "note load failed; using defaults", "failed to backup note"};

TEST(StateFile, GivesTheRecordOrTheDefaultsAndSetsAsideAnUnusableFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // puts something at the path
    Note loaded;
    const char* error;  // the warning's, when the file is set aside
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, Note{}, nullptr},
      {"a usable file", [](const fs::path& path) { write_file(path, "kept"); }, Note{"kept"},
       nullptr},
      {"an unusable file", [](const fs::path& path) { write_file(path, "lost"); }, Note{},
       "not a note"},
      {"an empty file", [](const fs::path& path) { write_file(path, ""); }, Note{}, "not a note"},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); }, Note{},
       "read note"},
      // Nothing is there to read or to set aside.
      {"a link to nothing",
       [](const fs::path& path) { fs::create_symlink(path.parent_path() / "gone", path); }, Note{},
       nullptr},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path path = temp / "note.json";
    c.make(path);
    const std::vector<std::string> names_before = dir_names(temp.path());
    // Taken before the load, because the load may rename the file away.
    const std::string text = fs::is_regular_file(path) ? testing::read_file(path) : "";
    LogCapture capture;
    // The backup's name carries a time in milliseconds, so the two clock readings around the load
    // bound the value it may have.
    const int64_t before = unix_now_ms();
    EXPECT_EQ(load_state_file<Note>(path, read_note, kNoteWarnings), c.loaded) << c.what;
    const int64_t after = unix_now_ms();

    const std::vector<LogRecord> logged = warnings(capture);
    if (c.error == nullptr) {
      EXPECT_TRUE(logged.empty()) << c.what;
      // The names include a dangling link itself, so this also proves that such a link is left
      // where it was.
      EXPECT_EQ(dir_names(temp.path()), names_before) << c.what;
      continue;
    }
    ASSERT_EQ(logged.size(), 1u) << c.what;
    EXPECT_EQ(logged[0].target, "morrowtide_demo::tests::note");
    EXPECT_EQ(logged[0].message, "note load failed; using defaults");
    EXPECT_EQ(*logged[0].field("error"), c.error) << c.what;
    EXPECT_EQ(*logged[0].field("path"), path.string());
    const std::vector<std::string> names = dir_names(temp.path());
    ASSERT_EQ(names.size(), 1u) << c.what;
    EXPECT_TRUE(names[0].starts_with("note.json.corrupt-")) << names[0];
    // A directory set aside has no text to compare, so only its new name is checked.
    if (fs::is_regular_file(temp / names[0])) {
      expect_single_corrupt_backup(temp.path(), "note.json", before, after, text);
    }
  }
}

TEST(StateFile, AFailedBackupIsASecondWarning) {
  // Nothing in /proc can be renamed, and its files do not hold a note.
  LogCapture capture;
  // The record is still the default one when the backup fails as well: the load warning comes
  // first, the backup warning second.
  EXPECT_EQ(load_state_file<Note>("/proc/version", read_note, kNoteWarnings), Note{});
  const std::vector<LogRecord> logged = warnings(capture);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(*logged[0].field("error"), "not a note");
  EXPECT_EQ(logged[1].target, "morrowtide_demo::tests::note");
  EXPECT_EQ(logged[1].message, "failed to backup note");
  EXPECT_EQ(*logged[1].field("error"), "backup corrupt JSON");
  EXPECT_EQ(*logged[1].field("path"), "/proc/version");
}

}  // namespace
}  // namespace morrowtide
