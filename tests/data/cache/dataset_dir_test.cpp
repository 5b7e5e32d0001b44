/*
 * Checks the helpers that lock, create and remove a dataset directory, each on real files in a
 * temporary directory. A directory may be removed only if it is empty or holds the marker file
 * that `create_marked_dataset_dir` puts there, and the tests pair each permitted case with one
 * that has to be refused and left as it was.
 */
#include "data/cache/dataset_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The lock file lies beside the directory, where its replacement never reaches it.
TEST(DatasetDir, TheLockFileLiesBesideTheDirectory) {
  // A trailing slash must not change the result: simply appending to "datasets/" would put the
  // lock inside the directory, as "datasets/.lock".
  const std::pair<fs::path, fs::path> cases[] = {
      {"/c/cache/datasets", "/c/cache/datasets.lock"},
      {"/c/cache/datasets/", "/c/cache/datasets.lock"},
      {"datasets", "datasets.lock"},
  };
  for (const auto& [dir, lock] : cases) EXPECT_EQ(dataset_lock_path(dir), lock) << dir;

  TempDir tmp;
  const fs::path dir = tmp / "new" / "cache" / "datasets";
  // The outer `Result` reports failures of the file system; an empty inner optional means that the
  // lock is already held. `held` has to stay alive for the second attempt below, which is refused
  // even within the same process. Locking creates the missing parent directories but not the
  // dataset directory itself.
  Result<std::optional<FileLock>> held = lock_dataset_dir(dir);
  ASSERT_TRUE(held.has_value()) << held.error().to_string();
  ASSERT_TRUE(held->has_value());
  EXPECT_TRUE(fs::is_regular_file(tmp / "new" / "cache" / "datasets.lock"));
  EXPECT_FALSE(fs::exists(dir));
  Result<std::optional<FileLock>> second = lock_dataset_dir(dir);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
}

TEST(DatasetDir, RemovesOnlyEmptyOrMarkedDirectories) {
  TempDir tmp;
  const fs::path dir = tmp / "datasets";

  // The child comes first, so the next call meets a directory that exists and already contains
  // `lod`, and still has to succeed.
  ASSERT_TRUE(create_marked_dataset_dir(dir / "lod").has_value());
  ASSERT_TRUE(create_marked_dataset_dir(dir).has_value());
  write_file(dir / "project.duckdb", "db");
  EXPECT_TRUE(check_dataset_dir_removable(dir).has_value());
  ASSERT_TRUE(remove_dataset_dir(dir).has_value());
  EXPECT_FALSE(fs::exists(dir));

  // Recreated without a marker: being empty is enough on its own.
  fs::create_directories(dir);
  EXPECT_TRUE(check_dataset_dir_removable(dir).has_value());

  write_file(dir / "holiday.jpg", "photo");
  const Status refused = check_dataset_dir_removable(dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(),
            (dir.string() +
             " is neither empty nor marked by \".morrowtide-dataset\" as a Morrowtide dataset "
             "directory; left untouched"));
  EXPECT_TRUE(fs::exists(dir / "holiday.jpg"));
}

TEST(DatasetDir, RefusesLinksAndFilesAndNeverFollowsLinksInside) {
  TempDir tmp;
  const fs::path outside = tmp / "photos";
  fs::create_directories(outside);
  write_file(outside / "keep.jpg", "photo");
  // With a marker in the target, the refusal can only come from the link.
  write_file(outside / ".morrowtide-dataset", "looks marked");

  const fs::path link = tmp / "datasets";
  fs::create_directory_symlink(outside, link);
  const Status link_refused = check_dataset_dir_removable(link);
  ASSERT_FALSE(link_refused.has_value());
  EXPECT_NE(link_refused.error().to_string().find("symbolic link"), std::string::npos);

  const fs::path file = tmp / "plain";
  write_file(file, "x");
  EXPECT_FALSE(check_dataset_dir_removable(file).has_value());

  const fs::path marked = tmp / "marked";
  ASSERT_TRUE(create_marked_dataset_dir(marked).has_value());
  // Removing the marked directory must delete this link as an entry and not descend into `photos`.
  fs::create_directory_symlink(outside, marked / "inner");
  ASSERT_TRUE(remove_dataset_dir(marked).has_value());
  EXPECT_FALSE(fs::exists(marked));
  EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
}

}  // namespace
}  // namespace morrowtide
