/*
 * Checks how AppDirs chooses its four directories and how it creates them. The discovery tests
 * fill a FolderEnvironment by hand with optional strings for the home, roaming and local folders
 * and compare the resulting paths or the error. The creation tests skip discovery: they build an
 * AppDirs directly on top of a TempDir, so everything they create lies below that directory.
 */
#include "storage/dirs/app_dirs.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(AppDirs, DiscoversTheFourDirectoriesBelowTheUsersFolders) {
  struct Case {
    FolderEnvironment env;
    const char* config;  // the roaming folder
    const char* local;   // the local folder
  };
  // Rows 2 to 4 each pin one rule. A trailing slash as in "/data/" does not change the result. A
  // relative or empty folder counts as absent, so "relative/cfg" falls back to
  // "/home/ann/.config". Without a home folder, two absolute folders are enough.
  const Case cases[] = {
      {{"/home/ann", std::nullopt, std::nullopt}, "/home/ann/.config", "/home/ann/.local/share"},
      {{"/home/ann", "/cfg", "/data/"}, "/cfg", "/data"},
      {{"/home/ann", "relative/cfg", ""}, "/home/ann/.config", "/home/ann/.local/share"},
      {{std::nullopt, "/cfg", "/data"}, "/cfg", "/data"},
  };
  for (const Case& c : cases) {
    const Result<AppDirs> dirs = AppDirs::discover(c.env);
    ASSERT_TRUE(dirs.has_value()) << c.config;
    const fs::path local(c.local);
    EXPECT_EQ(dirs->config_dir, fs::path(c.config) / "Lumen-Oak/Morrowtide/config");
    EXPECT_EQ(dirs->session_dir, local / "Lumen-Oak/Morrowtide/data/session");
    EXPECT_EQ(dirs->logs_dir, local / "Lumen-Oak/Morrowtide/data/logs");
    EXPECT_EQ(dirs->cache_dir, local / "Lumen-Oak/Morrowtide/cache");
    EXPECT_FALSE(dirs->config_dir.native().ends_with('/'));
  }
}

TEST(AppDirs, FailsWithoutAnAbsoluteFolder) {
  // One unusable folder fails the whole discovery: in the third row "/data" is absolute, but the
  // config folder has only the relative "home/ann" to fall back on.
  const FolderEnvironment missing[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"home/ann", std::nullopt, "/data"},
      {std::nullopt, "/cfg", std::nullopt},
  };
  for (const FolderEnvironment& env : missing) {
    const Result<AppDirs> dirs = AppDirs::discover(env);
    ASSERT_FALSE(dirs.has_value());
    EXPECT_EQ(dirs.error().to_string(), "platform does not provide application directories");
  }
}

TEST(AppDirs, CreatesAllDirectoriesWithTheirParentsAndAcceptsExistingOnes) {
  TempDir temp;
  const AppDirs dirs{temp / "roam/config", temp / "local/session", temp / "local/logs",
                     temp / "elsewhere/a/b/cache"};
  ASSERT_TRUE(dirs.create_all().has_value());
  // The second call finds all four directories in place and must still succeed.
  ASSERT_TRUE(dirs.create_all().has_value());
  for (const fs::path& dir : {dirs.config_dir, dirs.session_dir, dirs.logs_dir, dirs.cache_dir}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  // An empty cache root (resolved against the current directory) creates nothing.
  AppDirs empty_cache = dirs;
  empty_cache.cache_dir = "";
  EXPECT_TRUE(empty_cache.create_all().has_value());
}

TEST(AppDirs, StopsAtTheFirstDirectoryThatCannotBeCreated) {
  TempDir temp;
  write_file(temp / "blocker", "a file in the way");
  // The regular file "blocker" cannot have children, so the second directory fails with Linux's
  // error 20. The first one stays, and the two after it are not attempted.
  const AppDirs dirs{temp / "config", temp / "blocker/session", temp / "logs", temp / "cache"};
  const Status created = dirs.create_all();
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().to_string(), "create application directory " +
                                             (temp / "blocker/session").string() +
                                             ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_directory(temp / "config"));
  EXPECT_FALSE(fs::exists(temp / "logs"));
  EXPECT_FALSE(fs::exists(temp / "cache"));
}

}  // namespace
}  // namespace morrowtide
