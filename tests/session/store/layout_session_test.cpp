/*
 * Pins down how a window layout is saved to and loaded from JSON: the exact bytes written, which
 * files are accepted, and what becomes of those that are not. Three entry points are exercised:
 * save refuses an invalid session, read reports the reason a file is unusable, and load turns such
 * a failure into defaults, a logged warning and a file moved aside. Most tests use a fresh
 * temporary directory, so its listing shows whether anything was written, renamed or left over.
 */
#include "session/store/layout_session.h"

#include <gtest/gtest.h>

#include <limits>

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

// Compared byte for byte, so key order, the two-space indent, the .0 on whole sizes and the
// absence of a final newline all count.
constexpr const char* kDefaultLayoutText =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"window_width_points\": 1400.0,\n"
    "  \"window_height_points\": 900.0,\n"
    "  \"maximized\": false,\n"
    "  \"chart_grid\": true,\n"
    "  \"data_panel_height_points\": 280.0\n"
    "}";

// Fixes the schema version at 1; a case that needs another version has to build the LayoutSession
// directly.
LayoutSession layout(float width, float height, bool maximized, bool grid, float panel) {
  return LayoutSession{1, width, height, maximized, grid, panel};
}

TEST(LayoutSession, AMissingFileGivesTheDefaultsWithoutWritingAnything) {
  TempDir temp;
  // Has to exist before the load, since it collects the warnings logged during it.
  LogCapture capture;
  EXPECT_EQ(LayoutSession::load(temp / "layout.json"), LayoutSession{});
  EXPECT_TRUE(warnings(capture).empty());
  EXPECT_TRUE(dir_names(temp.path()).empty());
}

TEST(LayoutSession, SavesTheDefaultsByteForByte) {
  TempDir temp;
  // The session directory does not exist yet, so the first save has to create it; the second save
  // then replaces an existing file.
  const fs::path path = temp / "session/layout.json";
  ASSERT_TRUE(LayoutSession{}.save(path).has_value());
  EXPECT_EQ(read_file(path), kDefaultLayoutText);
  ASSERT_TRUE(LayoutSession{}.save(path).has_value());
  EXPECT_EQ(read_file(path), kDefaultLayoutText);
}

TEST(LayoutSession, WritesSizesInTheirShortestThirtyTwoBitForm) {
  TempDir temp;
  const fs::path path = temp / "layout.json";
  // 1400.7 has no exact 32-bit form: the nearest float is 1400.699951171875. The file must hold
  // the shortest text that reads back as that same float, not the digits of the widened double.
  const LayoutSession session = layout(1400.7f, 1e16f, true, false, 180.25f);
  ASSERT_TRUE(session.save(path).has_value());
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"window_width_points\": 1400.7,\n"
            "  \"window_height_points\": 1e16,\n"
            "  \"maximized\": true,\n"
            "  \"chart_grid\": false,\n"
            "  \"data_panel_height_points\": 180.25\n"
            "}");
  EXPECT_EQ(LayoutSession::load(path), session);
}

TEST(LayoutSession, LoadsValidFiles) {
  struct Case {
    const char* text;
    LayoutSession expected;
  };
  // The first case sits on the smallest accepted sizes, 320 by 240 with a panel of 180, and writes
  // them as integers. The second has its keys in another order, a size in exponent form (2.4e2 is
  // 240) and an unknown key, which is ignored; its missing chart_grid and panel height become true
  // and 280.
  const Case cases[] = {
      {R"({"schema_version": 1, "window_width_points": 320, "window_height_points": 240,
           "maximized": true, "chart_grid": false, "data_panel_height_points": 180})",
       layout(320, 240, true, false, 180)},
      // Written before the chart layout and the Data View panel were kept.
      {R"({"maximized": false, "window_height_points": 2.4e2, "schema_version": 1,
           "window_width_points": 1024.5, "theme": "dark"})",
       layout(1024.5f, 240, false, true, 280)},
  };
  for (const Case& c : cases) {
    TempDir temp;
    write_file(temp / "layout.json", c.text);
    LogCapture capture;
    EXPECT_EQ(LayoutSession::load(temp / "layout.json"), c.expected) << c.text;
    EXPECT_TRUE(warnings(capture).empty()) << c.text;
  }
}

