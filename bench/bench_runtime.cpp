// The background runtime seen from the UI thread, over a generated CSV source of --rows rows
// (two slices, X every 10 ms, four float series) that the runtime itself builds:
// - the time from submit_query to the M4Done event, for views the viewport buffer serves
//   (hits) and views that query DuckDB (misses), against the same views answered in the
//   calling thread with query_viewport and m4_reduce on an engine of the same cache;
// - the longest time a submit_* call blocks the calling thread while a build runs, against
//   the same calls while the runtime is idle;
// - the first build after the runtime's start against the later ones, to DatasetReady and to
//   the M4Done of the whole extent (run with --rows 2284 --builds 6 for a small source).
// Prints key=value lines; times are medians unless named otherwise.
//
// The CSV slices are generated once into --dir (default below /tmp) and reused by later runs.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pipeline/m4/m4.h"
#include "pipeline/query/level_choice.h"
#include "pipeline/query/query_engine.h"
#include "pipeline/query/viewport.h"
#include "platform/clock.h"
#include "runtime/worker/runtime_handle.h"
#include "stats.h"

namespace {

using namespace morrowtide;

constexpr int64_t kStartMs = 1'700'000'000'000;
constexpr int64_t kStepMs = 10;
constexpr double kPlotWidth = 1240.0;
constexpr int kSlices = 2;
constexpr char kSource[] = "bench";

struct Options {
  uint64_t rows = 2'000'000;
  int views = 200;
  int builds = 3;
  std::filesystem::path dir;
};

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_runtime: {}\n", message);
  std::exit(1);
}

template <class T>
T must(Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().to_string()));
  return std::move(*result);
}

void must(Status status, std::string_view what) {
  if (!status) die(fmt::format("{}: {}", what, status.error().to_string()));
}

std::vector<std::filesystem::path> slice_paths(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (int s = 0; s < kSlices; ++s) paths.push_back(dir / fmt::format("slice-{}.csv", s));
  return paths;
}

void generate(const std::filesystem::path& dir, uint64_t rows) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> noise(0.0, 100.0);
  const auto paths = slice_paths(dir);
  uint64_t row = 0;
  for (int s = 0; s < kSlices; ++s) {
    std::ofstream out(paths[s], std::ios::binary);
    out << "time_ms,a,b,c,d\n";
    const uint64_t end = rows * static_cast<uint64_t>(s + 1) / kSlices;
    std::string line;
    for (; row < end; ++row) {
      line.clear();
      fmt::format_to(std::back_inserter(line), "{}",
                     kStartMs + static_cast<int64_t>(row) * kStepMs);
      for (int series = 1; series <= 4; ++series) {
        const double value =
            std::sin(static_cast<double>(row) * 1e-6 * series) * 100.0 + noise(random);
        fmt::format_to(std::back_inserter(line), ",{:.3f}", value);
      }
      line += '\n';
      out << line;
    }
    if (!out) die("cannot write the CSV slices");
  }
  std::ofstream(dir / "ready") << "ready";
}

// Waits for the next event of type T, dropping others.
template <class T>
T wait_for(RuntimeHandle& handle) {
  while (std::optional<WorkerEvent> event = handle.event_rx().recv()) {
    if (auto* found = std::get_if<T>(&event->value)) return std::move(*found);
    const auto* failed = std::get_if<WorkerEvent::Failed>(&event->value);
    if (failed && failed->source_id == kSource) die(failed->message);
  }
  die("the runtime stopped");
}

BuildRequest build_request(const Options& options, SchemaRef schema) {
  BuildRequest request;
  request.source_paths = slice_paths(options.dir);
  request.datasets_dir = options.dir / "cache" / "datasets";
  request.schema = std::move(schema);
  return request;
}

// The submit calls the UI makes, timed one by one; none of them makes a running build stale.
struct SubmitTimes {
  std::vector<double> ms;
  uint64_t page = 0;
  uint64_t other_generation = 1'000'000;

