/*
 * Turns query results into the reduced series that charts draw, on a thread that sleeps until a
 * wake-up arrives. Each wake-up empties the M4 slot, and every job taken from it is reduced,
 * checked against the latest generations and, if still current, logged and sent as an event. The
 * pool is only driven from this thread, which also works as its lane 0.
 */
#include "runtime/worker/m4_worker.h"

#include <utility>

#include "observability/observability.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/level_choice.h"
#include "pipeline/query/viewport.h"
#include "platform/clock.h"

namespace morrowtide {

void run_m4_worker(M4WorkerContext context) {
  M4Pool serial(1);
  // Without a pool, the one-lane pool stands in; it starts no thread, so both cases share the code
  // below.
  M4Pool& pool = context.pool != nullptr ? *context.pool : serial;
  while (std::optional<bool> stop = context.wake.recv()) {
    if (*stop) return;
    // The whole map is swapped out under the slot's mutex and served without it, so new jobs can
    // be put in during a long reduction.
    auto jobs = context.m4_slot->with([](auto& slot) { return std::exchange(slot, {}); });
    // Each job, and with it this worker's share of its result, goes as soon as it is served.
    for (auto job = jobs.begin(); job != jobs.end(); job = jobs.erase(job)) {
      serve_m4_job(context, pool, job->second);
    }
  }
}

std::vector<M4Series> reduce_series(M4Pool& pool, const ViewportResult& input,
                                    const ViewportRequest& view) {
  const uint64_t buckets =
      bucket_budget(view.plot_width_points, view.pixels_per_point, input.series.size());
  std::vector<M4Series> reduced(input.series.size());
  // Lanes need no lock here: the vector already has its full size, each task writes only its own
  // index, and the workspace belongs to the lane.
  const M4Pool::Task task = [&](size_t index, M4Workspace& workspace) {
    const SeriesPoints& series = input.series[index];
    reduced[index] = M4Series{series.id, series.source_column_name,
                              to_plot_points(m4_reduce(series.points, view.view_min_ms,
                                                       view.view_max_ms, buckets, workspace))};
  };
  // The sum over all series decides, not the longest one: four series of 65,536 points make
  // 262,144 and go to the pool.
  uint64_t points = 0;
  for (const SeriesPoints& series : input.series) points += series.points.size();
  if (points >= kParallelM4Points) {
    pool.run(input.series.size(), task);
  } else {
    pool.run_here(input.series.size(), task);
  }
  return reduced;
}

void serve_m4_job(M4WorkerContext& context, M4Pool& pool, const M4Job& job) {
  const MonotonicClock::time_point start = MonotonicClock::now();
  const ViewportResult& input = *job.result;
  auto result = std::make_shared<M4Result>();
  result->series = reduce_series(pool, input, job.view);
  uint64_t output_points = 0;
  for (const M4Series& series : result->series) output_points += series.points.size();
  // Checked after the reduction, so that a job superseded while it ran sends nothing.
  if (!generation_matches(*context.generations, job.source_id, job.generation)) return;

  result->source_id = job.source_id;
  result->generation = job.generation;
  result->view_min_ms = job.view.view_min_ms;
  result->view_max_ms = job.view.view_max_ms;
  result->input_buckets = input.rows;
  result->query_ms = job.query_ms;
  result->m4_ms = elapsed_ms(start);
  result->output_points = output_points;
  result->buffer_hit = job.buffer_hit;
  result->level = input.level;

  // Logged before the event is built, because the event takes the result by move.
  log_event(LogLevel::Info, kWorkerTarget, "",
            {{"stage", LogValue::quoted("m4_complete")},
             {"source_id", LogValue::quoted(job.source_id)},
             {"generation", job.generation},
             {"level", result->level},
             {"series", static_cast<uint64_t>(result->series.size())},
             {"input_buckets", result->input_buckets},
             {"output_points", output_points},
             {"m4_ms", result->m4_ms}});
  emit_event(context.events, context.repaint,
             WorkerEvent{WorkerEvent::M4Done{job.source_id, std::move(result), job.generation}});
}

}  // namespace morrowtide