// The reason a file is unusable; loading one sets it aside with the defaults, as the state
// files' loader does (tests/storage/json/state_file_test.cpp).
TEST(LayoutSession, AnUnusableFileFailsToReadWithItsReason) {
  // Left open so that each case can append its own fields and the closing brace. It already holds
  // maximized, so a case that adds it again tests a duplicate key.
  const std::string head = R"({"schema_version": 1, "maximized": false, )";
  struct Case {
    std::string text;
    std::string error;
  };
  // Well-formed numbers that are out of range give the size error, even 1e39, which is beyond the
  // largest 32-bit float. A missing or repeated key, a wrong type, null, a version written as 1.0,
  // a leading byte order mark and text after the object are all parse errors.
  const Case cases[] = {
      {head + R"("window_width_points": 319.5, "window_height_points": 900})",
       "layout contains an invalid window size"},
      {head + R"("window_width_points": 1400, "window_height_points": 239.9})",
       "layout contains an invalid window size"},
      {head + R"("window_width_points": 1400, "window_height_points": 900,
                 "data_panel_height_points": 100})",
       "layout contains an invalid window size"},
      {head + R"("window_width_points": 1e39, "window_height_points": 900})",
       "layout contains an invalid window size"},
      {R"({"schema_version": 2, "window_width_points": 1400, "window_height_points": 900,
           "maximized": false})",
       "unsupported layout schema version 2"},
      {R"({"schema_version": 1, "window_width_points": 1400, "window_height_points": 900})",
       "parse layout session"},
      {R"({"schema_version": 1.0, "window_width_points": 1400, "window_height_points": 900,
           "maximized": false})",
       "parse layout session"},
      {head + R"("window_width_points": null, "window_height_points": 900})",
       "parse layout session"},
      {head + R"("window_width_points": 1400, "window_height_points": 900, "chart_grid": 1})",
       "parse layout session"},
      {head + R"("window_width_points": 1400, "window_height_points": 900, "maximized": true})",
       "parse layout session"},
      {"\xEF\xBB\xBF" + head + R"("window_width_points": 1400, "window_height_points": 900})",
       "parse layout session"},
      {head + R"("window_width_points": 1400, "window_height_points": 900}})",
       "parse layout session"},
  };
  TempDir temp;
  const fs::path path = temp / "layout.json";
  for (const Case& c : cases) {
    write_file(path, c.text);
    const Result<LayoutSession> read = LayoutSession::read(path);
    ASSERT_FALSE(read.has_value()) << c.text;
    // Only the outermost message is compared, so the underlying parser's detail can change without
    // breaking the cases.
    EXPECT_EQ(read.error().outermost(), c.error) << c.text;
  }
}

// Whatever stands at the path instead of a small regular file is read without blocking or
// reading without end, then handled like a corrupt file.
TEST(LayoutSession, AnythingButASmallRegularFileIsMovedAsideUnread) {
  for (const testing::RefusedFile& refused : testing::refused_files(kMaxJsonFileBytes)) {
    TempDir temp;
    const fs::path path = temp / "layout.json";
    refused.make(path);
    // Taken before the load moves the entry, and without following a symbolic link, so that the
    // type of the entry itself can be compared afterwards.
    const fs::file_type type = fs::symlink_status(path).type();
    LogCapture capture;
    LayoutSession loaded;
    testing::run_without_blocking(path, [&] { loaded = LayoutSession::load(path); });
    EXPECT_EQ(loaded, LayoutSession{}) << refused.what;
    const std::vector<LogRecord> logged = warnings(capture);
    // A single warning means the move aside worked, as a failed backup logs a second one.
    ASSERT_EQ(logged.size(), 1u) << refused.what;
    EXPECT_EQ(logged[0].target, "morrowtide_demo::session::store");
    EXPECT_EQ(logged[0].message, "session file load failed; using defaults");
    EXPECT_EQ(*logged[0].field("error"), "read layout session");
    EXPECT_EQ(*logged[0].field("path"), path.string());
    const std::vector<std::string> names = dir_names(temp.path());
    // One name left means the entry was renamed and no defaults were written in its place.
    ASSERT_EQ(names.size(), 1u) << refused.what;
    EXPECT_TRUE(names[0].starts_with("layout.json.corrupt-")) << names[0];
    EXPECT_EQ(fs::symlink_status(temp / names[0]).type(), type) << refused.what;
  }
}

TEST(LayoutSession, AFailedBackupIsASecondWarning) {
  // Nothing in /proc can be renamed, and its files do not hold a layout.
  LogCapture capture;
  EXPECT_EQ(LayoutSession::load("/proc/version"), LayoutSession{});
  const std::vector<LogRecord> logged = warnings(capture);
  // Order matters: the parse failure is logged first, then the failed backup, and the caller still
  // gets the defaults.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(*logged[0].field("error"), "parse layout session");
  EXPECT_EQ(logged[1].message, "failed to backup corrupt session file");
  EXPECT_EQ(*logged[1].field("error"), "backup corrupt JSON");
}

TEST(LayoutSession, SavingRefusesAnInvalidSessionAndKeepsTheFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    LayoutSession session;
    const char* error;
  };
  // NaN compares false with any bound, so a plain "less than the minimum" test would let it
  // through; infinity passes any minimum and needs a check of its own. The last case has valid
  // sizes, so only its version can be at fault.
  const Case cases[] = {
      {layout(1400, 200, false, true, 280), "layout contains an invalid window size"},
      {layout(nan, 900, false, true, 280), "layout contains an invalid window size"},
      {layout(1400, 900, false, true, inf), "layout contains an invalid window size"},
      {LayoutSession{7, 1400, 900, false, true, 280}, "unsupported layout schema version 7"},
  };
  TempDir temp;
  const fs::path path = temp / "layout.json";
  // Not a valid layout, so finding it unchanged at the end proves that no refused save replaced
  // it.
  write_file(path, "old");
  for (const Case& c : cases) {
    const Status saved = c.session.save(path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().to_string(), c.error);
  }
  // The listing also shows that a refused save leaves no temporary file beside the old one.
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"layout.json"});
  EXPECT_EQ(read_file(path), "old");
}

}  // namespace
}  // namespace morrowtide
