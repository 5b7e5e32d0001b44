#include "pipeline/m4/m4.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "observability/observability.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::kMax;
using testing::kMin;
using testing::kNaN;

SeriesPoint pt(int64_t x, double value, uint64_t row) {
  return SeriesPoint{x, value, row};
}

// Readable and exact: NaN and -0 print as such.
std::string describe(const std::vector<SeriesPoint>& points) {
  std::string text;
  for (const SeriesPoint& p : points) text += fmt::format("({}, {}, r{}) ", p.x_ms, p.value, p.row);
  return text;
}

std::vector<int64_t> xs_of(const std::vector<SeriesPoint>& points) {
  std::vector<int64_t> xs;
  for (const SeriesPoint& p : points) xs.push_back(p.x_ms);
  return xs;
}

// Points at the given X values whose value and row grow with their position, so that every
// bucket keeps exactly its earliest and its latest point.
std::vector<SeriesPoint> rising(const std::vector<int64_t>& xs) {
  std::vector<SeriesPoint> points;
  for (size_t i = 0; i < xs.size(); ++i) points.push_back(pt(xs[i], static_cast<double>(i), i));
  return points;
}

std::vector<int64_t> range_xs(int64_t from, int64_t to) {
  std::vector<int64_t> xs;
  for (int64_t x = from;; ++x) {
    xs.push_back(x);
    if (x == to) break;
  }
  return xs;
}

