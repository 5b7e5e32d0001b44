#include "app/lifecycle/bootstrap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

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
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(BootstrapProcess, AFirstStartCreatesTheDirectoriesAndWritesTheSettings) {
  TempDir temp;
  const std::filesystem::path base = temp.path();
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
  EXPECT_EQ(read_file(base / ".config" / "Lumen-Oak" / "Morrowtide" / "config" / "settings.json"),
            "{\n  \"schema_version\": 1,\n  \"cache_root\": null,\n  \"restore_layout\": true,\n"
            "  \"check_updates\": true\n}");
  // The tuning line is a DEBUG event: standard error only.
  EXPECT_EQ(read_file(project / "data" / "logs" / "warnings.log").find("tuning"),
            std::string::npos);
}

TEST_F(BootstrapProcess, SettingsThatCannotBeWrittenBackStopTheStart) {
  TempDir temp;
  const std::filesystem::path base = temp.path();
  const std::filesystem::path config = base / ".config" / "Lumen-Oak" / "Morrowtide" / "config";
  std::filesystem::create_directories(config / "settings.json.tmp");  // blocks the write
  EXPECT_EXIT(
      {
        Result<Bootstrapped> result = bootstrap_app(home(base));
        if (result) std::exit(0);
        std::fprintf(stderr, "[%s]", result.error().to_string().c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "\\[[a-z ]+JSON: .*\\]");
}

TEST_F(BootstrapProcess, ACacheRootThatCannotBeCreatedStopsTheStart) {
  TempDir temp;
  const std::filesystem::path base = temp.path();
  const std::filesystem::path config = base / ".config" / "Lumen-Oak" / "Morrowtide" / "config";
  std::filesystem::create_directories(config);
  write_file(base / "blocker", "a file");
  write_file(config / "settings.json",
             "{\"schema_version\": 1, \"cache_root\": \"" + (base / "blocker" / "cache").string() +
                 "\", \"restore_layout\": true, \"check_updates\": false}");
  EXPECT_EXIT(
      {
        Result<Bootstrapped> result = bootstrap_app(home(base));
        if (result) std::exit(0);
        std::fprintf(stderr, "[%s]", result.error().to_string().c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "\\[create application directory .*blocker/cache: .*\\]");
}

}  // namespace
}  // namespace morrowtide
