/*
 * Checks two steps of picking what a chart reads: how many buckets a plot of given pixel width may
 * show, and which pyramid level, or the Base rows as level 0, serves a view. Both tests are tables
 * of cases. The budget table calls bucket_budget directly; the level table builds an in-memory
 * manifest with manifest_of and passes it to choose_lod_level, so no cache is written or queried.
 * The expected levels rest on the budget rules, since a level qualifies by the estimated rows in
 * view against its bucket size times the budget.
 */
#include "pipeline/query/level_choice.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace morrowtide {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using testing::kNaN;
constexpr int64_t kDayMs = 86'400'000;

// The budget is the pixel count rounded up, held between 512 and 4096, then cut to 60000 / (4 x
// series) and kept at 1 or more. The cut comes last: 30 series give 60000 / 120 = 500, below the
// floor of 512. At 15001 series the division gives 0, which becomes 1. Zero times infinity is NaN
// and so lands on the floor.
TEST(BucketBudget, FollowsPixelsWithinFloorCeilingAndSeriesCap) {
  struct Case {
    uint64_t series;
    double width_points;
    double pixels_per_point;
    uint64_t expected;
  };
  const Case cases[] = {
      {1, 300, 1.0, 512},
      {1, 1240, 1.0, 1240},
      {1, 620, 2.0, 1240},
      {1, 1000.25, 1.0, 1001},  // partial pixels round up
      {1, 5000, 1.0, 4096},
      {3, 5000, 1.0, 4096},
      {4, 5000, 1.0, 3750},  // cap 60000 / 16
      {29, 100, 1.0, 512},   // cap 517 lies above the floor
      {30, 100, 1.0, 500},   // the cap wins over the floor
      {30, 5000, 1.0, 500},
      {100, 1240, 1.0, 150},
      {15000, 1240, 1.0, 1},
      {15001, 1240, 1.0, 1},
      {std::numeric_limits<uint64_t>::max(), 1240, 1.0, 1},
      {0, 1240, 1.0, 1240},  // no series counts as one
      {0, 300, 1.0, 512},
      // Products that are negative or NaN count as 0 pixels; enormous ones saturate.
      {1, kNaN, 1.0, 512},
      {1, 0.0, kInf, 512},
      {1, -1240, 1.0, 512},
      {1, -kInf, 1.0, 512},
      {1, kInf, 1.0, 4096},
      {1, 1e300, 1e300, 4096},
      {4, kInf, 1.0, 3750},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bucket_budget(c.width_points, c.pixels_per_point, c.series), c.expected)
        << "series " << c.series << ", width " << c.width_points << " x " << c.pixels_per_point;
  }
}

std::vector<LodLevelEntry> levels_of(std::vector<std::pair<uint8_t, uint64_t>> list) {
  std::vector<LodLevelEntry> levels;
  for (auto [level, rows_per_bucket] : list) {
    LodLevelEntry entry;
    entry.level = level;
    entry.rows_per_bucket = rows_per_bucket;
    levels.push_back(entry);
  }
  return levels;
}

// Sets just the fields that level choice is tested on here; the series entries stay
// default-constructed, because their number alone enters the budget and the Base limit.
CacheManifest manifest_of(uint64_t rows, int64_t x_min, int64_t x_max, size_t series,
                          std::vector<LodLevelEntry> levels) {
  CacheManifest manifest;
  manifest.row_count = rows;
  manifest.x_min_ms = x_min;
  manifest.x_max_ms = x_max;
  manifest.series.resize(series);
  manifest.levels = std::move(levels);
  return manifest;
}

// Five levels, each sixteen times coarser than the one before. The static is built once, and each
// case that names it takes its own copy into its levels field.
const std::vector<LodLevelEntry>& pyramid() {
  static const auto levels =
      levels_of({{1, 256}, {2, 4096}, {3, 65536}, {4, 1048576}, {5, 16777216}});
  return levels;
}

