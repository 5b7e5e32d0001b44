/*
 * Implements the fakes and builders that the desktop tests share. The fake host and the runtime it
 * starts hold the same record, so a test can queue events and read requests after the controller
 * has taken the runtime. With the fake runtime nothing happens in the background: a queued event
 * takes effect when the application drains it. make_ready_columns takes an application through
 * opening, inspection, loading and the ready event in that order, and make_ready and ReadyApp
 * build on it.
 */
#include "app/desktop/desktop_fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace morrowtide::testing {

Status FakeRuntime::start_inspection(const std::string& source_id,
                                     std::vector<std::filesystem::path>) {
  // A refused inspection leaves no trace in the record, whereas submit_build records its request
  // before it looks at `stopped`.
  if (record_->stopped) return fail("I/O worker stopped");
  record_->inspections.push_back(source_id);
  return {};
}

Status FakeRuntime::submit_build(const std::string& source_id, uint64_t generation,
                                 BuildRequest request) {
  record_->builds.push_back({source_id, generation, std::move(request)});
  if (record_->stopped) return fail("I/O worker stopped");
  return {};
}

void FakeRuntime::submit_query(const std::string& source_id, uint64_t generation,
                               const ViewportRequest& view) {
  record_->queries.push_back({source_id, generation, view});
}

void FakeRuntime::submit_table_page(const std::string& source_id, uint64_t request_id,
                                    const TablePageRange& range) {
  record_->pages.push_back({source_id, request_id, range});
}

std::optional<WorkerEvent> FakeRuntime::try_recv_event() {
  // Calling front() on an empty deque is undefined, so the check comes first; nullopt tells the
  // caller that the queue is drained.
  if (record_->events.empty()) return std::nullopt;
  WorkerEvent event = std::move(record_->events.front());
  record_->events.pop_front();
  return event;
}

FakeHost::FakeHost()
    : clock(MonotonicClock::time_point(std::chrono::hours(1000))),
      repaint(std::make_shared<const std::function<void()>>([] {})) {}

TextureHandle FakeHost::set_up_look(const AppIcon&) {
  ++looks_set_up;
  return 42;
}

std::vector<std::filesystem::path> FakeHost::pick_csv_files() {
  // An empty queue answers with no files, like a dialog closed without a choice.
  if (dialog_answers.empty()) return {};
  std::vector<std::filesystem::path> answer = std::move(dialog_answers.front());
  dialog_answers.pop_front();
  return answer;
}

std::unique_ptr<WorkerRuntime> FakeHost::start_runtime(RepaintCallback callback) {
  // The fake takes no callback, so tests that use it must drain events themselves.
  if (real_runtime) return DesktopHost::start_runtime(std::move(callback));
  return std::make_unique<FakeRuntime>(runtime);
}

Result<Receiver<UpdateCheckResult>> FakeHost::spawn_update_check(UpdateRepaintCallback) {
  // Checked before the channel is made, so a failed spawn adds no sender to `update_senders`.
  if (spawn_failure) return fail(Error(*spawn_failure).context("spawn update check thread"));
  auto [sender, receiver] = unbounded_channel<UpdateCheckResult>();
  // Keeping the sender holds the channel open until the test answers or drops the host.
  update_senders.push_back(std::move(sender));
  // The move is needed because a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

Controller make_controller(const TempDir& temp, AppSettings settings) {
  AppDirs dirs{temp / "config", temp / "session", temp / "logs", temp / "cache"};
  EXPECT_TRUE(dirs.create_all().has_value());
  return Controller(std::move(dirs), std::move(settings));
}

std::unique_ptr<DesktopApp> make_app(FakeHost& host, const TempDir& temp, AppSettings settings) {
  auto icon = std::make_shared<const AppIcon>();
  return DesktopApp::create(host, make_controller(temp, std::move(settings)), icon);
}

std::shared_ptr<const CacheManifest> make_manifest(int64_t x_min_ms, int64_t x_max_ms,
                                                   std::vector<std::string> series_columns) {
  auto manifest = std::make_shared<CacheManifest>();
  manifest->x_column_name = "time_ms";
  manifest->x_min_ms = x_min_ms;
  manifest->x_max_ms = x_max_ms;
  manifest->row_count = 1000;
  // The series index starts at 0 but column 0 is X, so the first series is "s0000" with column 1
  // and the second "s0001" with column 2.
  for (size_t i = 0; i < series_columns.size(); ++i) {
    manifest->series.push_back(
        SeriesEntry{"s000" + std::to_string(i), std::move(series_columns[i]), i + 1});
  }
  return manifest;
}

void make_ready(DesktopApp& app, FakeHost& host, int64_t x_min_ms, int64_t x_max_ms) {
  make_ready_columns(app, host, x_min_ms, x_max_ms,
                     {{"value", DataType::Float64, true}, {"count", DataType::Int64, true}});
}

void make_ready_columns(DesktopApp& app, FakeHost& host, int64_t x_min_ms, int64_t x_max_ms,
                        std::vector<Field> series) {
  // The answer must be queued before open_sources, or the dialog returns no files.
  host.dialog_answers.push_back({"/data/a.csv"});
  app.open_sources();
  app.dataset_key = kSource;  // a fixed id keeps the events below short
  std::vector<std::string> names;
  // The names are taken before X is inserted and before `series` is moved into the schema, so the
  // manifest lists the series alone.
  for (const Field& field : series) names.push_back(field.name);
  series.insert(series.begin(), Field{"time_ms", DataType::Int64, true});
  auto schema = std::make_shared<const Schema>(Schema{std::move(series)});
  host.runtime->events.push_back(WorkerEvent{WorkerEvent::Inspected{kSource, {}, schema, 10}});
  app.drain_worker_events();
  app.run_load_action();
  // The generation is read after run_load_action, so the event carries the one that is current
  // once the load has been submitted.
  host.runtime->events.push_back(WorkerEvent{WorkerEvent::DatasetReady{
      kSource, "/cache/datasets", make_manifest(x_min_ms, x_max_ms, std::move(names)),
      app.controller.generation}});
  app.drain_worker_events();
}

// `app` is the last member, so it is built after the host and the directories and destroyed before
// them.
ReadyApp::ReadyApp(int64_t x_min_ms, int64_t x_max_ms) : app(make_app(host, temp)) {
  make_ready(*app, host, x_min_ms, x_max_ms);
}

std::map<std::string, uint64_t> series_ordinals(const DesktopApp& app) {
  std::map<std::string, uint64_t> ordinals;
  for (size_t i = 0; i < app.series_ordinals.size() && i < app.columns.size(); ++i) {
    // Ordinal 0 marks a column without a series. For a repeated name emplace keeps the first
    // ordinal.
    if (app.series_ordinals[i] != 0) ordinals.emplace(app.columns[i].name, app.series_ordinals[i]);
  }
  return ordinals;
}

std::set<std::string> ticked_names(const DesktopApp& app) {
  std::set<std::string> names;
  for (size_t index : app.checked_series) {
    // A ticked index beyond the columns shows up as, say, "#7" instead of being read out of range.
    names.insert(index < app.columns.size() ? app.columns[index].name
                                            : "#" + std::to_string(index));
  }
  return names;
}

void tick_only(DesktopApp& app, const std::set<std::string>& names) {
  app.checked_series.clear();
  for (size_t i = 0; i < app.columns.size(); ++i) {
    if (names.contains(app.columns[i].name)) app.checked_series.insert(i);
  }
}

}  // namespace morrowtide::testing
