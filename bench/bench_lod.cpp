// Throughput of LodBuilder::push_row for 4 series over 10 million rows on one thread,
// against a plain pass that keeps only the minimum and maximum of every series over the
// same data, measured in the same run. Also counts heap allocations during the pushes, to
// show that rows which complete no level-1 bucket allocate nothing. Prints key=value lines;
// times are medians.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "pipeline/lod/lod_builder.h"
#include "platform/clock.h"
#include "stats.h"

namespace {

constexpr size_t kRows = 10'000'000;
constexpr size_t kSeries = 4;
constexpr int kRepeats = 7;
constexpr int64_t kStepMs = 8;

using Columns = std::array<std::vector<double>, kSeries>;

// Random walks, one column per series, as the pipeline holds a cast batch.
Columns make_columns() {
  std::mt19937_64 random(42);
  std::normal_distribution<double> step(0.0, 1.0);
  Columns columns;
  for (auto& column : columns) {
    column.resize(kRows);
    double value = 0.0;
    for (double& v : column) v = (value += step(random));
  }
  return columns;
}

volatile double sink_value = 0.0;
volatile uint64_t sink_count = 0;

struct LodRun {
  double ms;
  uint64_t buckets;
  uint64_t level1_buckets;
  uint64_t allocations;
};

LodRun run_lod(const Columns& columns) {
  morrowtide::LodBuilder builder = *morrowtide::LodBuilder::create(kSeries, 256, 16);
  const auto start = morrowtide::MonotonicClock::now();
  const morrowtide::testing::AllocationCounter counter;
  uint64_t buckets = 0;
  uint64_t level1 = 0;
  std::array<double, kSeries> row_values{};
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t s = 0; s < kSeries; ++s) row_values[s] = columns[s][r];
    std::vector<morrowtide::LodBucket> emitted =
        builder.push_row(static_cast<int64_t>(r) * kStepMs, row_values, r);
    if (!emitted.empty()) {
      buckets += emitted.size();
      ++level1;
    }
  }
  buckets += builder.finish().size();
  const uint64_t allocated = counter.counts().heap;
  return {morrowtide::elapsed_ms(start), buckets, level1, allocated};
}

double run_minmax(const Columns& columns) {
  const auto start = morrowtide::MonotonicClock::now();
  std::array<double, kSeries> lo;
  std::array<double, kSeries> hi;
  lo.fill(std::numeric_limits<double>::infinity());
  hi.fill(-std::numeric_limits<double>::infinity());
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t s = 0; s < kSeries; ++s) {
      const double v = columns[s][r];
      lo[s] = v < lo[s] ? v : lo[s];
      hi[s] = v > hi[s] ? v : hi[s];
    }
  }
  const double ms = morrowtide::elapsed_ms(start);
  double sum = 0.0;
  for (size_t s = 0; s < kSeries; ++s) sum += lo[s] + hi[s];
  sink_value = sum;
  return ms;
}

}  // namespace

int main() {
  const Columns columns = make_columns();
  std::vector<double> lod_ms;
  std::vector<double> minmax_ms;
  LodRun last{};
  // Alternates the two passes so that both see the same machine noise.
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    minmax_ms.push_back(run_minmax(columns));
    last = run_lod(columns);
    lod_ms.push_back(last.ms);
    sink_count = last.buckets;
  }
  const double lod = median(lod_ms);
  const double minmax = median(minmax_ms);
  const double updates = static_cast<double>(kRows * kSeries);
  fmt::print("rows={}\nseries={}\nrepeats={}\n", kRows, kSeries, kRepeats);
  fmt::print("lod_ms={:.3f}\n", lod);
  fmt::print("minmax_ms={:.3f}\n", minmax);
  fmt::print("rows_per_s={:.0f}\n", kRows / (lod / 1000.0));
  fmt::print("row_series_updates_per_s={:.0f}\n", updates / (lod / 1000.0));
  fmt::print("minmax_row_series_updates_per_s={:.0f}\n", updates / (minmax / 1000.0));
  fmt::print("emitted_buckets={}\n", last.buckets);
  fmt::print("level1_completions={}\n", last.level1_buckets);
  fmt::print("allocations={}\n", last.allocations);
  fmt::print("allocations_per_level1_completion={:.3f}\n",
             static_cast<double>(last.allocations) / static_cast<double>(last.level1_buckets));
  // lod_vs_minmax_ratio: median push_row pass time over median min/max pass time (lower is
  // better).
  fmt::print("lod_vs_minmax_ratio={:.3f}\n", lod / minmax);
  return 0;
}
