/*
 * Tests how the controller numbers its requests and which results it then lets in, with a fake
 * runtime that records submissions in place of real work. A build or a query takes the next
 * generation from one counter and notes it as pending for its source; a result is accepted when
 * its generation equals that pending number. The request tests share a Record with the fake,
 * through which they steer it and see what arrived. The remaining tests cover source registration
 * and the saved layout, and attach no runtime.
 */
#include "app/controller/controller.h"

#include <gtest/gtest.h>

#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeRuntime;
using testing::kSource;
using testing::make_controller;
using testing::TempDir;
using testing::write_file;

// Sets just the source and the generation, the two values that the acceptance cases vary.
std::shared_ptr<const M4Result> result(std::string source_id, uint64_t generation) {
  auto m4 = std::make_shared<M4Result>();
  m4->source_id = std::move(source_id);
  m4->generation = generation;
  return m4;
}

TEST(Controller, RequestsNeedTheRuntimeAndChangeNothingWithoutIt) {
  TempDir temp;
  Controller controller = make_controller(temp);
  EXPECT_EQ(controller.start_inspection(kSource, {"/a.csv"}).error().to_string(),
            "background runtime is not attached");
  EXPECT_EQ(controller.start_build(kSource, {"/a.csv"}, nullptr, 0).error().to_string(),
            "background runtime is not attached");
  EXPECT_EQ(controller.submit_query(kSource, {0, 10, 400, 1}).error().to_string(),
            "background runtime is not attached");
  // The missing runtime has to be noticed before a number is taken, so neither the counter nor the
  // pending map has moved.
  EXPECT_EQ(controller.generation, 0u);
  EXPECT_TRUE(controller.pending_generations.empty());

  auto record = std::make_shared<FakeRuntime::Record>();
  controller.runtime = std::make_unique<FakeRuntime>(record);
  // The refused calls used up no number, so the first query after attaching a runtime gets 1.
  EXPECT_EQ(controller.submit_query(kSource, {0, 10, 400, 1}).value(), 1u);
}

TEST(Controller, BuildsAndQueriesShareOneCounterAndOnlyTheNewestResultIsAccepted) {
  TempDir temp;
  Controller controller = make_controller(temp);
  auto record = std::make_shared<FakeRuntime::Record>();
  controller.runtime = std::make_unique<FakeRuntime>(record);

  // The build takes 1 and the query takes 2 from the same counter, which moves the pending entry
  // for this source to 2 and leaves the build's own result outdated.
  EXPECT_EQ(controller.start_build(kSource, {"/a.csv"}, nullptr, 2).value(), 1u);
  EXPECT_EQ(controller.submit_query(kSource, {0, 10, 400, 1}).value(), 2u);
  EXPECT_EQ(controller.pending_generations.at(kSource), 2u);
  ASSERT_EQ(record->builds.size(), 1u);
  const BuildRequest& request = record->builds[0].request;
  EXPECT_EQ(request.datasets_dir, temp / "cache" / "datasets");
  // This is the last argument given to start_build. The directory and the sizes around it were not
  // passed in the call, so the controller has to supply them.
  EXPECT_EQ(request.x_column_index, 2u);
  EXPECT_EQ(request.base_bucket_rows, 256u);
  EXPECT_EQ(request.fanout, 16u);
  EXPECT_EQ(request.csv_batch_rows, 65536u);
  EXPECT_EQ(request.lod_write_batch_rows, 65536u);

  struct Case {
    std::string source;
    uint64_t generation;
    bool accepted;
  };
  // The order matters: the one accepted result comes second, so the refusals after it can show
  // that they do not replace it.
  const Case cases[] = {
      {kSource, 1, false},  // the build's generation is no longer the newest
      {kSource, 2, true},   // the newest query
      {"other", 2, false},  // a source never requested
      {kSource, 3, false},  // a generation not handed out
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller.accept_current_result(result(c.source, c.generation)), c.accepted)
        << c.source << " " << c.generation;
  }
  // Still the result of the second case, although generation 3 was offered last.
  EXPECT_EQ(controller.accepted_results.at(kSource)->generation, 2u);
  // A newer build makes the earlier query's results stale.
  EXPECT_EQ(controller.start_build(kSource, {"/a.csv"}, nullptr, 0).value(), 3u);
  // The same generation was accepted in the loop; the pending number is now 3, so it is refused.
  EXPECT_FALSE(controller.accept_current_result(result(kSource, 2)));
}

TEST(Controller, AFailedSubmissionStillAdvancesTheGeneration) {
  TempDir temp;
  Controller controller = make_controller(temp);
  auto record = std::make_shared<FakeRuntime::Record>();
  // The fake shares this record, so the flag makes its submissions fail.
  record->stopped = true;
  controller.runtime = std::make_unique<FakeRuntime>(record);
  EXPECT_EQ(controller.start_build(kSource, {"/a.csv"}, nullptr, 0).error().to_string(),
            "I/O worker stopped");
  // The number is taken before the submission is tried and is not given back. The pending entry
  // moves too, so a result from an earlier request would no longer match.
  EXPECT_EQ(controller.generation, 1u);
  EXPECT_EQ(controller.pending_generations.at(kSource), 1u);
  EXPECT_EQ(controller.start_inspection(kSource, {"/a.csv"}).error().to_string(),
            "I/O worker stopped");
}

TEST(Controller, AFailedRegistrationKeepsTheEarlierOne) {
  TempDir temp;
  Controller controller = make_controller(temp);
  const std::string id = controller.register_sources({"/data/a.csv", "/data/b.csv"}).value();
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(controller.register_sources({}).error().to_string(), "source_paths cannot be empty");
  // Refusing the empty list must not clear what was registered: the id and both paths, in their
  // given order, remain.
  ASSERT_TRUE(controller.registered);
  EXPECT_EQ(controller.registered->source_id, id);
  EXPECT_EQ(controller.registered->paths,
            (std::vector<std::filesystem::path>{"/data/a.csv", "/data/b.csv"}));
  // Registering sources is not a request and takes no generation.
  EXPECT_EQ(controller.generation, 0u);
}

TEST(Controller, ReadsTheLayoutOnlyWhenRestoringIsOn) {
  TempDir temp;
  std::filesystem::create_directories(temp / "session");
  // The file has to exist before make_controller is called, because the controller comes back with
  // its layout already read.
  write_file(temp / "session" / "layout.json",
             R"({"schema_version": 1, "window_width_points": 800.0, "window_height_points": 600.0,)"
             R"( "maximized": true, "chart_grid": false, "data_panel_height_points": 300.0})");
  AppSettings no_restore;
  no_restore.restore_layout = false;
  // With restoring off the layout equals a default LayoutSession although the file is there, yet
  // layout_path is still set.
  const Controller fresh = make_controller(temp, no_restore);
  EXPECT_EQ(fresh.layout, LayoutSession{});
  EXPECT_EQ(fresh.layout_path, temp / "session" / "layout.json");
  const Controller restored = make_controller(temp);
  EXPECT_EQ(restored.layout.window_width_points, 800.0f);
  EXPECT_TRUE(restored.layout.maximized);
  EXPECT_FALSE(restored.layout.chart_grid);
}

}  // namespace
}  // namespace morrowtide
