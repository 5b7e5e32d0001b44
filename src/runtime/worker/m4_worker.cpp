#include "runtime/worker/m4_worker.h"

#include <utility>

#include "observability/observability.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/level_choice.h"
#include "pipeline/query/viewport.h"
#include "platform/clock.h"

namespace morrowtide {

void run_m4_worker(M4WorkerContext context) {
  while (std::optional<bool> stop = context.wake.recv()) {
    if (*stop) return;
    auto jobs = context.m4_slot->with([](auto& slot) { return std::exchange(slot, {}); });
    // Each job, and with it this worker's share of its result, goes as soon as it is served.
    for (auto job = jobs.begin(); job != jobs.end(); job = jobs.erase(job)) {
      serve_m4_job(context, job->second);
    }
  }
}

void serve_m4_job(M4WorkerContext& context, const M4Job& job) {
  const MonotonicClock::time_point start = MonotonicClock::now();
  const ViewportResult& input = *job.result;
  const uint64_t buckets =
      bucket_budget(job.view.plot_width_points, job.view.pixels_per_point, input.series.size());
  auto result = std::make_shared<M4Result>();
  result->series.reserve(input.series.size());
  uint64_t output_points = 0;
  for (const SeriesPoints& series : input.series) {
    M4Series reduced{series.id, series.source_column_name,
                     to_plot_points(m4_reduce(series.points, job.view.view_min_ms,
                                              job.view.view_max_ms, buckets))};
    output_points += reduced.points.size();
    result->series.push_back(std::move(reduced));
  }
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
