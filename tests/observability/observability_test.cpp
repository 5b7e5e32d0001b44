/*
 * Checks logging from the formatting of one line up to the installed outputs. The line tests call
 * the formatter with a fixed time, so whole lines can be compared byte for byte. The warning log
 * tests work on real files in a temporary directory, and the capture test reads events back as
 * records. Installing the outputs affects the whole process, so the last tests do it in a child
 * and judge it by its exit code, its standard error and the log file it leaves behind.
 */
#include "observability/observability.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// 2026-12-16T03:18:09.123456Z
constexpr int64_t kMicros = 1797391089123456;

// The error field shows the outermost context, "parse settings JSON", and not the inner "bad".
TEST(LogLine, WarnLineMatchesTheFileFormat) {
  const std::string line =
      format_log_line(kMicros, LogLevel::Warn, "morrowtide_demo::storage::settings",
                      "settings load failed; using defaults",
                      {{"error", LogValue::error(Error("bad").context("parse settings JSON"))},
                       {"path", LogValue::shown("/home/u/.config/settings.json")}},
                      false);
  EXPECT_EQ(
      line,
      "2026-12-16T03:18:09.123456Z  WARN morrowtide_demo::storage::settings: settings load "
      "failed; using defaults error=parse settings JSON path=/home/u/.config/settings.json\n");
}

TEST(LogLine, FieldsWithoutMessageAndValueForms) {
  // An empty message leaves no gap before the first field. A field named log.target is left out,
  // and the r# prefix is dropped from a name. Doubles stay recognisable as such: 3.0 keeps its
  // ".0" and 1e16 keeps its exponent. A quoted value has its quotes, backslashes and line breaks
  // escaped.
  const std::string line =
      format_log_line(kMicros, LogLevel::Info, "morrowtide_demo::pipeline::build", "",
                      {{"stage", LogValue::quoted("build_start")},
                       {"slice_count", size_t{2}},
                       {"offset", int64_t{-5}},
                       {"total_ms", 1234.5},
                       {"ratio", 1e16},
                       {"whole", 3.0},
                       {"ok", true},
                       {"log.target", LogValue::shown("hidden")},
                       {"r#type", LogValue::quoted("a\"b\\c\nd")}},
                      false);
  EXPECT_EQ(line,
            "2026-12-16T03:18:09.123456Z  INFO morrowtide_demo::pipeline::build: "
            "stage=\"build_start\" slice_count=2 offset=-5 total_ms=1234.5 ratio=1e16 whole=3.0 "
            "ok=true type=\"a\\\"b\\\\c\\nd\"\n");
}

TEST(LogLine, LevelsArePaddedToFiveCharacters) {
  // Levels are right-aligned, so INFO and WARN have two spaces before them and the five-letter
  // names have one.
  const struct {
    LogLevel level;
    const char* text;
  } cases[] = {{LogLevel::Trace, " TRACE t: m\n"},
               {LogLevel::Debug, " DEBUG t: m\n"},
               {LogLevel::Info, "  INFO t: m\n"},
               {LogLevel::Warn, "  WARN t: m\n"},
               {LogLevel::Error, " ERROR t: m\n"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(kMicros, c.level, "t", "m", {}, false),
              std::string("2026-12-16T03:18:09.123456Z") + c.text);
  }
}

