#include "runtime/worker/io_worker.h"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "data/cache/build_job.h"
#include "data/cache/dataset_dir.h"
#include "data/inspection/csv_inspection.h"
#include "observability/observability.h"
#include "pipeline/build/progress.h"
#include "pipeline/query/query_engine.h"
#include "pipeline/query/table_page.h"
#include "pipeline/query/viewport.h"
#include "platform/duckdb.h"
#include "platform/fs.h"

namespace morrowtide {
namespace {

// Every later slice must have the first slice's columns: the same count, and by
// position the same name (letter case counts) and data type.
Status compare_slice(const std::filesystem::path& first_path, const Schema& first,
                     const std::filesystem::path& path, const Schema& schema) {
  if (schema.size() != first.size()) {
    return fail(fmt::format("CSV slice '{}' column count mismatch: expected {}, found {}",
                            path_text(path), first.size(), schema.size()));
  }
  for (size_t i = 0; i < first.size(); ++i) {
    const Field& expected = first.field(i);
    const Field& found = schema.field(i);
    if (expected.name == found.name && expected.type == found.type) continue;
    return fail(
        fmt::format("CSV slice '{}' column #{} mismatch with '{}': "
                    "expected field '{}' ({}), found field "
                    "'{}' ({})",
                    path_text(path), i + 1, path_text(first_path), expected.name,
                    type_name(expected.type), found.name, type_name(found.type)));
  }
  return {};
}

// Inspects the slices one at a time; a later slice is not opened once an
// earlier one failed.
Result<WorkerEvent::Inspected> inspect_slices(WorkerRequest::Inspect& request) {
  const std::vector<std::filesystem::path>& paths = request.paths;
  if (paths.empty()) return fail("no CSV paths provided for inspection");
  Result<CsvInspection> first = inspect_csv(paths.front(), kInspectionSampleRows);
  if (!first) return fail(std::move(first.error()));
  uint64_t sample_rows = first->sample_rows;
  for (size_t i = 1; i < paths.size(); ++i) {
    Result<CsvInspection> slice = inspect_csv(paths[i], kInspectionSampleRows);
    if (!slice) return fail(std::move(slice.error()));
    sample_rows += slice->sample_rows;
    Status same = compare_slice(paths.front(), *first->schema, paths[i], *slice->schema);
    if (!same) return fail(std::move(same.error()));
  }
  return WorkerEvent::Inspected{std::move(request.source_id), std::move(request.paths),
                                std::move(first->schema), sample_rows};
}

// Runs one job. A failure that escapes it (an allocation failure, say) ends that job only
// and is handed to `on_failure` as "I/O request failed: ..."; the worker goes on with the
// next job. A panic stays fatal for the thread.
template <class Job, class OnFailure>
void run_guarded(Job job, OnFailure on_failure) {
  constexpr std::string_view kContext = "I/O request failed";
  try {
    job();
  } catch (const PanicUnwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    on_failure(Error("out of memory").context(std::string(kContext)));
  } catch (const std::exception& e) {
    on_failure(Error(e.what()).context(std::string(kContext)));
  } catch (...) {
    on_failure(Error("unknown failure").context(std::string(kContext)));
  }
}

class IoWorker {
 public:
  explicit IoWorker(IoWorkerContext context) : c_(std::move(context)) {}

  void run() {
    while (std::optional<WorkerRequest> request = c_.requests.recv()) {
      if (std::holds_alternative<WorkerRequest::Shutdown>(request->value)) break;
      serve(request->value);
      serve_lost_wakes();
    }
    stop();
  }

 private:
  void serve(WorkerRequest::Variant& request) {
    if (auto* inspect = std::get_if<WorkerRequest::Inspect>(&request)) {
      serve_inspection(*inspect);
    } else if (std::holds_alternative<WorkerRequest::BuildWake>(request)) {
      serve_builds(take_jobs(*c_.build_slot));
    } else if (std::holds_alternative<WorkerRequest::QueryWake>(request)) {
      serve_queries(take_jobs(*c_.query_slot));
    } else if (std::holds_alternative<WorkerRequest::TablePageWake>(request)) {
      serve_pages(take_jobs(*c_.table_page_slot));
    }
  }

