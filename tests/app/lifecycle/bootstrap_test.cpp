/*
 * Checks the start of the application against a temporary home directory: which directories and
 * files it creates, how it reports a step that fails, and how it gets past settings and layout
 * files that it cannot read. The child process that runs a start reports back through its exit
 * code, its standard error and the files under that home, which the parent reads afterwards.
 */
#include "app/lifecycle/bootstrap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets the home directory alone. With the other two values absent, the tests find the data under
// ".local/share" and the settings under ".config".
FolderEnvironment home(const std::filesystem::path& dir) {
  return FolderEnvironment{dir.string(), std::nullopt, std::nullopt};
}

TEST(Bootstrap, WithoutAHomeThereAreNoApplicationDirectories) {
  const Result<Bootstrapped> result = bootstrap_app(FolderEnvironment{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "platform does not provide application directories");
}

// Logging can be set up once per process, so each start runs in a forked child process; the
// test then looks at what the child left on disk.
class BootstrapProcess : public ::testing::Test {
 protected:
  // In the "fast" style the child carries on from the fork and shares the paths already chosen.
  // The "threadsafe" style would run the test again from its top, with a TempDir of its own, and
  // the parent would look in the wrong place.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(BootstrapProcess, AFirstStartCreatesTheDirectoriesAndWritesTheSettings) {
  TempDir temp;
  const std::filesystem::path base = temp.path();
  // Exit code 0 needs both a successful start and the default layout. The last argument is a
  // pattern that the child's standard error must match.
  EXPECT_EXIT(
      {
        Result<Bootstrapped> result = bootstrap_app(home(base));
        std::exit(result && result->controller.layout == LayoutSession{} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "compiled performance tuning");
  const std::filesystem::path project = base / ".local" / "share" / "Lumen-Oak" / "Morrowtide";
  EXPECT_TRUE(std::filesystem::is_directory(project / "data" / "session"));
  EXPECT_TRUE(std::filesystem::is_directory(project / "cache"));
  EXPECT_TRUE(std::filesystem::exists(project / "data" / "logs" / "warnings.log"));
  // The whole text is compared, so the order of the keys, the indentation and the missing newline
  // at the end are all fixed.
  EXPECT_EQ(read_file(base / ".config" / "Lumen-Oak" / "Morrowtide" / "config" / "settings.json"),
            "{\n  \"schema_version\": 1,\n  \"cache_root\": null,\n  \"restore_layout\": true,\n"
            "  \"check_updates\": true\n}");
  // The tuning line is a DEBUG event: standard error only.
  EXPECT_EQ(read_file(project / "data" / "logs" / "warnings.log").find("tuning"),
            std::string::npos);
}

// Every start-up step that fails on the file system stops the start with its context, the
// path it concerns and the cause.
TEST_F(BootstrapProcess, FailingStepsNameTheirPath) {
  namespace fs = std::filesystem;
  struct Case {
    std::function<void(const fs::path& base)> arrange;
    std::string error;  // "{base}" stands for the home directory
  };
  const std::string project = "{base}/.local/share/Lumen-Oak/Morrowtide";
  const std::string config = "{base}/.config/Lumen-Oak/Morrowtide/config";
  // Swaps the first six characters, the length of "{base}", for the real home, so the path must
  // begin with that placeholder.
  auto at = [](const fs::path& base, const std::string& path) {
    std::string text = path;
    text.replace(0, 6, base.string());
    return fs::path(text);
  };
  // Each case puts one obstacle in the way of one step and leaves the earlier steps able to
  // succeed. A file in place of a directory gives error 20, a directory in place of a file gives
  // error 21. The first two cases expect the same text although the file sits at different levels,
  // because the message names the directory that was wanted and not the part that blocked it.
  const Case cases[] = {
      {[&](const fs::path& base) {
         fs::create_directories(at(base, project).parent_path());
         write_file(at(base, project), "a file");
       },
       "create application log directory: " + project +
           "/data/logs: Not a directory (os error 20)"},
      {[&](const fs::path& base) {
         fs::create_directories(at(base, project + "/data"));
         write_file(at(base, project + "/data/logs"), "a file");
       },
       "create application log directory: " + project +
           "/data/logs: Not a directory (os error 20)"},
      {[&](const fs::path& base) {
         fs::create_directories(at(base, project + "/data/logs/warnings.log"));
       },
       "open warning log: " + project + "/data/logs/warnings.log: Is a directory (os error 21)"},
      {[&](const fs::path& base) {
         fs::create_directories(at(base, project + "/data/logs"));
         // ASSERT_EQ returns from the function it stands in, so it needs a lambda that returns
         // void, and a failure leaves only the lambda.
         ASSERT_EQ(::mkfifo(at(base, project + "/data/logs/warnings.log").c_str(), 0644), 0);
       },
       "open warning log: " + project +
           "/data/logs/warnings.log: it is a named pipe (FIFO), not a regular file"},
      {[&](const fs::path& base) {
         fs::create_directories(at(base, config).parent_path());
         write_file(at(base, config), "a file");
       },
       "create JSON parent directory: " + config + ": Not a directory (os error 20)"},
      {[&](const fs::path& base) {
         // This creates the config directory as well, so the step before succeeds and the start
         // fails only when it opens the temporary file for the settings.
         fs::create_directories(at(base, config + "/settings.json.tmp"));
       },
       "create temporary JSON: " + config + "/settings.json.tmp: Is a directory (os error 21)"},
      {[&](const fs::path& base) {
         fs::create_directories(at(base, config));
         write_file(base / "blocker", "a file");
         // The settings themselves can be read, though they hold a single key. The start fails
         // later, since no directory can be created below a regular file.
         write_file(at(base, config + "/settings.json"),
                    "{\"cache_root\": \"" + (base / "blocker" / "cache").string() + "\"}");
       },
       "create application directory {base}/blocker/cache: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path base = temp.path();
    c.arrange(base);
    // The child saves the error text in a file for the parent to compare. Code 3 tells a reported
    // error from a start that succeeded, which exits with 0, and from one ended by the alarm,
    // which dies by a signal and has no exit code.
    EXPECT_EXIT(
        {
          ::alarm(30);  // a start that blocks ends here
          Result<Bootstrapped> result = bootstrap_app(home(base));
          if (result) std::exit(0);
          write_file(base / "error.txt", result.error().to_string());
          std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    std::string expected = c.error;
    for (size_t at_base; (at_base = expected.find("{base}")) != std::string::npos;) {
      expected.replace(at_base, 6, base.string());
    }
    EXPECT_EQ(read_file(base / "error.txt"), expected);
  }
}

// Named pipes for "settings.json" and "layout.json" are moved aside unread, with a warning
// each, and the start goes on with the defaults.
TEST_F(BootstrapProcess, PipesForTheSettingsAndTheLayoutAreMovedAside) {
  namespace fs = std::filesystem;
  TempDir temp;
  const fs::path base = temp.path();
  const fs::path config = base / ".config" / "Lumen-Oak" / "Morrowtide" / "config";
  const fs::path data = base / ".local" / "share" / "Lumen-Oak" / "Morrowtide" / "data";
  fs::create_directories(config);
  fs::create_directories(data / "session");
  ASSERT_EQ(::mkfifo((config / "settings.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((data / "session" / "layout.json").c_str(), 0644), 0);
  // Opening a pipe for reading normally waits for a writer, and there is none here. The alarm
  // turns such a wait into a failed test.
  EXPECT_EXIT(
      {
        ::alarm(30);
        Result<Bootstrapped> result = bootstrap_app(home(base));
        std::exit(result && result->controller.layout == LayoutSession{} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A regular file now has the pipe's old name, so the start wrote settings there again.
  EXPECT_TRUE(fs::is_regular_file(config / "settings.json"));
  const std::string log = read_file(data / "logs" / "warnings.log");
  EXPECT_NE(log.find("settings load failed; using defaults error=read settings JSON path=" +
                     (config / "settings.json").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("session file load failed; using defaults error=read layout session"),
            std::string::npos)
      << log;
  // Only the start of the new name is checked, and the entry must still be a pipe, which shows
  // that it was renamed and not copied. The scan covers the whole directory because entries come
  // in no fixed order.
  for (const auto& [dir, name] : {std::pair{config, "settings.json.corrupt-"},
                                  std::pair{data / "session", "layout.json.corrupt-"}}) {
    bool moved = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      moved |= entry.path().filename().string().starts_with(name) && entry.is_fifo();
    }
    EXPECT_TRUE(moved) << name;
  }
}

}  // namespace
}  // namespace morrowtide