// The estimate is the row count times view width over data width. Whole day: 10,000,000 rows reach
// level 1, which needs 256 x 8 x 1240 = 2,539,520, but not level 2 with 40,632,320. A hundredth of
// the day gives 100,000 rows, which fit no level and exceed the 60,000 Base limit, so the finest
// level is the fallback. A thousandth gives 10,000 and reads the Base rows.
TEST(ChooseLodLevel, PicksCoarsestFittingLevelElseBaseElseFinest) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    uint64_t rows;
    int64_t x_min, x_max;
    size_t series;
    std::vector<LodLevelEntry> levels;
    // The view may be wider than the data and the estimate is not held to the row count, so
    // extreme view bounds select the coarsest level. With data at a single instant the width ratio
    // divides by zero: a positive view then gets the coarsest level, a zero-width one the finest.
    int64_t view_min, view_max;
    double pixels_per_point;
    uint8_t expected;
  };
  const Case cases[] = {
      // Ten million rows over one day, a plot 1,240 points wide: budget 1,240.
      {"whole day", 10'000'000, 0, kDayMs, 1, pyramid(), 0, kDayMs, 1.0, 1},
      {"whole day at 2 px/pt", 10'000'000, 0, kDayMs, 1, pyramid(), 0, kDayMs, 2.0, 1},
      {"1/100 of the day", 10'000'000, 0, kDayMs, 1, pyramid(), 0, kDayMs / 100, 1.0, 1},
      {"1/1000 of the day", 10'000'000, 0, kDayMs, 1, pyramid(), 0, kDayMs / 1000, 1.0, 0},
      {"a billion rows", 1'000'000'000, 0, kDayMs, 1, pyramid(), 0, kDayMs, 1.0, 3},
      // est = rows_per_bucket x 8 x budget qualifies the level; one row less does not.
      {"est on level 2 boundary", 4096 * 8 * 1240, 0, 1000, 1, pyramid(), 0, 1000, 1.0, 2},
      {"est below level 2 boundary", 4096 * 8 * 1240 - 1, 0, 1000, 1, pyramid(), 0, 1000, 1.0, 1},
      // est = 60000 / series reads the Base rows; one more row falls back to the finest level.
      {"est at base limit", 60000, 0, 1000, 1, pyramid(), 0, 1000, 1.0, 0},
      {"est above base limit", 60001, 0, 1000, 1, pyramid(), 0, 1000, 1.0, 1},
      {"est at 3-series base limit", 20000, 0, 1000, 3, pyramid(), 0, 1000, 1.0, 0},
      {"est above 3-series base limit", 20001, 0, 1000, 3, pyramid(), 0, 1000, 1.0, 1},
      {"no series counts as one", 60000, 0, 1000, 0, pyramid(), 0, 1000, 1.0, 0},
      {"zero-width view", 1'000'000'000, 0, kDayMs, 1, pyramid(), 500, 500, 1.0, 0},
      {"reversed view", 1'000'000'000, 0, kDayMs, 1, pyramid(), kDayMs, 0, 1.0, 0},
      {"single instant, positive view", 1000, 7, 7, 1, pyramid(), 0, 10, 1.0, 5},
      {"single instant, zero view", 1000, 7, 7, 1, pyramid(), 7, 7, 1.0, 1},
      {"extreme view bounds", 10'000'000, 0, kDayMs, 1, pyramid(), kMin, kMax, 1.0, 5},
      {"extreme data bounds", 10'000'000, kMin, kMax, 1, pyramid(), kMin, kMax, 1.0, 1},
      // Chosen by rows_per_bucket, not by position; equal sizes: the later entry when
      // qualifying, the earlier one as the finest fallback.
      {"unsorted levels, tie qualifies", 10'000'000, 0, kDayMs, 1,
       levels_of({{3, 65536}, {1, 256}, {2, 256}}), 0, kDayMs, 1.0, 2},
      {"unsorted levels, tie as fallback", 10'000'000, 0, kDayMs, 1,
       levels_of({{3, 65536}, {1, 256}, {2, 256}}), 0, kDayMs / 100, 1.0, 1},
  };
  for (const Case& c : cases) {
    const CacheManifest manifest = manifest_of(c.rows, c.x_min, c.x_max, c.series, c.levels);
    const Result<uint8_t> level =
        choose_lod_level(manifest, c.view_min, c.view_max, 1240.0, c.pixels_per_point);
    ASSERT_TRUE(level.has_value()) << c.name << ": " << level.error().to_string();
    EXPECT_EQ(*level, c.expected) << c.name;
  }
}

TEST(ChooseLodLevel, ManifestWithoutLevelsFailsOnlyWhenALevelIsNeeded) {
  const CacheManifest manifest = manifest_of(10'000'000, 0, kDayMs, 1, {});

  const Result<uint8_t> base = choose_lod_level(manifest, 0, kDayMs / 1000, 1240.0, 1.0);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(*base, 0);

  // Estimates of 10,000,000 and 100,000 rows are both above the Base limit: the first would look
  // for a qualifying level, the second for the finest fallback. Both paths must report the empty
  // list instead of reading from it.
  for (int64_t view_max : {kDayMs, kDayMs / 100}) {
    const Result<uint8_t> level = choose_lod_level(manifest, 0, view_max, 1240.0, 1.0);
    ASSERT_FALSE(level.has_value()) << view_max;
    EXPECT_EQ(level.error().to_string(), "manifest has at least one LOD level");
  }
}

}  // namespace
}  // namespace morrowtide
