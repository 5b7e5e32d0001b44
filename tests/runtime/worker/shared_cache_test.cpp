// Two windows of one user share the cache root: while one builds or reads its dataset, the
// other's build is refused before it touches the cache, and the first dataset stays whole.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "data/cache/dataset_dir.h"
#include "pipeline/query/viewport.h"
#include "runtime/worker/runtime_fixture.h"
#include "runtime/worker/runtime_handle.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::EventWaiter;
using testing::TempDir;

// Every file below `dir` with its size.
std::map<std::string, uintmax_t> files_of(const fs::path& dir) {
  std::map<std::string, uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.emplace(fs::relative(entry.path(), dir).string(), entry.file_size());
    }
  }
  return files;
}

// One window's runtime with its source inspected.
struct Window {
  Window(const std::string& source, std::vector<fs::path> paths) : source(source), paths(paths) {
    EXPECT_TRUE(handle.start_inspection(source, paths).has_value());
    EXPECT_TRUE(waiter.next_of<WorkerEvent::Inspected>());
  }

  void load(uint64_t generation, const fs::path& datasets, uint64_t batch_rows = 65536) {
    ASSERT_TRUE(handle.submit_build(source, generation,
                                    testing::build_request(paths, datasets, batch_rows)));
  }

  // The points of the whole extent's chart.
  std::vector<std::pair<double, double>> chart(uint64_t generation, const CacheManifest& manifest) {
    handle.submit_query(source, generation,
                        ViewportRequest{manifest.x_min_ms, manifest.x_max_ms, 800.0, 1.0});
    auto reduced = waiter.next_of<WorkerEvent::M4Done>();
    EXPECT_TRUE(reduced);
    return reduced ? reduced->result->series.at(0).points
                   : std::vector<std::pair<double, double>>{};
  }

  std::string source;
  std::vector<fs::path> paths;
  RuntimeHandle handle = RuntimeHandle::start(nullptr);
  EventWaiter waiter{handle.event_rx()};
};

void expect_refused(Window& window, uint64_t generation) {
  auto failed = window.waiter.next_of<WorkerEvent::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, FailureKind::CacheInUse);
  EXPECT_EQ(failed->generation, generation);
  EXPECT_NE(failed->message.find("lock the data cache: "), std::string::npos) << failed->message;
  EXPECT_NE(failed->message.find("datasets.lock"), std::string::npos) << failed->message;
}

TEST(SharedCache, ASecondWindowIsRefusedWhileTheFirstBuildsOrReads) {
  TempDir dir;
  const fs::path datasets = dir / "cache" / "datasets";
  std::optional<Window> first;
  first.emplace("first", testing::write_source(dir.path(), "first", 2, 100000));
  Window second("second", testing::write_source(dir.path(), "second", 1, 1000));

  // The first window is still building when the second one loads.
  first->load(1, datasets, 8192);
  while (auto progress = first->waiter.next_of<WorkerEvent::BuildProgress>()) {
    if (progress->fraction > 0.05f) break;
  }
  second.load(1, datasets);
  expect_refused(second, 1);
  auto ready = first->waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  const CacheManifest& manifest = *ready->manifest;
  EXPECT_EQ(manifest.row_count, 200000u);
  const auto files = files_of(datasets);
  for (const auto& [name, size] : files) EXPECT_GT(size, 0u) << name;
  const auto points = first->chart(2, manifest);
  ASSERT_FALSE(points.empty());

  // While the first window reads its dataset, a second attempt is refused as well and
  // changes nothing on disk.
  second.load(2, datasets);
  expect_refused(second, 2);
  EXPECT_EQ(files_of(datasets), files);
  EXPECT_EQ(first->chart(3, manifest), points);

  // Once the first window has gone, the second one builds.
  first.reset();
  second.load(3, datasets);
  auto second_ready = second.waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(second_ready);
  EXPECT_EQ(second_ready->manifest->row_count, 1000u);
  EXPECT_TRUE(fs::is_regular_file(dataset_lock_path(datasets)));
  EXPECT_EQ(dataset_lock_path(datasets), dir / "cache" / "datasets.lock");
}

TEST(SharedCache, AWindowThatOpensAnotherSourceLetsTheCacheGo) {
  TempDir dir;
  const fs::path datasets = dir / "cache" / "datasets";
  Window first("first", testing::write_source(dir.path(), "first", 1, 1000));
  Window second("second", testing::write_source(dir.path(), "second", 1, 500));
  first.load(1, datasets);
  ASSERT_TRUE(first.waiter.next_of<WorkerEvent::DatasetReady>());

  ASSERT_TRUE(first.handle.start_inspection("third", first.paths).has_value());
  ASSERT_TRUE(first.waiter.next_of<WorkerEvent::Inspected>());
  second.load(1, datasets);
  auto ready = second.waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->manifest->row_count, 500u);
  // Now the first window's next build is the one refused.
  first.source = "third";
  first.load(2, datasets);
  expect_refused(first, 2);
}

// The other holder is a process of its own, which ends as a crash would end it.
TEST(SharedCache, AnotherProcessHoldingTheCacheRefusesTheBuildUntilItEnds) {
  TempDir dir;
  const fs::path datasets = dir / "cache" / "datasets";
  fs::create_directories(datasets.parent_path());
  testing::LockHoldingProcess other(dataset_lock_path(datasets));
  Window window("source", testing::write_source(dir.path(), "source", 1, 1000));
  window.load(1, datasets);
  expect_refused(window, 1);
  EXPECT_FALSE(fs::exists(datasets));

  other.kill();
  window.load(2, datasets);
  auto ready = window.waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->manifest->row_count, 1000u);
}

TEST(SharedCache, ALockFileThatCannotBeOpenedFailsTheBuildWithItsPath) {
  TempDir dir;
  const fs::path datasets = dir / "cache" / "datasets";
  fs::create_directories(dataset_lock_path(datasets));  // a directory where the file belongs
  Window window("source", testing::write_source(dir.path(), "source", 1, 100));
  window.load(1, datasets);
  auto failed = window.waiter.next_of<WorkerEvent::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, FailureKind::Other);
  EXPECT_EQ(failed->message,
            "lock the data cache: take file lock: " + dataset_lock_path(datasets).string() +
                ": Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(datasets));
}

}  // namespace
}  // namespace morrowtide
