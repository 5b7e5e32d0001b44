#include "runtime/worker/runtime_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "runtime/worker/m4_pool.h"
#include "runtime/worker/runtime_fixture.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::EventWaiter;
using testing::TempDir;

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

size_t count_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

RepaintCallback counting_repaint(std::shared_ptr<std::atomic<int>> calls) {
  return std::make_shared<const std::function<void()>>([calls] { ++*calls; });
}

TEST(RuntimeHandle, StartNamesBothWorkersAndDropStopsThem) {
  const auto before = thread_names();
  {
    RuntimeHandle handle = RuntimeHandle::start(nullptr);
    const auto running = thread_names();
    EXPECT_EQ(count_of(running, "morrowtide-m4"), count_of(before, "morrowtide-m4") + 1);
    EXPECT_EQ(count_of(running, "morrowtide-io"), count_of(before, "morrowtide-io") + 1);
    // The M4 pool's threads beside the M4 worker.
    for (size_t lane = 1; lane < default_m4_lanes(); ++lane) {
      const std::string name = "morrowtide-m4-" + std::to_string(lane);
      EXPECT_EQ(count_of(running, name), count_of(before, name) + 1) << name;
    }
    RuntimeHandle moved = std::move(handle);  // the moved-from handle stops nothing
  }
  const auto after = thread_names();
  EXPECT_EQ(count_of(after, "morrowtide-m4"), count_of(before, "morrowtide-m4"));
  EXPECT_EQ(count_of(after, "morrowtide-io"), count_of(before, "morrowtide-io"));
  for (size_t lane = 1; lane < default_m4_lanes(); ++lane) {
    const std::string name = "morrowtide-m4-" + std::to_string(lane);
    EXPECT_EQ(count_of(after, name), count_of(before, name)) << name;
  }
}

TEST(RuntimeHandle, RequestsForASourceWithoutDatasetAreAnsweredAsEvents) {
  auto repaints = std::make_shared<std::atomic<int>>(0);
  RuntimeHandle handle = RuntimeHandle::start(counting_repaint(repaints));
  EventWaiter waiter(handle.event_rx());
  ASSERT_TRUE(handle.start_inspection("src", {}).has_value());
  handle.submit_query("src", 1, ViewportRequest{0, 10, 100.0, 1.0});
  handle.submit_table_page("src", 2, TablePageRange{0, 10, 0, 256});
  ASSERT_TRUE(waiter.next_of<WorkerEvent::TablePageFailed>());
  EXPECT_EQ(waiter.seen.size(), 3u);
  EXPECT_EQ(repaints->load(), 3);
}

// Waits for the first progress of a build past the start of reading.
bool reading_started(EventWaiter& waiter) {
  while (auto progress = waiter.next_of<WorkerEvent::BuildProgress>()) {
    if (progress->fraction > 0.05f) return true;
  }
  return false;
}

// While a build keeps the I/O worker busy, four query wake-ups fill the request channel and
// the wake-up of a page request finds no room. The page must still be answered after the
// build, although no further request of its kind ever comes.
TEST(RuntimeHandle, WakeUpLostToAFullChannelDuringABuildIsMadeGood) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 2, 200000);
  RuntimeHandle handle = RuntimeHandle::start(nullptr);
  EventWaiter waiter(handle.event_rx());
  ASSERT_TRUE(handle.start_inspection("src", paths).has_value());
  ASSERT_TRUE(waiter.next_of<WorkerEvent::Inspected>());
  ASSERT_TRUE(handle.submit_build("src", 1, testing::build_request(paths, dir / "datasets", 8192)));
  ASSERT_TRUE(reading_started(waiter));

  for (uint64_t g = 1; g <= kRequestChannelCapacity; ++g) {
    handle.submit_query("other", g, ViewportRequest{0, 10, 100.0, 1.0});
  }
  const TablePageRange range{1700000000000, 1700000001000, 0, 256};
  handle.submit_table_page("src", 9, range);

  auto ready = waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  auto page = waiter.next_of<WorkerEvent::TablePage>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->request_id, 9u);
  EXPECT_EQ(page->source_id, "src");
}