  void submit_round(RuntimeHandle& handle) {
    auto start = MonotonicClock::now();
    handle.submit_query("other", ++other_generation, ViewportRequest{0, 1000, kPlotWidth, 1.0});
    ms.push_back(elapsed_ms(start));
    start = MonotonicClock::now();
    handle.submit_table_page(kSource, page,
                             TablePageRange{kStartMs, kStartMs + 1000, page % 8, 256});
    ++page;
    ms.push_back(elapsed_ms(start));
  }
  double max() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

struct ViewPlan {
  std::vector<ViewportRequest> views;  // each view followed by its pan
};

ViewPlan plan_views(const CacheManifest& manifest, int count) {
  std::mt19937_64 random(20261217);
  const double full = static_cast<double>(manifest.x_max_ms - manifest.x_min_ms);
  std::uniform_real_distribution<double> log_width(std::log(1000.0), std::log(full));
  std::uniform_real_distribution<double> centre(static_cast<double>(manifest.x_min_ms),
                                                static_cast<double>(manifest.x_max_ms));
  ViewPlan plan;
  for (int i = 0; i < count; ++i) {
    const int64_t width = static_cast<int64_t>(std::exp(log_width(random)));
    const int64_t min_ms = static_cast<int64_t>(centre(random)) - width / 2;
    plan.views.push_back({min_ms, min_ms + width, kPlotWidth, 1.0});
    plan.views.push_back({min_ms + width / 4, min_ms + width / 4 + width, kPlotWidth, 1.0});
  }
  return plan;
}

size_t sink = 0;

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--rows") {
      options.rows = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--views") {
      options.views = std::atoi(argv[i + 1]);
    } else if (flag == "--builds") {
      options.builds = std::atoi(argv[i + 1]);
    } else if (flag == "--dir") {
      options.dir = argv[i + 1];
    } else {
      die(fmt::format("unknown option {}", flag));
    }
  }
  if (options.rows < 1000 || options.views < 1 || options.builds < 1) {
    die("--rows must be >= 1000, --views and --builds >= 1");
  }
  if (options.dir.empty()) {
    options.dir = std::filesystem::temp_directory_path() /
                  fmt::format("morrowtide-bench-runtime-{}", options.rows);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!std::filesystem::exists(options.dir / "ready")) {
    const auto start = MonotonicClock::now();
    generate(options.dir, options.rows);
    fmt::print("generate_ms={:.0f}\n", elapsed_ms(start));
  }

  RuntimeHandle handle = RuntimeHandle::start(nullptr);
  must(handle.start_inspection(kSource, slice_paths(options.dir)), "start_inspection");
  const SchemaRef schema = wait_for<WorkerEvent::Inspected>(handle).schema;
  // A user looks at the columns for a moment before "Load".
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Idle baseline: the same submit calls while the worker has no build to run.
  SubmitTimes idle;
  for (int i = 0; i < 2000; ++i) idle.submit_round(handle);

  // Builds, with the UI thread submitting all the while. Each build gets a new generation.
  std::vector<double> build_max_ms, build_ms, load_to_view_ms;
  std::optional<WorkerEvent::DatasetReady> ready;
  SubmitTimes during;
  for (int b = 0; b < options.builds; ++b) {
    SubmitTimes times;
    const auto start = MonotonicClock::now();
    must(handle.submit_build(kSource, static_cast<uint64_t>(b + 1), build_request(options, schema)),
         "submit_build");
    while (!ready || ready->generation != static_cast<uint64_t>(b + 1)) {
      times.submit_round(handle);
      std::optional<WorkerEvent> event;
      while (handle.event_rx().try_recv(event) == TryRecv::Received) {
        if (auto* done = std::get_if<WorkerEvent::DatasetReady>(&event->value)) ready = *done;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    build_ms.push_back(elapsed_ms(start));
    build_max_ms.push_back(times.max());
    during.ms.insert(during.ms.end(), times.ms.begin(), times.ms.end());
    // The whole extent, as the charts ask for it once the dataset is ready.
    const CacheManifest& built = *ready->manifest;
    const uint64_t view_generation = 500'000 + static_cast<uint64_t>(b);
    handle.submit_query(kSource, view_generation,
                        ViewportRequest{built.x_min_ms, built.x_max_ms, kPlotWidth, 1.0});
    while (wait_for<WorkerEvent::M4Done>(handle).generation != view_generation) {
    }
    load_to_view_ms.push_back(elapsed_ms(start));
  }
  // Drain what the submits of the last build left behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::optional<WorkerEvent> leftover;
  while (handle.event_rx().try_recv(leftover) == TryRecv::Received) {
  }

  // Views through the runtime, from submit_query to M4Done.
  const CacheManifest manifest = *ready->manifest;
  const ViewPlan plan = plan_views(manifest, options.views);
  std::vector<double> hit_ms, miss_ms;
  uint64_t generation = 1000;
  for (const ViewportRequest& view : plan.views) {
    const auto start = MonotonicClock::now();
    handle.submit_query(kSource, ++generation, view);
    const WorkerEvent::M4Done done = wait_for<WorkerEvent::M4Done>(handle);
    const double ms = elapsed_ms(start);
    if (done.generation != generation) die("an M4Done of another generation arrived");
    (done.result->buffer_hit ? hit_ms : miss_ms).push_back(ms);
    sink += done.result->output_points;
  }
  const std::filesystem::path datasets = ready->datasets_dir;
  { RuntimeHandle stopped = std::move(handle); }

  // Baseline: the same views answered in the calling thread.
  QueryEngine engine = must(open_query_engine(datasets, manifest), "open_query_engine");
  std::vector<double> direct_hit_ms, direct_miss_ms;
  for (const ViewportRequest& view : plan.views) {
    const auto start = MonotonicClock::now();
    ViewportAnswer answer = must(query_viewport(engine, view), "query_viewport");
    const uint64_t buckets =
        bucket_budget(view.plot_width_points, view.pixels_per_point, answer.result->series.size());
    for (const SeriesPoints& series : answer.result->series) {
      sink += to_plot_points(m4_reduce(series.points, view.view_min_ms, view.view_max_ms, buckets))
                  .size();
    }
    (answer.buffer_hit ? direct_hit_ms : direct_miss_ms).push_back(elapsed_ms(start));
  }

  fmt::print("rows={}\nviews={}\nbuilds={}\n", options.rows, plan.views.size(), options.builds);
  fmt::print("build_ms={:.0f}\n", median(build_ms));
  // The first build after start-up against the later ones, each to its DatasetReady and to
  // the M4Done of the whole extent.
  const auto later = [](const std::vector<double>& all) {
    return all.size() > 1 ? median(std::vector<double>(all.begin() + 1, all.end())) : 0.0;
  };
  fmt::print("first_build_ms={:.1f}\nlater_build_p50_ms={:.1f}\n", build_ms.front(),
             later(build_ms));
  fmt::print("first_build_to_view_ms={:.1f}\nlater_build_to_view_p50_ms={:.1f}\n",
             load_to_view_ms.front(), later(load_to_view_ms));
  fmt::print("hits={}\nmisses={}\n", hit_ms.size(), miss_ms.size());
  fmt::print("m4done_hit_p50_ms={:.3f}\nm4done_hit_p95_ms={:.3f}\n", median(hit_ms),
             percentile(hit_ms, 0.95));
  fmt::print("m4done_miss_p50_ms={:.3f}\nm4done_miss_p95_ms={:.3f}\n", median(miss_ms),
             percentile(miss_ms, 0.95));
  fmt::print("direct_hit_p50_ms={:.3f}\ndirect_miss_p50_ms={:.3f}\n", median(direct_hit_ms),
             median(direct_miss_ms));
  // Median latency through the runtime over the median of the same work in the caller.
  fmt::print("hit_vs_direct_ratio={:.2f}\nmiss_vs_direct_ratio={:.2f}\n",
             median(hit_ms) / median(direct_hit_ms), median(miss_ms) / median(direct_miss_ms));
  // Per build the longest submit; the median over the builds, and the longest of all.
  fmt::print("submit_calls_during_builds={}\n", during.ms.size());
  fmt::print("max_submit_block_ms={:.3f}\n", median(build_max_ms));
  fmt::print("max_submit_block_all_builds_ms={:.3f}\n", during.max());
  fmt::print("submit_p99_during_build_ms={:.4f}\nsubmit_p99_idle_ms={:.4f}\n",
             percentile(during.ms, 0.99), percentile(idle.ms, 0.99));
  fmt::print("max_submit_block_idle_ms={:.3f}\n", idle.max());
  fmt::print("submit_p99_build_vs_idle_ratio={:.2f}\n",
             percentile(during.ms, 0.99) / percentile(idle.ms, 0.99));
  return sink == 0 ? 1 : 0;
}
