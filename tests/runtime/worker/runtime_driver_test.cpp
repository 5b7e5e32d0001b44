// Drives the whole background runtime without a window, as the UI thread would: inspect and
// build a source of several slices, ask for chart views and Data View pages, and stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "pipeline/query/table_page.h"
#include "pipeline/query/viewport.h"
#include "runtime/worker/runtime_fixture.h"
#include "runtime/worker/runtime_handle.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::EventWaiter;
using testing::TempDir;

constexpr char kSource[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

struct Chart {
  WorkerEvent::QueryDone query;
  WorkerEvent::M4Done reduced;
};

// Submits one view and waits for its QueryDone and M4Done.
Chart chart(RuntimeHandle& handle, EventWaiter& waiter, uint64_t generation, ViewportRequest view) {
  handle.submit_query(kSource, generation, view);
  Chart out;
  auto query = waiter.next_of<WorkerEvent::QueryDone>();
  EXPECT_TRUE(query);
  if (query) out.query = *query;
  auto reduced = waiter.next_of<WorkerEvent::M4Done>();
  EXPECT_TRUE(reduced);
  if (reduced) out.reduced = *reduced;
  return out;
}

TEST(RuntimeDriver, InspectsBuildsQueriesPagesAndStops) {
  TempDir dir;
  const auto paths = testing::write_source(dir.path(), "slice", 3, 100000);
  const fs::path datasets = dir / "cache" / "datasets";
  auto repaints = std::make_shared<std::atomic<int>>(0);
  std::optional<RuntimeHandle> handle = RuntimeHandle::start(
      std::make_shared<const std::function<void()>>([repaints] { ++*repaints; }));
  EventWaiter waiter(handle->event_rx());

  ASSERT_TRUE(handle->start_inspection(kSource, paths).has_value());
  auto inspected = waiter.next_of<WorkerEvent::Inspected>();
  ASSERT_TRUE(inspected);
  EXPECT_EQ(*inspected->schema, *testing::source_schema());
  EXPECT_EQ(inspected->sample_rows, 3 * 2048u);

  ASSERT_TRUE(handle->submit_build(kSource, 1, testing::build_request(paths, datasets, 8192)));
  auto ready = waiter.next_of<WorkerEvent::DatasetReady>();
  ASSERT_TRUE(ready);
  const CacheManifest& manifest = *ready->manifest;
  EXPECT_EQ(manifest.row_count, 300000u);
  ASSERT_EQ(manifest.levels.size(), 4u);  // 256, 4096, 65536 and 1048576 rows per bucket
  ASSERT_EQ(manifest.series.size(), 2u);  // "value" and "count"

  // The whole range comes from a pyramid level, reduced to the plot's width.
  const Chart whole =
      chart(*handle, waiter, 2, ViewportRequest{manifest.x_min_ms, manifest.x_max_ms, 800.0, 1.0});
  EXPECT_EQ(whole.query.result->level, 1);
  EXPECT_EQ(whole.reduced.generation, 2u);
  EXPECT_EQ(whole.reduced.result->level, 1);
  EXPECT_EQ(whole.reduced.result->input_buckets, whole.query.result->rows);
  ASSERT_EQ(whole.reduced.result->series.size(), 2u);
  EXPECT_EQ(whole.reduced.result->series[0].source_column_name, "value");
  EXPECT_GT(whole.reduced.result->output_points, 800u);
  EXPECT_LE(whole.reduced.result->output_points, 2 * 4 * 800u);

  // Ten seconds of data, a thousand rows: the Base rows, then a pan served from the buffer.
  const int64_t start = manifest.x_min_ms + 500000;
  const Chart narrow = chart(*handle, waiter, 3, ViewportRequest{start, start + 10000, 800.0, 1.0});
  EXPECT_EQ(narrow.reduced.result->level, 0);
  EXPECT_FALSE(narrow.reduced.result->buffer_hit);
  EXPECT_EQ(narrow.reduced.result->series[1].points.size(), 1001u);  // every row fits
  const Chart panned =
      chart(*handle, waiter, 4, ViewportRequest{start + 4000, start + 14000, 800.0, 1.0});
  EXPECT_TRUE(panned.query.buffer_hit);
  EXPECT_EQ(panned.query.result, narrow.query.result);
  EXPECT_TRUE(panned.reduced.result->buffer_hit);
  EXPECT_EQ(panned.reduced.result->query_ms, 0.0);

  // Two Data View pages of the narrow range.
  const TablePageRange first{start, start + 10000, 0, 256};
  handle->submit_table_page(kSource, 1, first);
  handle->submit_table_page(kSource, 2, TablePageRange{start, start + 10000, 3, 256});
  std::vector<WorkerEvent::TablePage> pages;
  while (pages.size() < 2) {
    auto page = waiter.next_of<WorkerEvent::TablePage>();
    ASSERT_TRUE(page);
    pages.push_back(*page);
  }
  std::sort(pages.begin(), pages.end(),
            [](const auto& a, const auto& b) { return a.request_id < b.request_id; });
  EXPECT_EQ(pages[0].page->rows.size(), 256u);
  EXPECT_EQ(pages[0].page->total_rows, 1001u);
  EXPECT_EQ(pages[0].page->rows[0].x_ms, start);
  EXPECT_EQ(pages[0].page->rows[0].row_index, 50000);
  EXPECT_EQ(pages[1].page->rows.size(), 1001u - 3 * 256);

  // A query of the source while it is being rebuilt makes the build stale: it stops in
  // silence, and the query finds no dataset, since the old engine closed when the build began.
  ASSERT_TRUE(handle->submit_build(kSource, 5, testing::build_request(paths, datasets, 8192)));
  ASSERT_TRUE(waiter.next_of<WorkerEvent::BuildProgress>());
  handle->submit_query(kSource, 6, ViewportRequest{start, start + 10000, 800.0, 1.0});
  auto refused = waiter.next_of<WorkerEvent::Failed>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->generation, 6u);
  EXPECT_EQ(refused->message, "query requested before dataset is ready");
  for (const WorkerEvent& event : waiter.seen) {
    const auto* progress = std::get_if<WorkerEvent::BuildProgress>(&event.value);
    EXPECT_FALSE(progress && progress->generation == 5 && progress->fraction >= 0.99f);
    const auto* failed = std::get_if<WorkerEvent::Failed>(&event.value);
    EXPECT_FALSE(failed && failed->generation == 5u);
    EXPECT_FALSE(std::holds_alternative<WorkerEvent::DatasetReady>(event.value) &&
                 std::get<WorkerEvent::DatasetReady>(event.value).generation == 5);
  }
  EXPECT_FALSE(fs::exists(datasets / "manifest.json"));

  // The runtime stops in order; every event was received and repainted once.
  handle.reset();
  EXPECT_EQ(repaints->load(), static_cast<int>(waiter.seen.size()));
}

}  // namespace
}  // namespace morrowtide