// Dropping the handle while a long build runs must not wait for the whole build: the build
// stops at its next progress step, within about one CSV batch, and leaves no finished cache.
TEST(RuntimeHandle, DropDuringALongBuildReturnsWithinAboutOneBatch) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "src", 2, 400000);
  const fs::path datasets = dir / "datasets";
  using Clock = std::chrono::steady_clock;
  constexpr uint64_t kBatchRows = 8192;  // a hundred batches

  double full_build_ms = 0.0;
  {
    RuntimeHandle handle = RuntimeHandle::start(nullptr);
    EventWaiter waiter(handle.event_rx());
    ASSERT_TRUE(handle.start_inspection("src", paths).has_value());
    const auto start = Clock::now();
    ASSERT_TRUE(handle.submit_build("src", 1, testing::build_request(paths, datasets, kBatchRows)));
    ASSERT_TRUE(waiter.next_of<WorkerEvent::DatasetReady>(std::chrono::minutes(5)));
    full_build_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  ASSERT_TRUE(fs::exists(datasets / "manifest.json"));

  std::optional<RuntimeHandle> handle = RuntimeHandle::start(nullptr);
  EventWaiter waiter(handle->event_rx());
  ASSERT_TRUE(handle->start_inspection("src", paths).has_value());
  ASSERT_TRUE(handle->submit_build("src", 2, testing::build_request(paths, datasets, kBatchRows)));
  ASSERT_TRUE(reading_started(waiter));
  const auto drop = Clock::now();
  handle.reset();
  const double drop_ms = std::chrono::duration<double, std::milli>(Clock::now() - drop).count();

  EXPECT_FALSE(fs::exists(datasets / "manifest.json"));  // stopped, not finished
  EXPECT_LT(drop_ms, full_build_ms / 3) << "full build " << full_build_ms << " ms";
}

// Closing the program at any moment of a wide build (parsing, the pyramid, the Base file's
// row group, the level files): the stop reaches into the step, the process may end within a
// second, and the unfinished dataset is gone. 5,000 columns make the Base file's row group
// long to encode.
TEST(RuntimeHandle, DropAtAnyMomentOfAWideBuildEndsWithinASecondAndRemovesTheDataset) {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;
  TempDir dir;
  constexpr int kSeries = 5000;
  constexpr int kRows = 4000;
  std::string text = "time_ms";
  for (int c = 0; c < kSeries; ++c) text += fmt::format(",c{}", c);
  text += '\n';
  for (int r = 0; r < kRows; ++r) {
    text += fmt::format("{}", 1700000000000 + int64_t{r} * 10);
    for (int c = 0; c < kSeries; ++c) text += fmt::format(",{}.5", (r + c) % 10);
    text += '\n';
  }
  const fs::path csv = dir / "wide.csv";
  testing::write_file(csv, text);
  const fs::path datasets = dir / "datasets";

  // Starts a build of the source on a new runtime and waits until its progress reaches
  // `reached`. Progress comes after each batch of 500 rows, and is 0.95 once the input has
  // ended and the pyramid, the Base file's last row group and the level files are finishing.
  const auto build_until = [&](std::optional<RuntimeHandle>& handle, float reached) {
    handle = RuntimeHandle::start(nullptr);
    EventWaiter waiter(handle->event_rx());
    EXPECT_TRUE(handle->start_inspection("wide", {csv}).has_value());
    auto inspected = waiter.next_of<WorkerEvent::Inspected>();
    EXPECT_TRUE(inspected);
    BuildRequest request = testing::build_request({csv}, datasets, 500);
    if (inspected) request.schema = inspected->schema;
    EXPECT_TRUE(handle->submit_build("wide", 1, std::move(request)));
    while (auto progress = waiter.next_of<WorkerEvent::BuildProgress>(std::chrono::minutes(1))) {
      if (progress->fraction >= reached) break;
    }
    return waiter;
  };

  // How long a whole build takes from the end of the input: the shorter of two, as the first
  // build of a process is the slowest.
  Ms tail = Ms::max();
  for (int build = 0; build < 2; ++build) {
    std::optional<RuntimeHandle> handle;
    EventWaiter waiter = build_until(handle, 0.95f);
    const auto input_ended = Clock::now();
    ASSERT_TRUE(waiter.next_of<WorkerEvent::DatasetReady>(std::chrono::minutes(5)));
    tail = std::min<Ms>(tail, Clock::now() - input_ended);
    handle.reset();
    fs::remove_all(datasets);
  }

  // A build that ends before its drop (the moments after the input are guessed from whole
  // builds) proves nothing.
  int finished_first = 0;
  const std::pair<float, Ms> moments[] = {
      {0.3f, Ms(0)}, {0.6f, Ms(0)}, {0.95f, tail * 0.1}, {0.95f, tail * 0.3}, {0.95f, tail * 0.5}};
  for (const auto& [reached, after] : moments) {
    SCOPED_TRACE(fmt::format("dropped {:.0f} ms after progress {} ({:.0f} ms to the end)",
                             after.count(), reached, tail.count()));
    std::optional<RuntimeHandle> handle;
    build_until(handle, reached);
    std::this_thread::sleep_for(after);
    const auto drop = Clock::now();
    handle.reset();
    const double drop_ms = Ms(Clock::now() - drop).count();
    if (fs::exists(datasets / "manifest.json")) {
      ++finished_first;
      fs::remove_all(datasets);
      continue;
    }
    EXPECT_LT(drop_ms, 1000.0);
    EXPECT_FALSE(fs::exists(datasets)) << "an unfinished dataset was left";
  }
  EXPECT_LE(finished_first, 1);
}

}  // namespace
}  // namespace morrowtide