  // Serves the slots whose wake-up found the request channel full, so that no
  // job waits for an unrelated later request. Serving may take long and lose
  // further wake-ups, hence the loop.
  void serve_lost_wakes() {
    for (bool served = true; served;) {
      auto builds = take_jobs_of_lost_wake(*c_.build_slot);
      auto queries = take_jobs_of_lost_wake(*c_.query_slot);
      auto pages = take_jobs_of_lost_wake(*c_.table_page_slot);
      served = !builds.empty() || !queries.empty() || !pages.empty();
      serve_builds(std::move(builds));
      serve_queries(std::move(queries));
      serve_pages(std::move(pages));
    }
  }

  void serve_inspection(WorkerRequest::Inspect& request) {
    engines_.clear();
    // A new source: this window reads nothing of the cache until it builds again.
    cache_lock_.reset();
    std::string source_id = request.source_id;
    run_guarded([&] { inspect(request); },
                [&](Error error) {
                  send_error_event(c_.events, c_.repaint, source_id, std::nullopt,
                                   std::move(error));
                });
    // While the user picks the time axis and loads, DuckDB's one-time start is paid here
    // rather than by the first build.
    run_guarded([] { warm_up_duckdb(); }, [](const Error&) {});
  }

  void inspect(WorkerRequest::Inspect& request) {
    std::string source_id = request.source_id;
    Result<WorkerEvent::Inspected> inspected = inspect_slices(request);
    if (!inspected) {
      send_error_event(c_.events, c_.repaint, std::move(source_id), std::nullopt,
                       std::move(inspected.error()));
      return;
    }
    emit_event(c_.events, c_.repaint, WorkerEvent{std::move(*inspected)});
  }

  bool current(const std::string& source_id, uint64_t generation) {
    return is_current(*c_.active_source, *c_.generations, source_id, generation);
  }

  void serve_builds(std::map<std::string, BuildJob> jobs) {
    for (auto& [source_id, job] : jobs) {
      const uint64_t generation = job.generation;
      run_guarded([&] { serve_build(std::move(job)); },
                  [&](Error error) {
                    engines_.clear();
                    if (!current(source_id, generation)) return;
                    send_error_event(c_.events, c_.repaint, source_id, generation,
                                     std::move(error));
                  });
    }
  }

  void serve_build(BuildJob job) {
    if (!current(job.source_id, job.generation)) return;
    // Every build rewrites the one dataset directory: no engine may hold its
    // files open.
    engines_.clear();
    if (!hold_cache_lock(job)) return;
    BuildProgressReporter reporter([&] { return current(job.source_id, job.generation); },
                                   [&](float fraction) {
                                     emit_event(c_.events, c_.repaint,
                                                WorkerEvent{WorkerEvent::BuildProgress{
                                                    job.source_id, job.generation, fraction}});
                                   },
                                   c_.stop.get());
    const std::filesystem::path datasets_dir = job.request.datasets_dir;
    Result<BuildOutcome> outcome = build_dataset_cache(std::move(job.request), reporter);
    if (!outcome && reporter.stop_raised()) {
      // The program is closing: what the build began goes, and nothing else is written.
      if (Status removed = remove_unfinished_dataset(datasets_dir); !removed) {
        log_event(LogLevel::Warn, kWorkerTarget, "failed to remove an unfinished dataset",
                  {{"error", LogValue::error(removed.error())}});
      }
      return;
    }
    // A build that stopped being current ends here in silence, cancelled or
    // not.
    if (!current(job.source_id, job.generation)) return;
    if (!outcome) {
      send_error_event(c_.events, c_.repaint, job.source_id, job.generation,
                       std::move(outcome.error()));
      return;
    }
    auto manifest = std::make_shared<const CacheManifest>(std::move(outcome->manifest));
    Result<QueryEngine> engine = open_query_engine(outcome->datasets_dir, *manifest);
    if (!engine) {
      send_error_event(c_.events, c_.repaint, job.source_id, job.generation,
                       std::move(engine.error()));
      return;
    }
    engines_.insert_or_assign(job.source_id, std::move(*engine));
    emit_event(
        c_.events, c_.repaint,
        WorkerEvent{WorkerEvent::DatasetReady{job.source_id, std::move(outcome->datasets_dir),
                                              std::move(manifest), job.generation}});
  }