TEST(M4Reduce, BucketBoundaries) {
  struct Case {
    const char* name;
    int64_t x_min, x_max;
    uint64_t buckets;
    std::vector<int64_t> xs;  // ascending
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      // Buckets [0, 2], [3, 4], [5, 7], [8, 10]; -1 and 11 lie outside.
      {"0..10 into 4", 0, 10, 4, range_xs(-1, 11), {0, 2, 3, 4, 5, 7, 8, 10}},
      {"negative range", -10, 0, 2, range_xs(-11, 1), {-10, -6, -5, 0}},
      {"top of the 64-bit range",
       kMax - 10,
       kMax,
       4,
       range_xs(kMax - 11, kMax),
       {kMax - 10, kMax - 8, kMax - 7, kMax - 6, kMax - 5, kMax - 3, kMax - 2, kMax}},
      {"bottom of the 64-bit range",
       kMin,
       kMin + 10,
       4,
       range_xs(kMin, kMin + 11),
       {kMin, kMin + 2, kMin + 3, kMin + 4, kMin + 5, kMin + 7, kMin + 8, kMin + 10}},
      // span 2^64 - 1: the middle point of each triple is dropped only if the triple shares
      // one bucket.
      {"whole 64-bit range",
       kMin,
       kMax,
       4,
       {kMin, kMin + 1, kMin + 2, -3, -2, -1, 0, 1, 2, kMax - 2, kMax - 1, kMax},
       {kMin, kMin + 2, -3, -1, 0, 2, kMax - 2, kMax}},
      {"more buckets than instants", 0, 3, 10, range_xs(0, 3), {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xs_of(m4_reduce(rising(c.xs), c.x_min, c.x_max, c.buckets)), c.expected) << c.name;
  }
}

// Bucket k holds the offsets d with k * span <= d * buckets < (k + 1) * span, plus d = span in
// the last bucket, whatever order the points arrive in.
TEST(M4Reduce, BucketMembershipDoesNotDependOnInputOrder) {
  struct Shape {
    int64_t x_min, x_max;
    uint64_t buckets;
  };
  const Shape shapes[] = {{0, 10, 4}, {-7, 0, 3}, {5, 1004, 7}, {0, 998, 1000}, {0, 11, 12}};
  std::mt19937_64 random(7);
  for (const Shape& s : shapes) {
    const uint64_t span = static_cast<uint64_t>(s.x_max - s.x_min);
    std::vector<std::vector<int64_t>> members(s.buckets);
    for (uint64_t d = 0; d <= span; ++d) {
      const uint64_t k = std::min(d * s.buckets / span, s.buckets - 1);
      members[k].push_back(s.x_min + static_cast<int64_t>(d));
    }
    std::vector<int64_t> expected;
    for (const auto& bucket : members) {
      if (bucket.empty()) continue;
      expected.push_back(bucket.front());
      if (bucket.size() > 1) expected.push_back(bucket.back());
    }

    // Value equals X, so first and minimum, last and maximum coincide in every order.
    std::vector<SeriesPoint> points;
    for (int64_t x : range_xs(s.x_min - 1, s.x_max + 1)) {
      points.push_back(pt(x, static_cast<double>(x), static_cast<uint64_t>(x - s.x_min + 1)));
    }
    const std::string label = fmt::format("[{}, {}] into {}", s.x_min, s.x_max, s.buckets);
    EXPECT_EQ(xs_of(m4_reduce(points, s.x_min, s.x_max, s.buckets)), expected) << label;
    std::reverse(points.begin(), points.end());
    EXPECT_EQ(xs_of(m4_reduce(points, s.x_min, s.x_max, s.buckets)), expected)
        << label << " descending";
    std::shuffle(points.begin(), points.end(), random);
    EXPECT_EQ(xs_of(m4_reduce(points, s.x_min, s.x_max, s.buckets)), expected)
        << label << " shuffled";
  }
}

// One bucket over [0, 100]: which points survive, and in which order.
TEST(M4Reduce, RolesTiesNaNAndDuplicateRows) {
  struct Case {
    const char* name;
    std::vector<SeriesPoint> input;
    std::vector<SeriesPoint> expected;
  };
  const Case cases[] = {
      {"single point", {pt(5, 1.5, 3)}, {pt(5, 1.5, 3)}},
      // Minimum and maximum are the smallest row; first and last the smallest and largest X.
      {"all values equal",
       {pt(5, 1, 3), pt(1, 1, 7), pt(9, 1, 5), pt(3, 1, 1)},
       {pt(1, 1, 7), pt(3, 1, 1), pt(9, 1, 5)}},
      // Pyramid order: all first points, then last, minimum and maximum points.
      {"unsorted input",
       {pt(40, 3, 4), pt(0, 5, 0), pt(60, 2, 6), pt(30, 9, 3), pt(90, 4, 9), pt(20, 1, 2),
        pt(70, 8, 7), pt(10, 6, 1)},
       {pt(0, 5, 0), pt(20, 1, 2), pt(30, 9, 3), pt(90, 4, 9)}},
      // Of equal X the earliest in input order is first, the latest is last; of equal values
      // the smaller row is the maximum.
      {"equal X",
       {pt(2, 5, 9), pt(2, 4.5, 1), pt(7, 3, 3), pt(7, 5, 4), pt(7, 4, 8)},
       {pt(2, 5, 9), pt(7, 3, 3), pt(7, 5, 4), pt(7, 4, 8)}},
      // One source row handed in under several roles appears once.
      {"duplicate rows",
       {pt(1, 3, 1), pt(5, 9, 2), pt(1, 3, 1), pt(5, 9, 2), pt(1, 3, 1), pt(5, 9, 2)},
       {pt(1, 3, 1), pt(5, 9, 2)}},
      {"NaN as last point",
       {pt(1, 1, 1), pt(2, 5, 2), pt(3, kNaN, 3)},
       {pt(1, 1, 1), pt(3, kNaN, 3)}},
      // Minimum and maximum come from the points after the NaN: the 0 at row 2 is lost.
      {"NaN followed by values",
       {pt(1, 2, 1), pt(2, 0, 2), pt(3, kNaN, 3), pt(4, 5, 4), pt(5, 3, 5), pt(6, 4, 6)},
       {pt(1, 2, 1), pt(4, 5, 4), pt(5, 3, 5), pt(6, 4, 6)}},
      // -0 equals +0, so the smaller row wins the minimum.
      {"signed zeros",
       {pt(1, 1, 1), pt(2, -0.0, 5), pt(3, 0.0, 3), pt(4, 1, 9)},
       {pt(1, 1, 1), pt(3, 0.0, 3), pt(4, 1, 9)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(m4_reduce(c.input, 0, 100, 1)), describe(c.expected)) << c.name;
  }
}

// Reducing the pyramid's points of level buckets that nest in the plotted buckets gives the
// same points as reducing their source rows.
TEST(M4Reduce, PyramidOrderInputMatchesItsSourceRows) {
  constexpr uint64_t kBuckets = 8;
  constexpr uint64_t kRowsPerLevelBucket = 4;
  constexpr uint64_t kRows = kBuckets * 40;  // X step 10: each plotted bucket 400 ms wide
  std::vector<double> values(kRows);
  for (size_t i = 0; i < kRows; ++i) values[i] = static_cast<double>(i);
  std::shuffle(values.begin(), values.end(), std::mt19937_64(11));
  std::vector<SeriesPoint> rows;
  for (uint64_t r = 0; r < kRows; ++r)
    rows.push_back(pt(static_cast<int64_t>(r) * 10, values[r], r));

  // Two record batches, each role by role over its level buckets.
  std::vector<SeriesPoint> pyramid;
  const uint64_t level_buckets = kRows / kRowsPerLevelBucket;
  for (uint64_t batch_start = 0; batch_start < level_buckets; batch_start += level_buckets / 2) {
    for (int role = 0; role < 4; ++role) {
      for (uint64_t b = batch_start; b < batch_start + level_buckets / 2; ++b) {
        auto begin = rows.begin() + static_cast<ptrdiff_t>(b * kRowsPerLevelBucket);
        auto end = begin + kRowsPerLevelBucket;
        auto by_value = [](const SeriesPoint& a, const SeriesPoint& c) {
          return a.value < c.value;
        };
        const SeriesPoint picked[] = {*begin, *(end - 1), *std::min_element(begin, end, by_value),
                                      *std::max_element(begin, end, by_value)};
        pyramid.push_back(picked[role]);
      }
    }
  }

  const int64_t x_max = static_cast<int64_t>(kRows) * 10;
  const std::vector<SeriesPoint> from_rows = m4_reduce(rows, 0, x_max, kBuckets);
  EXPECT_EQ(describe(m4_reduce(pyramid, 0, x_max, kBuckets)), describe(from_rows));
  EXPECT_GE(from_rows.size(), 2 * kBuckets);
  EXPECT_TRUE(
      std::is_sorted(from_rows.begin(), from_rows.end(),
                     [](const SeriesPoint& a, const SeriesPoint& b) { return a.x_ms < b.x_ms; }));
}

TEST(M4Reduce, FarMoreBucketsThanPoints) {
  constexpr int64_t kMid = 500'000'000'000;
  const std::vector<SeriesPoint> input = {
      pt(900'000'000'000, 4, 40), pt(kMid + 2, 3, 12), pt(kMid, 1, 10),
      pt(kMid + 1, 2, 11),        pt(0, 0, 0),         pt(1'000'000'000'000, 5, 50)};
  // Buckets are 20,000,000 ms wide; the three points near kMid share one, and its middle
  // point is neither first, last, minimum nor maximum.
  EXPECT_EQ(describe(m4_reduce(input, 0, 1'000'000'000'000, 50'000)),
            describe({pt(0, 0, 0), pt(kMid, 1, 10), pt(kMid + 2, 3, 12), pt(900'000'000'000, 4, 40),
                      pt(1'000'000'000'000, 5, 50)}));
}

TEST(M4Reduce, EmptyAndDegenerateRanges) {
  const std::vector<SeriesPoint> input = {pt(6, 9, 1), pt(7, 2, 2), pt(7, 5, 3),
                                          pt(7, 1, 4), pt(7, 3, 5), pt(8, 0, 6)};
  struct Case {
    const char* name;
    std::vector<SeriesPoint> input;
    int64_t x_min, x_max;
    std::vector<SeriesPoint> expected;
  };
  const Case cases[] = {
      {"empty input", {}, 0, 10, {}},
      {"no point in range", input, 100, 200, {}},
      // A single instant is one bucket holding the points at exactly that X: first (row 2),
      // maximum (row 3), minimum (row 4) and last (row 5).
      {"single instant", input, 7, 7, {pt(7, 2, 2), pt(7, 5, 3), pt(7, 1, 4), pt(7, 3, 5)}},
      {"single instant without points there", input, 9, 9, {}},
      {"inverted range", input, 8, 6, {}},
      {"inverted extreme range", input, kMax, kMin, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(m4_reduce(c.input, c.x_min, c.x_max, 1240)), describe(c.expected)) << c.name;
  }
}

// One workspace reused across reductions of other sizes and ranges gives each the points a
// fresh reduction gives: nothing of an earlier bucket array or output leaks into a later one.
TEST(M4Reduce, AReusedWorkspaceGivesTheFreshResult) {
  std::vector<SeriesPoint> shuffled;
  for (uint64_t r = 0; r < 5000; ++r) {
    const double value = r % 97 == 0 ? kNaN : static_cast<double>((r * 7919) % 613);
    shuffled.push_back(pt(static_cast<int64_t>(r) * 3, value, r));
  }
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(5));
  struct Case {
    int64_t x_min, x_max;
    uint64_t buckets;
  };
  const Case cases[] = {
      {0, 15'000, 4096}, {0, 15'000, 7},   {3'000, 3'000, 512}, {100, 50, 512},
      {0, 15'000, 1},    {-50, 600, 1240}, {kMin, kMax, 4096},  {0, 15'000, 4096},
  };
  M4Workspace workspace;
  for (const Case& c : cases) {
    const std::vector<SeriesPoint> fresh = m4_reduce(shuffled, c.x_min, c.x_max, c.buckets);
    const std::span<const SeriesPoint> reused =
        m4_reduce(shuffled, c.x_min, c.x_max, c.buckets, workspace);
    EXPECT_EQ(describe({reused.begin(), reused.end()}), describe(fresh))
        << c.x_min << ".." << c.x_max << " in " << c.buckets;
  }
  EXPECT_THROW(m4_reduce(shuffled, 0, 10, 0, workspace), PanicUnwind);
}

TEST(M4Reduce, ZeroBucketsIsAnInvariantFailure) {
  const std::vector<SeriesPoint> input = {pt(1, 1, 1)};
  EXPECT_THROW(m4_reduce(input, 0, 10, 0), PanicUnwind);
  EXPECT_THROW(m4_reduce({}, 10, 0, 0), PanicUnwind);
}

TEST(ToPlotPoints, KeepsOrderAndValuesAndRoundsLargeX) {
  const int64_t beyond = (int64_t{1} << 53) + 1;
  const std::vector<SeriesPoint> input = {pt(-5, -0.5, 9), pt(3, kNaN, 1), pt(beyond, 2.25, 4)};
  const auto plotted = to_plot_points(input);
  ASSERT_EQ(plotted.size(), 3u);
  EXPECT_EQ(plotted[0], std::make_pair(-5.0, -0.5));
  EXPECT_EQ(plotted[1].first, 3.0);
  EXPECT_TRUE(std::isnan(plotted[1].second));
  EXPECT_EQ(plotted[2], std::make_pair(9007199254740992.0, 2.25));  // 2^53
}

}  // namespace
}  // namespace morrowtide
