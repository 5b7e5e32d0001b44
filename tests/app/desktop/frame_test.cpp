/*
 * Exercises the application object over a fake host: its construction, update checks, frame
 * statistics and the delayed saving of the layout. Time moves when a test advances the host's
 * clock, so durations and waits are exact. An update result goes from a sender kept by the host to
 * the receiver in the application, and poll_update_result turns it into a notice and, depending on
 * its origin, a window. The layout tests call save_layout_debounced as a frame would, and the last
 * two destroy the application to reach the save on exit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"
#include "observability/observability.h"

namespace morrowtide {
namespace {

using std::chrono::milliseconds;
using testing::FakeHost;
using testing::make_app;
using testing::make_controller;
using testing::read_file;
using testing::TempDir;

UpdateCheckResult available(bool mandatory) {
  UpdateInfo info;
  info.version = SemVer::parse("2.1.0").value();
  info.download_url = "https://example.test/get";
  info.mandatory = mandatory;
  return UpdateCheckResult{UpdateCheckResult::Available{info}};
}

TEST(DesktopApp, ConstructionSetsUpTheLookRuntimeAndInitialState) {
  TempDir temp;
  FakeHost host;
  AppSettings settings;
  settings.check_updates = false;
  Controller controller = make_controller(temp, settings);
  // Changed before the controller is handed over, so the checks below show that the initial state
  // is taken from its layout: no chart grid gives the vertical layout.
  controller.layout.chart_grid = false;
  controller.layout.data_panel_height_points = 333.0f;
  auto app = DesktopApp::create(host, std::move(controller), std::make_shared<const AppIcon>());
  EXPECT_EQ(host.looks_set_up, 1);
  EXPECT_EQ(app->brand_texture, 42u);
  EXPECT_TRUE(app->controller.runtime);
  EXPECT_TRUE(app->vertical_layout);
  EXPECT_EQ(app->data_view_height_points, 333.0f);
  EXPECT_FALSE(app->update_receiver);
  // With checks switched off none is started, and so no start time is written either.
  EXPECT_FALSE(std::filesystem::exists(temp / "config" / "update-state.json"));
  EXPECT_EQ(app->status, DatasetStatus::NoFile);
  EXPECT_EQ(app->status_text, "Open a CSV file");
  EXPECT_EQ(app->chart_tool, ChartTool::ZoomXY);
  EXPECT_EQ(app->view_mode, ViewMode::Charts);
  EXPECT_EQ(app->range_start_parts, UtcDateTimeParts{});
  EXPECT_TRUE(app->range_start_text.empty());
  EXPECT_EQ(app->progress_updated_at, host.clock);
}

TEST(DesktopApp, ADueAutomaticCheckRecordsItsStartAndAwaitsItsResult) {
  TempDir temp;
  FakeHost host;
  // Fresh directories hold no time of an earlier check, so under the default settings one is due
  // at once.
  auto app = make_app(host, temp);
  EXPECT_TRUE(app->update_receiver);
  EXPECT_EQ(host.update_senders.size(), 1u);
  // The time is the host's `unix_ms`, and it is on disk although no result has been sent yet.
  EXPECT_EQ(read_file(temp / "config" / "update-state.json"),
            "{\n  \"schema_version\": 1,\n  \"last_checked_at_ms\": 1750000000000\n}");
}

TEST(DesktopApp, UpdateResultsOpenTheWindowByTheirOriginAndOutcome) {
  struct Case {
    const char* name;
    bool manual;
    UpdateCheckResult result;
    int window;  // -1 closed, else the variant index
  };
  const Case cases[] = {
      {"automatic, up to date", false, {UpdateCheckResult::UpToDate{}}, -1},
      {"automatic, available", false, available(false), 1},
      {"automatic, failed", false, {UpdateCheckResult::Failed{"x"}}, -1},
      {"manual, up to date", true, {UpdateCheckResult::UpToDate{}}, 2},
      {"manual, available", true, available(false), 1},
      {"manual, failed", true, {UpdateCheckResult::Failed{"x: y"}}, 3},
  };
  for (const Case& c : cases) {
    TempDir temp;
    FakeHost host;
    auto app = make_app(host, temp);
    // A manual check opens the window before any result exists, which is why the next line expects
    // it in the manual cases alone.
    if (c.manual) app->check_for_updates_manually();
    ASSERT_EQ(app->update_window.has_value(), c.manual) << c.name;
    app->poll_update_result();  // nothing yet: the receiver stays
    ASSERT_TRUE(app->update_receiver) << c.name;
    // The last sender belongs to the newest check: the second one after a manual check, otherwise
    // the only one.
    host.update_senders.back().send(c.result);
    app->poll_update_result();
    EXPECT_FALSE(app->update_receiver) << c.name;
    EXPECT_FALSE(app->manual_update_check) << c.name;
    // The notice is kept for each outcome, also where an automatic check leaves the window closed.
    EXPECT_EQ(app->controller.update_notice, c.result) << c.name;
    EXPECT_EQ(app->update_window ? static_cast<int>(app->update_window->value.index()) : -1,
              c.window)
        << c.name;
  }
}

TEST(DesktopApp, OnlyTheNewestCheckReportsAndAFailedSpawnShowsAsAFailure) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);  // the automatic check
  app->check_for_updates_manually();
  ASSERT_EQ(host.update_senders.size(), 2u);
  EXPECT_FALSE(host.update_senders[0].send(available(false)));  // its receiver was dropped
  host.update_senders[1].send(UpdateCheckResult{UpdateCheckResult::UpToDate{}});
  app->poll_update_result();
  EXPECT_EQ(app->update_window->value.index(), 2u);

  // No polling follows, because the failed spawn has no receiver to wait for; the call itself puts
  // the window into its failed state.
  host.spawn_failure = "Resource temporarily unavailable (os error 11)";
  app->check_for_updates_manually();
  ASSERT_TRUE(app->update_window);
  const auto* failed = std::get_if<UpdateWindowState::Failed>(&app->update_window->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text,
            "spawn update check thread: Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(app->manual_update_check);
}

TEST(DesktopApp, DismissingTheUpdateWindowFollowsItsState) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  app->update_window = UpdateWindowState{UpdateWindowState::UpToDate{}};
  // The first argument says that exit was chosen, the second whether the window is still open
  // after drawing. Neither a choice nor a close leaves things as they are.
  app->finish_update_window(false, true);
  EXPECT_TRUE(app->update_window);
  app->finish_update_window(false, false);  // its close button
  EXPECT_FALSE(app->update_window);
  app->update_window = UpdateWindowState{UpdateWindowState::Available{
      std::get<UpdateCheckResult::Available>(available(true).value).info}};
  // A mandatory update cannot be dismissed: the close button neither removes the window nor closes
  // the application.
  app->finish_update_window(false, false);
  EXPECT_TRUE(app->update_window);
  EXPECT_EQ(host.close_requests, 0);
  // Exit asks the host to close once and leaves the window in place.
  app->finish_update_window(true, true);  // "Exit Application"
  EXPECT_TRUE(app->update_window);
  EXPECT_EQ(host.close_requests, 1);
}

TEST(DesktopApp, FrameStatisticsKeepTheLastFramesAndReportOnceASecond) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  LogCapture capture;
  // Frames 60 to 239 last 60 to 239 ms and frames 240 to 299 last 0 to 59 ms, so the 240 frames
  // kept at the end cover each duration from 0 to 239 once.
  for (int frame = 0; frame < 300; ++frame) {
    // The clock advances inside the draw callback, so the step counts as the duration of that
    // frame.
    app->update({.draw = [&](const DesktopApp&, BoundInputs, UserActions&) {
      host.advance(milliseconds(frame % 240));
    }});
  }
  EXPECT_EQ(app->frame_times_ms.size(), 240u);
  EXPECT_EQ(app->frame_times_ms.front(), 60.0);  // frames 60 to 299 are kept
  const std::vector<LogRecord> stats = capture.stages("ui_frame_stats");
  ASSERT_FALSE(stats.empty());
  // Frames 240 to 299 add up to 1770 ms, so a report falls among them. Which frame it falls on
  // does not matter, as 240 frames in a row hold the same set of durations.
  const LogRecord& last = stats.back();
  EXPECT_EQ(last.target, "morrowtide_demo::app::desktop");
  EXPECT_EQ(*last.field("samples"), "240");
  // Kept durations are 0 to 239 ms, each once: index 120 and index 228 of the sorted copy.
  EXPECT_EQ(app->frame_stats.p50_ms, 120.0);
  EXPECT_EQ(app->frame_stats.p95_ms, 228.0);
  EXPECT_EQ(app->frame_stats.max_ms, 239.0);

  TempDir other;
  FakeHost quiet;
  auto single = make_app(quiet, other);
  // The wait of 999 ms alone is short of a second; the 7 ms frame brings it to 1006 and triggers
  // the report. The wait lies outside the frame, so the statistics show 7 ms.
  quiet.advance(milliseconds(999));
  single->update({.draw = [&](const DesktopApp&, BoundInputs, UserActions&) {
    quiet.advance(milliseconds(7));
  }});
  EXPECT_EQ(single->frame_stats.p50_ms, 7.0);
  EXPECT_EQ(single->frame_stats.max_ms, 7.0);
}

TEST(DesktopApp, TheLayoutIsSavedHalfASecondAfterTheFirstChangeOfABurst) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  const std::filesystem::path layout = temp / "session" / "layout.json";
  host.geometry = {1400.0f, 900.0f, false};
  app->save_layout_debounced();
  EXPECT_FALSE(std::filesystem::exists(layout));  // nothing changed
  EXPECT_TRUE(host.repaint_after.empty());

  app->vertical_layout = true;
  app->save_layout_debounced();
  // The repaint is requested because the save happens in a later call, which an idle window might
  // not make by itself.
  EXPECT_EQ(host.repaint_after.back(), milliseconds(500));
  // 300 of the 500 ms pass. The second change does not restart the wait, so 200 ms remain.
  host.advance(milliseconds(300));
  app->vertical_layout = false;  // switched back within the wait
  app->save_layout_debounced();
  EXPECT_EQ(host.repaint_after.back(), milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(layout));
  // 300 + 200 reaches the 500 ms exactly, and that already counts as due.
  host.advance(milliseconds(200));
  app->save_layout_debounced();
  EXPECT_TRUE(std::filesystem::exists(layout));
  EXPECT_FALSE(app->layout_save_started_at);
  // The vertical layout was switched twice: no net change, but one save after the first.
  EXPECT_TRUE(app->controller.layout.chart_grid);

  // A window smaller than 320 x 240 keeps the stored size; maximizing is stored.
  host.geometry = {300.0f, 800.0f, true};
  // The controller's layout takes changes at once and the file alone waits, so the clock need not
  // move here.
  app->save_layout_debounced();
  // The height of 800 would do, but a width of 300 is under 320.
  EXPECT_EQ(app->controller.layout.window_width_points, 1400.0f);
  EXPECT_TRUE(app->controller.layout.maximized);
}

TEST(DesktopApp, ALowDataViewStillLetsTheLayoutBeSaved) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  host.geometry = {1000.0f, 700.0f, false};
  app->data_view_height_points = 100.0f;  // drawn in a small window
  LogCapture capture;
  app->save_layout_debounced();
  host.advance(milliseconds(500));
  app->save_layout_debounced();
  // The layout stores the minimum of 180 in place of 100, so a low panel does not keep the new
  // window size from being saved.
  EXPECT_EQ(app->controller.layout.data_panel_height_points, 180.0f);
  EXPECT_EQ(app->controller.layout.window_width_points, 1000.0f);
  EXPECT_TRUE(capture.records().empty());
  EXPECT_NE(read_file(temp / "session" / "layout.json").find("\"window_width_points\": 1000"),
            std::string::npos);
  // NaN is unequal even to itself, so a plain comparison would find a change on each call. Here it
  // starts no wait and the stored height stays.
  app->data_view_height_points = std::nanf("");
  app->save_layout_debounced();
  EXPECT_FALSE(app->layout_save_started_at);
  EXPECT_EQ(app->controller.layout.data_panel_height_points, 180.0f);
}

TEST(DesktopApp, DroppingTheApplicationSavesTheLayout) {
  TempDir temp;
  FakeHost host;
  AppSettings settings;
  // Saving on exit does not depend on this setting, which is off here while the file is still
  // written.
  settings.restore_layout = false;
  auto app = make_app(host, temp, settings);
  app->controller.layout.window_width_points = 1234.0f;
  // Destruction saves immediately, without the half-second wait.
  app.reset();
  const std::string saved = read_file(temp / "session" / "layout.json");
  EXPECT_NE(saved.find("\"window_width_points\": 1234"), std::string::npos) << saved;
}

TEST(DesktopApp, AFailedSaveOnExitIsAWarning) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  app->controller.layout_path = temp / "missing" / "deeper" / "layout.json";
  std::filesystem::create_directories(temp / "missing");
  // A regular file now stands where the layout's parent directory would be, so the directory
  // cannot be created nor the layout written.
  testing::write_file(temp / "missing" / "deeper", "a file where the directory would be");
  // Capturing starts after construction, so the single record can come only from the exit below.
  LogCapture capture;
  // A destructor has no result to return, so the log record is what the test can observe of the
  // failure.
  app.reset();
  const std::vector<LogRecord> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "failed to save layout on exit");
}

}  // namespace
}  // namespace morrowtide
