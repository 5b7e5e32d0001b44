#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/controller/controller.h"
#include "app/controller/worker_runtime.h"
#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_host.h"
#include "test_support.h"

namespace morrowtide::testing {

// A runtime that records what it is asked and hands out the events a test queues.
class FakeRuntime final : public WorkerRuntime {
 public:
  struct Query {
    std::string source_id;
    uint64_t generation;
    ViewportRequest view;
  };
  struct Page {
    std::string source_id;
    uint64_t request_id;
    TablePageRange range;
  };
  struct Build {
    std::string source_id;
    uint64_t generation;
    BuildRequest request;
  };
  // What a test reads and sets; shared so that it outlives the runtime the controller owns.
  struct Record {
    std::vector<std::string> inspections;
    std::vector<Build> builds;
    std::vector<Query> queries;
    std::vector<Page> pages;
    std::deque<WorkerEvent> events;
    bool stopped = false;  // the I/O worker is gone: inspections and builds fail
  };

  explicit FakeRuntime(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  Status start_inspection(const std::string& source_id,
                          std::vector<std::filesystem::path> paths) override;
  Status submit_build(const std::string& source_id, uint64_t generation,
                      BuildRequest request) override;
  void submit_query(const std::string& source_id, uint64_t generation,
                    const ViewportRequest& view) override;
  void submit_table_page(const std::string& source_id, uint64_t request_id,
                         const TablePageRange& range) override;
  std::optional<WorkerEvent> try_recv_event() override;

 private:
  std::shared_ptr<Record> record_;
};

// A host with a clock that moves only when told, a fake runtime (or the real one), a file
// dialog that answers from a queue and an update check that the test answers itself.
class FakeHost final : public DesktopHost {
 public:
  FakeHost();

  MonotonicClock::time_point now() override { return clock; }
  int64_t unix_now_ms() override { return unix_ms; }
  TextureHandle set_up_look(const AppIcon& icon) override;
  RepaintCallback repaint_callback() override { return repaint; }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    repaint_after.push_back(delay);
  }
  void close_main_window() override { ++close_requests; }
  void open_url(const std::string& url) override { opened_urls.push_back(url); }
  WindowGeometry window_geometry() override { return geometry; }
  std::vector<std::filesystem::path> pick_csv_files() override;
  std::unique_ptr<WorkerRuntime> start_runtime(RepaintCallback repaint) override;
  Result<Receiver<UpdateCheckResult>> spawn_update_check(UpdateRepaintCallback repaint) override;

  void advance(std::chrono::milliseconds step) { clock += step; }

  MonotonicClock::time_point clock;
  int64_t unix_ms = 1'750'000'000'000;
  int looks_set_up = 0;
  RepaintCallback repaint;
  std::vector<std::chrono::milliseconds> repaint_after;
  int close_requests = 0;
  std::vector<std::string> opened_urls;
  WindowGeometry geometry;
  std::deque<std::vector<std::filesystem::path>> dialog_answers;
  bool real_runtime = false;
  std::shared_ptr<FakeRuntime::Record> runtime = std::make_shared<FakeRuntime::Record>();
  // Update checks: each spawn makes a channel whose sender is kept here.
  std::vector<Sender<UpdateCheckResult>> update_senders;
  std::optional<std::string> spawn_failure;
};

// A controller over fresh directories below `temp` with the given settings.
Controller make_controller(const TempDir& temp, AppSettings settings = {});
// The application object over a fresh controller.
std::unique_ptr<DesktopApp> make_app(FakeHost& host, const TempDir& temp,
                                     AppSettings settings = {});

// A manifest of a ready dataset with the given X extent and series columns, which are the
// source's columns 1, 2, ... (column 0 being X).
std::shared_ptr<const CacheManifest> make_manifest(int64_t x_min_ms, int64_t x_max_ms,
                                                   std::vector<std::string> series_columns);
// An application with an inspected source "a.csv" (columns time_ms, value, count) whose
// dataset is ready with the given extent, and its current generation.
void make_ready(DesktopApp& app, FakeHost& host, int64_t x_min_ms, int64_t x_max_ms);
// The same with the columns "time_ms" and then `series`, each of which becomes a series;
// their names may repeat.
void make_ready_columns(DesktopApp& app, FakeHost& host, int64_t x_min_ms, int64_t x_max_ms,
                        std::vector<Field> series);

// An application over fresh directories whose dataset is ready with the given extent, as
// make_ready leaves it, with its host and directories.
struct ReadyApp {
  ReadyApp(int64_t x_min_ms, int64_t x_max_ms);
  TempDir temp;
  FakeHost host;
  std::unique_ptr<DesktopApp> app;
};

// The series ordinals of the named columns, for the names that have one.
std::map<std::string, uint64_t> series_ordinals(const DesktopApp& app);
// The names of the ticked columns.
std::set<std::string> ticked_names(const DesktopApp& app);
// Ticks exactly the columns of these names (every column of a name that repeats).
void tick_only(DesktopApp& app, const std::set<std::string>& names);

inline constexpr char kSource[] =
    "1111111111111111111111111111111111111111111111111111111111111111";

// A region wide enough for three chart columns.
inline constexpr ViewRegion kWideRegion{1500.0f, 1.0f};

}  // namespace morrowtide::testing