  // Takes the lock on the dataset directory before the build replaces it, unless this worker
  // holds it already; it is kept while the cache is built and read. Another window holding
  // it refuses the build before anything on disk is touched. False: the job has failed.
  bool hold_cache_lock(const BuildJob& job) {
    const std::filesystem::path& dir = job.request.datasets_dir;
    if (cache_lock_ && cache_lock_->dir == dir) return true;
    cache_lock_.reset();
    Result<std::optional<FileLock>> lock = lock_dataset_dir(dir);
    if (lock && *lock) {
      cache_lock_.emplace(HeldCacheLock{dir, std::move(**lock)});
      return true;
    }
    const bool in_use = lock.has_value();
    Error error = in_use ? Error(path_text(dataset_lock_path(dir)) + ": held by another process")
                         : std::move(lock.error());
    send_error_event(c_.events, c_.repaint, job.source_id, job.generation,
                     std::move(error.context("lock the data cache")),
                     in_use ? FailureKind::CacheInUse : FailureKind::Other);
    return false;
  }

  void serve_queries(std::map<std::string, QueryRequest> jobs) {
    for (auto& [source_id, request] : jobs) {
      run_guarded([&] { serve_query(request); },
                  [&](Error error) {
                    send_error_event(c_.events, c_.repaint, request.source_id, request.generation,
                                     std::move(error));
                  });
    }
  }

  void serve_query(const QueryRequest& request) {
    const auto engine = engines_.find(request.source_id);
    if (engine == engines_.end()) {
      send_error_event(c_.events, c_.repaint, request.source_id, request.generation,
                       Error("query requested before dataset is ready"));
      return;
    }
    RunningQueryScope running(c_.running_query.get(), engine->second.connection, request.source_id,
                              request.generation);
    Result<ViewportAnswer> answer = query_viewport(engine->second, request.view);
    // Interrupted because a newer request made it pointless: nothing to answer.
    if (running.interrupted()) return;
    if (!answer) {
      // Sent whether current or not; the UI drops it when it is stale.
      send_error_event(c_.events, c_.repaint, request.source_id, request.generation,
                       std::move(answer.error()));
      return;
    }
    if (!generation_matches(*c_.generations, request.source_id, request.generation)) return;
    emit_event(
        c_.events, c_.repaint,
        WorkerEvent{WorkerEvent::QueryDone{request.source_id, answer->result, request.generation,
                                           answer->query_ms, answer->buffer_hit}});
    // The job is in the slot before the wake-up: a pending wake-up drains it as
    // well.
    c_.m4_slot->with([&](auto& jobs) {
      jobs.insert_or_assign(request.source_id,
                            M4Job{request.source_id, request.generation, request.view,
                                  std::move(answer->result), answer->query_ms, answer->buffer_hit});
    });
    c_.m4_wake.try_send(false);
  }

  void serve_pages(std::map<TablePageKey, TablePageRequest> jobs) {
    for (auto& [key, request] : jobs) {
      run_guarded([&] { serve_page(request); },
                  [&](Error error) { send_page_failure(request, error.to_string()); });
    }
  }

  void serve_page(const TablePageRequest& request) {
    const auto engine = engines_.find(request.source_id);
    if (engine == engines_.end()) {
      send_page_failure(request, "table requested before dataset is ready");
      return;
    }
    RunningQueryScope running(c_.running_query.get(), engine->second.connection, request.source_id,
                              request.range.start_ms, request.range.end_ms);
    Result<TablePageResult> page = query_table_page(engine->second, request.range);
    if (running.interrupted()) return;
    if (!page) {
      send_page_failure(request, page.error().to_string());
      return;
    }
    emit_event(c_.events, c_.repaint,
               WorkerEvent{WorkerEvent::TablePage{
                   request.source_id, std::make_shared<const TablePageResult>(std::move(*page)),
                   request.request_id}});
  }

  void send_page_failure(const TablePageRequest& request, std::string message) {
    emit_event(c_.events, c_.repaint,
               WorkerEvent{WorkerEvent::TablePageFailed{request.source_id, std::move(message),
                                                        request.request_id, request.range}});
  }

  // Stops the M4 worker after any wake-up still pending (it fails at once when
  // the M4 worker has already ended), then closes the engine.
  void stop() {
    c_.m4_wake.send(true);
    engines_.clear();
  }

  struct HeldCacheLock {
    std::filesystem::path dir;
    FileLock lock;
  };

  IoWorkerContext c_;
  // Held from a build's start until an inspection or the worker's end, so that whatever
  // this worker still does to the cache while it stops (closing the engine, which writes
  // its database) happens under it; declared before the engines, it outlives them.
  std::optional<HeldCacheLock> cache_lock_;
  std::map<std::string, QueryEngine> engines_;  // at most one: the last finished build's
};

}  // namespace

void run_io_worker(IoWorkerContext context) {
  IoWorker(std::move(context)).run();
}

}  // namespace morrowtide
