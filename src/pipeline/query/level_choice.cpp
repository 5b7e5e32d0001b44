/*
 * Decides how finely a chart view is drawn and which stored data feeds it. The view's width and
 * series count give a bucket budget, and the rows expected in view, divided by that budget, are
 * compared with the rows per bucket of each manifest level. Both steps share the plot point budget
 * and treat a series count of zero as one, so neither divides by zero.
 */
#include "pipeline/query/level_choice.h"

#include <algorithm>
#include <cmath>

#include "data/performance_tuning.h"
#include "platform/saturating.h"

namespace morrowtide {
namespace {

constexpr uint64_t kBudgetFloor = 512;
constexpr uint64_t kBudgetCeiling = 4096;
constexpr uint64_t kPointsPerBucket = 4;           // first, last, minimum, maximum
constexpr double kLevelBucketsPerPlotted = 0.125;  // a level needs eight buckets per plotted one

uint64_t effective_series(uint64_t series_count) {
  return std::max<uint64_t>(series_count, 1);
}

}  // namespace

uint64_t bucket_budget(double plot_width_points, double pixels_per_point, uint64_t series_count) {
  const uint64_t n = effective_series(series_count);
  // A plot 800 points wide at 2 pixels per point asks for 1600 buckets.
  const uint64_t pixels =
      saturating_cast<uint64_t>(std::ceil(plot_width_points * pixels_per_point));
  // 60000 / (4 n) without forming 4 n, which could overflow.
  const uint64_t cap = n > kPerformanceTuning.plot_point_budget / kPointsPerBucket
                           ? 0
                           : kPerformanceTuning.plot_point_budget / (kPointsPerBucket * n);
  // The floor comes before the cap, so many series can push the budget under 512: with a plot
  // point budget of 60000, 100 series get 60000 / 400 = 150 buckets.
  uint64_t budget = std::max(pixels, kBudgetFloor);
  budget = std::min(budget, cap);
  budget = std::max<uint64_t>(budget, 1);
  return std::min(budget, kBudgetCeiling);
}

Result<uint8_t> choose_lod_level(const CacheManifest& manifest, int64_t view_min_ms,
                                 int64_t view_max_ms, double plot_width_points,
                                 double pixels_per_point) {
  return choose_lod_level(manifest, manifest.series.size(), view_min_ms, view_max_ms,
                          plot_width_points, pixels_per_point);
}

Result<uint8_t> choose_lod_level(const CacheManifest& manifest, uint64_t series,
                                 int64_t view_min_ms, int64_t view_max_ms, double plot_width_points,
                                 double pixels_per_point) {
  const uint64_t budget = bucket_budget(plot_width_points, pixels_per_point, series);
  // Base rows expected in view if they were spread evenly over the X range. A single-instant
  // range gives +inf for a positive view width and NaN for a zero one.
  const double est = static_cast<double>(manifest.row_count) *
                     difference_as_double(view_min_ms, view_max_ms) /
                     difference_as_double(manifest.x_min_ms, manifest.x_max_ms);
  // With 1000000 rows expected and 1000 buckets the threshold is 1000 * 0.125 = 125, so a level of
  // 64 rows per bucket fits and one of 256 does not.
  const double threshold = est / static_cast<double>(budget) * kLevelBucketsPerPlotted;

  const LodLevelEntry* coarsest_fit = nullptr;
  for (const LodLevelEntry& entry : manifest.levels) {
    // The negated test also skips the entry when the threshold is NaN.
    if (!(static_cast<double>(entry.rows_per_bucket) <= threshold)) continue;
    if (coarsest_fit == nullptr || entry.rows_per_bucket >= coarsest_fit->rows_per_bucket) {
      coarsest_fit = &entry;
    }
  }
  if (coarsest_fit != nullptr) return coarsest_fit->level;

  const uint64_t base_row_limit = kPerformanceTuning.plot_point_budget / effective_series(series);
  if (est <= static_cast<double>(base_row_limit)) return 0;

  const LodLevelEntry* finest = nullptr;
  for (const LodLevelEntry& entry : manifest.levels) {
    if (finest == nullptr || entry.rows_per_bucket < finest->rows_per_bucket) finest = &entry;
  }
  if (finest == nullptr) return fail("manifest has at least one LOD level");
  return finest->level;
}

}  // namespace morrowtide