// Outside text in a message or a field value (a CSV header holding a line break) cannot
// forge a log line or a terminal sequence: one event stays one line.
TEST(LogLine, MessageAndFieldValuesEscapeControlCharacters) {
  const std::string forged = "x\n2026-12-16T03:18:09.123456Z ERROR forged: line\r\t\x01";
  const std::string line = format_log_line(
      kMicros, LogLevel::Error, "t", "a\x1b[31mb\x07\x7f\xc2\x85 " + forged,
      {{"v", LogValue::shown("x\x1by" + forged)}, {"q", LogValue::quoted("p\nq")}}, false);
  const std::string escaped = "x\\n2026-12-16T03:18:09.123456Z ERROR forged: line\\r\\t\\x01";
  EXPECT_EQ(line, "2026-12-16T03:18:09.123456Z ERROR t: a\\x1b[31mb\\x07\\x7f\\u{85} " + escaped +
                      " v=x\\x1by" + escaped + " q=\"p\\nq\"\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(LogLine, TimestampsBeforeEpochAndBeyondYear9999) {
  // One microsecond before the epoch must round down to the previous second, giving .999999 and
  // not a negative fraction. A year above 9999 takes a plus sign.
  EXPECT_EQ(format_log_line(-1, LogLevel::Info, "t", "m", {}, false),
            "1969-12-31T23:59:59.999999Z  INFO t: m\n");
  EXPECT_EQ(format_log_line(253402300800000000, LogLevel::Info, "t", "m", {}, false),
            "+10000-01-01T00:00:00.000000Z  INFO t: m\n");
}

TEST(LogLine, ColourDecoratesTimeLevelTargetAndFieldNames) {
  const std::string line =
      format_log_line(kMicros, LogLevel::Warn, "t", "m", {{"k", LogValue::quoted("v")}}, true);
  // Time, target and equals sign are dim, the level is yellow and the field name italic, each
  // reset straight after. The padding space of WARN lies inside its colour, while the message and
  // the value stay plain.
  EXPECT_EQ(line,
            "\x1b[2m2026-12-16T03:18:09.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mt:\x1b[0m m "
            "\x1b[3mk\x1b[0m\x1b[2m=\x1b[0m\"v\"\n");
}

TEST(LogColour, OnlyAValidNonEmptyNoColorTurnsColourOff) {
  // Null stands for an unset variable. The values that are not valid UTF-8 leave colour on: a byte
  // that UTF-8 does not use, a sequence cut short after its first byte, and an encoded surrogate.
  // The last value is a valid two-byte character, so it turns colour off.
  const struct {
    const char* value;
    bool colour;
  } cases[] = {{nullptr, true},    {"", true},      {"1", false},
               {"\xff", true},     {"1\xc3", true}, {"\xed\xa0\x80", true},
               {"\xc3\xa9", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(colour_enabled(c.value), c.colour) << (c.value ? c.value : "unset");
  }
}

TEST(WarningLog, RotatesOnlyAboveFiveMebibytes) {
  constexpr size_t kLimit = 5 * 1024 * 1024;
  TempDir dir;
  const auto logs = dir / "logs";
  ASSERT_TRUE(open_warning_log(logs).has_value());  // creates the directory and the file
  EXPECT_EQ(std::filesystem::file_size(logs / "warnings.log"), 0u);

  // A file of exactly 5,242,880 bytes is kept as it is; one byte more moves it aside.
  write_file(logs / "warnings.log", std::string(kLimit, 'a'));
  ASSERT_TRUE(open_warning_log(logs).has_value());
  EXPECT_EQ(std::filesystem::file_size(logs / "warnings.log"), kLimit);
  EXPECT_FALSE(std::filesystem::exists(logs / "warnings.1.log"));

  // An earlier rotated log is put in place first, to show that rotation replaces it.
  write_file(logs / "warnings.1.log", "older");
  write_file(logs / "warnings.log", std::string(kLimit + 1, 'b'));
  ASSERT_TRUE(open_warning_log(logs).has_value());
  EXPECT_EQ(std::filesystem::file_size(logs / "warnings.log"), 0u);
  EXPECT_EQ(std::filesystem::file_size(logs / "warnings.1.log"), kLimit + 1);
}

TEST(WarningLog, FailuresNameTheirPathAndNeverBlock) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directories(dir / "pipe");
  // Opening a FIFO for writing normally waits until a reader appears, which would hang start-up.
  // The rotation folder needs both an oversized log and a directory in the rotated log's place,
  // since the old rotated log is removed only when rotation is due.
  ASSERT_EQ(::mkfifo((dir / "pipe" / "warnings.log").c_str(), 0644), 0);
  fs::create_directories(dir / "rotation" / "warnings.1.log" / "inner");
  write_file(dir / "rotation" / "warnings.log", std::string(5 * 1024 * 1024 + 1, 'a'));
  const std::string d = dir.path().string();
  struct Case {
    fs::path logs;
    std::string error;
  };
  const Case cases[] = {
      {dir / "file" / "logs",
       "create application log directory: " + d + "/file/logs: Not a directory (os error 20)"},
      {dir / "file",
       "create application log directory: " + d + "/file: Not a directory (os error 20)"},
      {dir / "pipe", "open warning log: " + d +
                         "/pipe/warnings.log: it is a named pipe (FIFO), not a regular file"},
      {dir / "rotation", "remove previous rotated warning log: " + d +
                             "/rotation/warnings.1.log: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    Result<WarningLog> log;
    testing::run_without_blocking(c.logs / "warnings.log", [&] { log = open_warning_log(c.logs); });
    ASSERT_FALSE(log.has_value()) << c.logs;
    EXPECT_EQ(log.error().to_string(), c.error);
  }
}

TEST(LogCapture, SeesStructuredEvents) {
  LogCapture capture;
  log_event(LogLevel::Info, "morrowtide_demo::data::cache", "",
            {{"stage", LogValue::quoted("cache_ready")}, {"rows", uint64_t{7}}});
  log_event(LogLevel::Trace, "t", "never recorded");
  const auto ready = capture.stages("cache_ready");
  // This stops the test before ready[0] is read from an empty list.
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(*ready[0].field("rows"), "7");
  EXPECT_EQ(capture.records().size(), 1u);
}

// Installs the real outputs in a child process (installation is once per process) and
// checks what reaches standard error and the warning log.
void log_in_child(const std::filesystem::path& logs, const char* no_color) {
  if (no_color)
    setenv("NO_COLOR", no_color, 1);
  else
    unsetenv("NO_COLOR");
  // Distinct exit codes tell a failed first installation (3) from an accepted second one (4).
  // Using _exit ends the child without running the exit handlers and static destructors it shares
  // with the test program.
  if (!init_observability(logs)) _exit(3);
  if (init_observability(logs)) _exit(4);  // a second installation must be refused
  log_event(LogLevel::Debug, "morrowtide_demo::app::lifecycle", "compiled performance tuning",
            {{"base_bucket_rows", 256}});
  log_event(LogLevel::Warn, "morrowtide_demo::storage::settings", "careful");
  // The panic is raised on a named thread so that the report can be checked for that name. It must
  // end inside run_thread_body, or the join and the exit code 0 would not be reached. Linux allows
  // thread names of at most 15 characters.
  std::thread worker([] {
    pthread_setname_np(pthread_self(), "morrowtide-io");
    run_thread_body([] { panic("slot mutex poisoned"); });
  });
  worker.join();
  _exit(0);
}

TEST(Observability, OutputsFiltersAndFatalHook) {
  TempDir dir;
  // NO_COLOR is set to 1 here so that the pattern can match plain text. The parent reads the log
  // file once the child has exited.
  EXPECT_EXIT(log_in_child(dir / "logs", "1"), ::testing::ExitedWithCode(0),
              "DEBUG morrowtide_demo::app::lifecycle: compiled performance tuning "
              "base_bucket_rows=256\n.*WARN.*careful\n(.|\n)*thread 'morrowtide-io' panicked at "
              ".*observability_test.cpp:[0-9]+:[0-9]+:\nslot mutex poisoned");
  const std::string file = read_file(dir / "logs" / "warnings.log");
  // The debug event reaches standard error but not the file, which takes the warning and the
  // panic's error.
  EXPECT_EQ(file.find("compiled performance tuning"), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_NE(file.find("  WARN morrowtide_demo::storage::settings: careful\n"), std::string::npos);
  EXPECT_NE(
      file.find(" ERROR morrowtide_demo::observability: application panicked panic=panicked at "),
      std::string::npos);
  // The report's line break is escaped like any other in a field value.
  EXPECT_NE(file.find(":\\nslot mutex poisoned\n"), std::string::npos);
}

TEST(Observability, StandardErrorIsColouredUnlessNoColor) {
  TempDir dir;
  // An empty NO_COLOR counts as unset. The test framework captures the child's standard error, so
  // the colour here does not depend on a terminal.
  EXPECT_EXIT(log_in_child(dir / "logs", ""), ::testing::ExitedWithCode(0),
              "\x1b\\[34mDEBUG\x1b\\[0m");
}

}  // namespace
}  // namespace morrowtide
