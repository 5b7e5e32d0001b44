/*
 * Exercises choosing source files and starting a load, with a fake host that plays back queued
 * dialog answers and records the work handed to its runtime. Choosing files clears what belonged
 * to the former source and starts an inspection, while loading starts a build of the registered
 * source. The checks compare the app's state with the host's records, and work that cannot be
 * started has to end in a visible failure status.
 */
#include <gtest/gtest.h>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kSource;
using testing::kWideRegion;
using testing::make_app;
using testing::make_ready;
using testing::TempDir;

TEST(OpenSources, ACancelledDialogChangesNothing) {
  testing::ReadyApp ready(0, 100);
  auto& [temp, host, app] = ready;
  app->status_text = "as before";
  app->open_sources();  // no answer queued: cancelled
  EXPECT_EQ(app->status, DatasetStatus::Ready);
  EXPECT_EQ(app->status_text, "as before");
  EXPECT_FALSE(app->columns.empty());
  EXPECT_TRUE(app->dataset);
}

TEST(OpenSources, ChosenFilesResetTheViewAndStartTheirInspection) {
  testing::ReadyApp ready(0, 100);
  auto& [temp, host, app] = ready;
  app->request_charts(0, 100, 400, 1);
  app->request_viewport(0, 50, kWideRegion);
  app->set_data_view_range(0, 50);
  app->view_mode = ViewMode::ChartsWithDataView;
  app->chart_tool = ChartTool::Pan;
  app->column_search = "pri";
  app->y_bounds["s0000"] = {0, 1};
  // The answer holds a duplicate and is not in alphabetical order; the registered paths checked
  // below must keep both as given.
  host.dialog_answers.push_back({"/data/b.csv", "/data/a.csv", "/data/b.csv"});
  app->open_sources();

  EXPECT_FALSE(app->schema);
  EXPECT_TRUE(app->columns.empty());
  EXPECT_TRUE(app->checked_series.empty());
  EXPECT_FALSE(app->dataset);
  EXPECT_FALSE(app->viewport);
  EXPECT_TRUE(app->viewport_history.back.empty());
  EXPECT_FALSE(app->data_view_range);
  EXPECT_TRUE(app->table_pages.empty());
  EXPECT_TRUE(app->y_bounds.empty());
  EXPECT_EQ(app->view_mode, ViewMode::Charts);
  EXPECT_EQ(app->chart_tool, ChartTool::ZoomXY);
  // Unlike the view state around it, the search text outlives the change of source.
  EXPECT_EQ(app->column_search, "pri");
  EXPECT_EQ(app->status, DatasetStatus::Inspecting);
  EXPECT_EQ(app->status_text, "Inspecting header and schema...");
  EXPECT_EQ(app->progress_target, 0.15f);
  EXPECT_EQ(app->progress_shown, 0.0f);
  ASSERT_TRUE(app->dataset_key);
  EXPECT_EQ(host.runtime->inspections.back(), *app->dataset_key);
  EXPECT_EQ(app->controller.registered->paths,
            (std::vector<std::filesystem::path>{"/data/b.csv", "/data/a.csv", "/data/b.csv"}));
  // Events of the previous source no longer pass.
  host.runtime->events.push_back(WorkerEvent{WorkerEvent::Failed{std::nullopt, "late", kSource}});
  // The late failure names kSource; had it been accepted, the status would now be Failed.
  app->drain_worker_events();
  EXPECT_EQ(app->status, DatasetStatus::Inspecting);
}

TEST(OpenSources, AnInspectionThatCannotStartIsShownAsAFailure) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  // Without a runtime the files can still be registered but not inspected, so dataset_key is set
  // although the status is Failed.
  app->controller.runtime.reset();
  host.dialog_answers.push_back({"/data/a.csv"});
  app->open_sources();
  EXPECT_EQ(app->status, DatasetStatus::Failed);
  EXPECT_EQ(app->status_text, "Failed: background runtime is not attached");
  EXPECT_TRUE(app->dataset_key);
}

TEST(LoadAction, StartsABuildOfTheChosenTimeAxisOrShowsWhyNot) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  app->run_load_action();  // nothing registered: ignored
  EXPECT_TRUE(host.runtime->builds.empty());
  EXPECT_EQ(app->status, DatasetStatus::NoFile);

  make_ready(*app, host, 0, 100);
  app->time_axis_column = 2;
  app->run_load_action();
  ASSERT_FALSE(host.runtime->builds.empty());
  EXPECT_EQ(host.runtime->builds.back().request.x_column_index, 2u);
  // The generation is read after the action, so raising it once the build was queued would break
  // this match.
  EXPECT_EQ(host.runtime->builds.back().generation, app->controller.generation);
  EXPECT_EQ(app->status, DatasetStatus::Preparing);
  EXPECT_EQ(app->status_text, "Preparing data...");
  EXPECT_EQ(app->progress_target, 0.02f);

  // The app is still Preparing here, so this also shows that a second load is attempted and not
  // ignored while busy.
  host.runtime->stopped = true;
  app->run_load_action();
  EXPECT_EQ(app->status, DatasetStatus::Failed);
  EXPECT_EQ(app->status_text, "Failed: I/O worker stopped");
}

}  // namespace
}  // namespace morrowtide
