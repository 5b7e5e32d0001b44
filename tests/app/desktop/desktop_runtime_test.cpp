// The application object over the real background runtime, from opening a small CSV source to
// an accepted chart result and a Data View page.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"
#include "runtime/worker/runtime_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kWideRegion;
using testing::make_app;
using testing::TempDir;

// Counts the workers' repaint requests so that a test drains events only when some came.
struct RepaintSignal {
  // Guards `count`, which worker threads raise while the test thread waits.
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;
};

// The application over the real background runtime, without update checks.
struct RealRuntimeApp {
  // The flag and the callback must be set before make_app, because the runtime is started during
  // construction. The lambda holds its own share of the signal, so a late call from a worker still
  // finds it alive.
  RealRuntimeApp() {
    host.real_runtime = true;
    host.repaint = std::make_shared<const std::function<void()>>([signal = signal] {
      std::lock_guard lock(signal->mutex);
      ++signal->count;
      signal->changed.notify_all();
    });
    AppSettings settings;
    settings.check_updates = false;
    app = make_app(host, temp, settings);
  }

  // Drains events after each repaint until `done` holds; false after a minute without it.
  template <class Done>
  bool drain_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Starting from 0 means that repaints from before this call end the first wait at once; that
    // costs one extra drain and misses nothing.
    uint64_t seen = 0;
    while (true) {
      app->drain_worker_events();
      if (done()) return true;
      std::unique_lock lock(signal->mutex);
      // Comparing counts keeps a signal that arrives between the drain and the wait: if `seen` is
      // 3 and the count becomes 4 during the drain, the wait returns immediately.
      if (!signal->changed.wait_until(lock, deadline, [&] { return signal->count != seen; })) {
        return false;
      }
      // Several requests merge into one drain: with `seen` at 4 and the count at 7, the next pass
      // handles them together. The lock is released at the end of this pass, so workers are not
      // blocked while events are drained.
      seen = signal->count;
    }
  }

  // Declared before `app`, so the directories, the host and the signal outlive the application
  // when the members are destroyed in reverse order.
  TempDir temp;
  FakeHost host;
  std::shared_ptr<RepaintSignal> signal = std::make_shared<RepaintSignal>();
  std::unique_ptr<DesktopApp> app;
};

TEST(DesktopRuntime, OpensLoadsChartsAndPagesASourceThroughTheRealRuntime) {
  RealRuntimeApp real;
  auto& [temp, host, signal, app] = real;
  host.dialog_answers.push_back(testing::write_source(temp.path(), "source", 2, 3000));

  app->open_sources();
  ASSERT_TRUE(real.drain_until([&] { return app->status == DatasetStatus::AwaitingLoad; }));
  EXPECT_EQ(app->columns.size(), 3u);
  EXPECT_EQ(app->time_axis_column, 0u);
  EXPECT_EQ(testing::ticked_names(*app), (std::set<std::string>{"count", "value"}));

  app->run_load_action();
  // Waiting for the end of Preparing, not for Ready, lets a failed load end the wait at once; the
  // next check then prints its status text.
  ASSERT_TRUE(real.drain_until([&] { return app->status != DatasetStatus::Preparing; }));
  ASSERT_EQ(app->status, DatasetStatus::Ready) << app->status_text;
  ASSERT_TRUE(app->pending_chart_request);
  EXPECT_EQ(app->dataset->row_count, 6000u);

  // Takes the request and clears it in one step; the assertion above makes the dereference valid.
  const TimeRange whole = *std::exchange(app->pending_chart_request, std::nullopt);
  app->request_charts(whole.start_ms, whole.end_ms, 600, 1);
  // `status` has been Ready since the load, so the wait for the chart result watches the text
  // instead.
  ASSERT_TRUE(real.drain_until([&] { return app->status_text == "Ready"; }));
  const M4Result& result = *app->controller.accepted_results.at(*app->dataset_key);
  EXPECT_EQ(result.view_min_ms, whole.start_ms);
  ASSERT_EQ(result.series.size(), 2u);
  EXPECT_FALSE(result.series[0].points.empty());

  app->set_data_view_range(whole.start_ms, whole.start_ms + 9999);  // 1000 rows, 10 ms apart
  ASSERT_TRUE(real.drain_until([&] { return app->data_view_total_rows.has_value(); }));
  EXPECT_EQ(app->data_view_total_rows, 1000u);
  ASSERT_TRUE(app->table_pages.contains(0));
  // The first page holds 256 of the 1000 rows, so the total has to come from
  // `data_view_total_rows` and not from the page size.
  EXPECT_EQ(app->table_pages.at(0)->rows.size(), 256u);
  EXPECT_EQ(app->table_pages.at(0)->rows[0].row_index, 0);

  app->request_viewport(whole.start_ms, whole.start_ms + 500, kWideRegion);
  // The earlier result stays in the map until the new one is accepted, so the wait compares the
  // end of the view, not the presence of an entry.
  ASSERT_TRUE(real.drain_until([&] {
    return app->controller.accepted_results.at(*app->dataset_key)->view_max_ms ==
           whole.start_ms + 500;
  }));
}

TEST(DesktopRuntime, ChartsAndListsASourceWhoseRowsShareOneInstant) {
  // With one row or with 1000, the smallest and largest X are equal, so the extent has no width of
  // its own.
  for (const int rows : {1, 1000}) {
    SCOPED_TRACE(rows);
    RealRuntimeApp real;
    auto& [temp, host, signal, app] = real;
    std::string csv = "time_ms,value\n";
    for (int i = 0; i < rows; ++i) csv += fmt::format("1700000000000,{}.5\n", i % 10);
    testing::write_file(temp / "instant.csv", csv);
    host.dialog_answers.push_back({temp / "instant.csv"});

    app->open_sources();
    ASSERT_TRUE(real.drain_until([&] { return app->status == DatasetStatus::AwaitingLoad; }));
    app->run_load_action();
    ASSERT_TRUE(real.drain_until([&] { return app->status != DatasetStatus::Preparing; }));
    ASSERT_EQ(app->status, DatasetStatus::Ready) << app->status_text;
    take_pending_chart_request(*app, kWideRegion);
    ASSERT_TRUE(real.drain_until([&] { return app->status_text == "Ready"; }));
    const M4Result& result = *app->controller.accepted_results.at(*app->dataset_key);
    ASSERT_EQ(result.series.size(), 1u);
    ASSERT_FALSE(result.series[0].points.empty());
    // The instant is far below 2^53, so a double holds it exactly and an exact comparison is
    // sound.
    EXPECT_EQ(result.series[0].points.front().first, 1700000000000.0);
    // The instant lies inside the view, not on its edge where the plot's border covers it.
    ASSERT_TRUE(app->viewport.has_value());
    EXPECT_LT(app->viewport->start_ms, 1700000000000);
    EXPECT_GT(app->viewport->end_ms, 1700000000000);

    // The viewport strictly encloses the instant, which makes this an increasing range even though
    // the data spans no time.
    app->set_data_view_range(app->viewport->start_ms, app->viewport->end_ms);
    ASSERT_TRUE(real.drain_until([&] { return app->data_view_total_rows.has_value(); }));
    EXPECT_EQ(app->data_view_total_rows, static_cast<uint64_t>(rows));
  }
}

}  // namespace
}  // namespace morrowtide
