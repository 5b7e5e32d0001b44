/*
 * Feeds rows to LodBuilder and checks the pyramid of summary buckets that comes out. Rows go in
 * through push_row, which hands back the buckets that row completed, and finish hands back what is
 * still partial, so a full run is create, push_row for each row in order, then finish. The tests
 * gather both outputs in emission order and compare ids, row ranges and the first, last, minimum
 * and maximum points with expected values. SeriesAggregate::merge is also called directly to pin
 * its tie and NaN rules. The last tests cover refused arguments and calls around finish.
 */
#include "pipeline/lod/lod_builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "observability/observability.h"
#include "test_support.h"

namespace morrowtide {
namespace {

using testing::kNaN;

// With the defaults a full level-1 bucket covers 256 rows, a level-2 bucket 256 * 16 = 4,096 and a
// level-3 bucket 65,536, which is why the shape table steps just past these counts.
LodBuilder make_builder(size_t series, uint64_t base_rows = 256, uint64_t fanout = 16) {
  Result<LodBuilder> builder = LodBuilder::create(series, base_rows, fanout);
  if (!builder) ADD_FAILURE() << builder.error().to_string();
  return std::move(*builder);
}

// Keeps the order of emission, which later checks depend on when they index into the result or
// take its back as the top bucket.
void append(std::vector<LodBucket>& all, std::vector<LodBucket>&& more) {
  for (LodBucket& b : more) all.push_back(std::move(b));
}

// Pushes one row per entry of `values` (a single series, rows from 0, X = 10 * row) and
// finishes; returns every emitted bucket in emission order.
std::vector<LodBucket> build_series(const std::vector<double>& values, uint64_t base_rows,
                                    uint64_t fanout) {
  LodBuilder builder = make_builder(1, base_rows, fanout);
  std::vector<LodBucket> all;
  for (uint64_t row = 0; row < values.size(); ++row) {
    append(all, builder.push_row(static_cast<int64_t>(row) * 10, {&values[row], 1}, row));
  }
  append(all, builder.finish());
  return all;
}

std::string describe(const std::optional<SeriesPoint>& p) {
  if (!p) return "absent";
  return fmt::format("(x {}, {}, r{})", p->x_ms, p->value, p->row);
}

// ASSERT_TRUE returns from this helper alone: an absent point skips the dereferences below while
// the calling test carries on.
void expect_point(const std::optional<SeriesPoint>& actual, int64_t x, double value, uint64_t row,
                  const std::string& what) {
  ASSERT_TRUE(actual.has_value()) << what;
  EXPECT_EQ(actual->x_ms, x) << what;
  EXPECT_EQ(actual->row, row) << what;
  // NaN never equals itself, so it needs its own test. Zeros of either sign compare equal in the
  // other branch, where the row check tells them apart.
  if (std::isnan(value)) {
    EXPECT_TRUE(std::isnan(actual->value)) << what << " " << describe(actual);
  } else {
    EXPECT_EQ(actual->value, value) << what;
  }
}

// The pyramid's shape: level k + 1 has ceil(n_k / 16) buckets of 16 children, and
// every level up to the first of a single bucket is emitted.
TEST(LodBuilderShape, LevelBucketCountsFollowTheShapeTable) {
  struct Case {
    uint64_t rows;
    std::vector<uint64_t> buckets_per_level;
  };
  // Each count is the one before it divided by 16 and rounded up, starting from rows / 256. For
  // 4,097 rows that is 17, then 2, then 1. With 256 rows level 1 is already a single bucket, so no
  // level 2 follows.
  const Case cases[] = {
      {1, {1}},
      {256, {1}},
      {257, {2, 1}},
      {4'096, {16, 1}},
      {4'097, {17, 2, 1}},
      {65'536, {256, 16, 1}},
      {65'537, {257, 17, 2, 1}},
      {1'000'000, {3'907, 245, 16, 1}},
      {100'000'000, {390'625, 24'415, 1'526, 96, 6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} rows", c.rows));
    LodBuilder builder = make_builder(2);
    std::vector<uint64_t> counts;
    // Per level: the rows covered so far, which the next bucket must continue.
    std::vector<uint64_t> covered;
    // Once false, the flag stays false through the && chain below and ends the row loop, so a
    // fault early in the 100,000,000-row case does not run through the remaining rows.
    bool ok = true;
    auto check = [&](std::vector<LodBucket>&& emitted) {
      for (const LodBucket& b : emitted) {
        const size_t level = b.level;
        // Levels count from 1 and may open only one at a time; the early return also keeps the
        // level - 1 indexing below within the vectors.
        if (level == 0 || level > counts.size() + 1) {
          ADD_FAILURE() << "level " << level << " emitted before its lower levels";
          ok = false;
          return;
        }
        if (level > counts.size()) {
          counts.push_back(0);
          covered.push_back(0);
        }
        // Ids run from 0 within a level; buckets of a level tile the rows without gaps;
        // a parent follows its last child, so it ends where its level below has come to.
        ok = ok && b.bucket_id == counts[level - 1] && b.start_row == covered[level - 1] &&
             b.row_count == b.end_row_exclusive - b.start_row &&
             (level == 1 || b.end_row_exclusive == covered[level - 2]) &&
             b.aggregates.size() == 2 && b.aggregates[0].valid_count == b.row_count &&
             b.aggregates[1].valid_count == b.row_count;
        // Updated only after the comparison: the count of buckets seen so far is the id expected
        // next, and the end row is the next expected start. A parent's check relies on its last
        // child having already advanced the level below.
        ++counts[level - 1];
        covered[level - 1] = b.end_row_exclusive;
      }
    };
    const double values[2] = {1.0, 2.0};
    for (uint64_t row = 0; row < c.rows && ok; ++row) {
      std::vector<LodBucket> emitted = builder.push_row(static_cast<int64_t>(row), values, row);
      if (!emitted.empty()) check(std::move(emitted));
    }
    check(builder.finish());
    EXPECT_TRUE(ok) << "bucket ids, rows or counts out of line";
    EXPECT_EQ(counts, c.buckets_per_level);
    // Matching counts alone would not show that the partial last bucket of a level reaches the
    // final row.
    for (uint64_t rows_done : covered) EXPECT_EQ(rows_done, c.rows);
  }
}

// Starting at row 41 separates the two numberings: bucket ids begin at 0, while start and end rows
// keep the caller's row numbers.
TEST(LodBuilderShape, OneRowGivesOneBucketWhosePointsAreThatRow) {
  LodBuilder builder = make_builder(2);
  const double values[2] = {-1.5, 7.0};
  EXPECT_TRUE(builder.push_row(1'700'000'000'000, values, 41).empty());
  std::vector<LodBucket> emitted = builder.finish();
  ASSERT_EQ(emitted.size(), 1u);
  const LodBucket& b = emitted[0];
  EXPECT_EQ(b.level, 1);
  EXPECT_EQ(b.bucket_id, 0u);
  EXPECT_EQ(b.start_row, 41u);
  EXPECT_EQ(b.end_row_exclusive, 42u);
  EXPECT_EQ(b.row_count, 1u);
  EXPECT_EQ(b.bucket_x_start, 1'700'000'000'000);
  EXPECT_EQ(b.bucket_x_end, 1'700'000'000'000);
  ASSERT_EQ(b.aggregates.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    const SeriesAggregate& a = b.aggregates[s];
    // With a single row all four roles must name the same point, so one expectation serves for
    // each of them.
    for (const auto* role : {&a.first, &a.last, &a.min, &a.max}) {
      expect_point(*role, 1'700'000'000'000, values[s], 41, fmt::format("series {}", s));
    }
    EXPECT_EQ(a.valid_count, 1u);
  }
  EXPECT_TRUE(builder.finish().empty());
}

TEST(LodBuilderShape, PartialGroupsAreCarriedUpWithTheirSummaries) {
  // 257 rows: level 1 holds 256 and 1 rows, level 2 one bucket of all 257.
  std::vector<double> values(257);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 100);
  std::vector<LodBucket> all = build_series(values, 256, 16);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].row_count, 256u);
  EXPECT_EQ(all[1].row_count, 1u);
  EXPECT_EQ(all[1].start_row, 256u);
  EXPECT_EQ(all[2].level, 2);
  EXPECT_EQ(all[2].row_count, 257u);
  EXPECT_EQ(all[2].bucket_x_start, 0);
  EXPECT_EQ(all[2].bucket_x_end, 2560);
  // Row 256 holds 256 % 100 = 56 at X = 256 * 10 = 2,560. It sits alone in the second level-1
  // bucket, so finding it here shows that the one-row child was merged into its parent.
  expect_point(all[2].aggregates[0].last, 2560, 56.0, 256, "level-2 last");

  // 4,097 rows: level-2 bucket 1 covers only level-1 bucket 16 and repeats its summaries.
  values.assign(4097, 0.0);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i));
  all = build_series(values, 256, 16);
  // Both pointers refer into the vector, which must not grow or be reassigned while they are in
  // use.
  const LodBucket* l1_16 = nullptr;
  const LodBucket* l2_1 = nullptr;
  for (const LodBucket& b : all) {
    if (b.level == 1 && b.bucket_id == 16) l1_16 = &b;
    if (b.level == 2 && b.bucket_id == 1) l2_1 = &b;
  }
  // Row 4,096 falls in level-1 bucket 4,096 / 256 = 16, and that one in level-2 bucket 16 / 16 =
  // 1.
  ASSERT_TRUE(l1_16 && l2_1);
  EXPECT_EQ(l2_1->start_row, 4096u);
  EXPECT_EQ(l2_1->end_row_exclusive, 4097u);
  EXPECT_EQ(l2_1->row_count, 1u);
  const SeriesAggregate& child = l1_16->aggregates[0];
  const SeriesAggregate& parent = l2_1->aggregates[0];
  for (const auto& [c, p] : {std::pair{&child.first, &parent.first},
                             {&child.last, &parent.last},
                             {&child.min, &parent.min},
                             {&child.max, &parent.max}}) {
    ASSERT_TRUE(c->has_value() && p->has_value());
    EXPECT_EQ((*p)->row, (*c)->row);
    EXPECT_EQ((*p)->value, (*c)->value);
  }
  EXPECT_EQ(parent.valid_count, 1u);
}

// Ties keep the earliest row; a NaN on either side of a comparison lets the newer point win.
TEST(LodBuilderSummary, TieAndNanRulesWithinOneBucket) {
  struct Case {
    const char* name;
    std::vector<double> values;
    uint64_t min_row, max_row;
  };
  // In "NaN in the middle" the NaN at row 1 displaces the 1 from both roles, then the 2 at row 2
  // displaces the NaN, so both end at row 2 and the true minimum at row 0 is lost. In "NaN first"
  // row 1 takes over from the NaN and keeps its place against the equal value at row 2.
  const Case cases[] = {
      {"repeated minimum", {5, 3, 3}, 1, 0},
      {"repeated maximum", {3, 5, 5}, 0, 1},
      {"NaN in the middle", {1, kNaN, 2}, 2, 2},
      {"NaN last", {1, 2, kNaN}, 2, 2},
      {"NaN first", {kNaN, 4, 4}, 1, 1},
      {"zero and negative zero are equal", {0.0, -0.0, 0.0}, 0, 0},
      {"negative zero first", {-0.0, 0.0}, 0, 0},
      {"infinities", {1, -INFINITY, INFINITY, -INFINITY}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LodBucket> all = build_series(c.values, 256, 16);
    ASSERT_EQ(all.size(), 1u);
    const SeriesAggregate& a = all[0].aggregates[0];
    const uint64_t last = c.values.size() - 1;
    expect_point(a.first, 0, c.values[0], 0, "first");
    expect_point(a.last, static_cast<int64_t>(last) * 10, c.values[last], last, "last");
    expect_point(a.min, static_cast<int64_t>(c.min_row) * 10, c.values[c.min_row], c.min_row,
                 "min");
    expect_point(a.max, static_cast<int64_t>(c.max_row) * 10, c.values[c.max_row], c.max_row,
                 "max");
    // A NaN cell counts as valid too, so the count equals the number of rows pushed.
    EXPECT_EQ(a.valid_count, c.values.size());
  }
}

TEST(LodBuilderSummary, MergeKeepsTheEarlierBucketOnTiesAndTheLaterOnNan) {
  auto agg = [](SeriesPoint first, SeriesPoint last, SeriesPoint min, SeriesPoint max,
                uint64_t count) {
    return SeriesAggregate{first, last, min, max, count};
  };
  // Rows 0 to 3: the minimum 2 is at row 1, and the maximum 9 is also the last point, at row 3.
  const SeriesAggregate earlier = agg({0, 4, 0}, {3, 9, 3}, {1, 2, 1}, {3, 9, 3}, 4);
  struct Case {
    const char* name;
    SeriesAggregate later;
    uint64_t min_row, max_row;  // expected rows of the merged min and max
  };
  // Rows 4 and up belong to the later bucket, so the expected row shows which side won. A minimum
  // of 2 against 2 stays at row 1, 1 against 2 moves it to row 4, and a NaN takes both roles
  // although it is neither smaller nor larger.
  const Case cases[] = {
      {"equal minimum and maximum", agg({4, 2, 4}, {5, 2, 5}, {4, 2, 4}, {6, 9, 6}, 3), 1, 3},
      {"later is lower and higher", agg({4, 1, 4}, {5, 10, 5}, {4, 1, 4}, {5, 10, 5}, 2), 4, 5},
      {"later holds NaN", agg({4, kNaN, 4}, {4, kNaN, 4}, {4, kNaN, 4}, {4, kNaN, 4}, 1), 4, 4},
      {"later is between", agg({4, 5, 4}, {5, 6, 5}, {4, 5, 4}, {5, 6, 5}, 2), 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Argument order carries the time order: the left side supplies the first point and wins ties,
    // the right side supplies the last.
    const SeriesAggregate m = SeriesAggregate::merge(earlier, c.later);
    EXPECT_EQ(m.first->row, 0u);
    EXPECT_EQ(m.last->row, c.later.last->row);
    EXPECT_EQ(m.min->row, c.min_row);
    EXPECT_EQ(m.max->row, c.max_row);
    EXPECT_EQ(m.valid_count, 4 + c.later.valid_count);
  }

  // A NaN kept by the earlier bucket gives way to the later bucket's points.
  const SeriesAggregate nan_earlier = agg({0, 1, 0}, {1, kNaN, 1}, {1, kNaN, 1}, {1, kNaN, 1}, 2);
  const SeriesAggregate plain_later = agg({2, 3, 2}, {3, 5, 3}, {2, 3, 2}, {3, 5, 3}, 2);
  const SeriesAggregate m = SeriesAggregate::merge(nan_earlier, plain_later);
  EXPECT_EQ(m.min->row, 2u);
  EXPECT_EQ(m.max->row, 3u);

  // Empty sides: the present points pass through, nothing is invented.
  const SeriesAggregate empty;
  const SeriesAggregate left = SeriesAggregate::merge(empty, earlier);
  const SeriesAggregate right = SeriesAggregate::merge(earlier, empty);
  // The empty side is tried in both positions, since first and last are taken from opposite sides.
  for (const SeriesAggregate* s : {&left, &right}) {
    EXPECT_EQ(s->first->row, 0u);
    EXPECT_EQ(s->last->row, 3u);
    EXPECT_EQ(s->min->row, 1u);
    EXPECT_EQ(s->max->row, 3u);
    EXPECT_EQ(s->valid_count, 4u);
  }
  const SeriesAggregate none = SeriesAggregate::merge(empty, empty);
  EXPECT_FALSE(none.first || none.last || none.min || none.max);
  EXPECT_EQ(none.valid_count, 0u);
}

// Over values with many ties (and both zeros), every bucket of every level must hold its
// range's first and last row and the earliest row of its smallest and of its largest value.
TEST(LodBuilderSummary, EveryLevelSummarisesItsRowRange) {
  std::mt19937_64 random(11);
  // NaN is left out because std::min_element and std::max_element, which give the expected rows
  // below, do not follow the builder's NaN rule.
  const double choices[] = {-0.0, 0.0, 1.0, 2.0, -3.0};
  // Small sizes make deep pyramids with partial groups: base 3 and fanout 2 turn 301 rows into
  // 101, 51, 26, 13, 7, 4, 2 and 1 buckets. With base 1 a level-1 bucket is a single row.
  for (const auto& [base_rows, fanout] : {std::pair<uint64_t, uint64_t>{3, 2}, {4, 3}, {1, 2}}) {
    SCOPED_TRACE(fmt::format("base {} fanout {}", base_rows, fanout));
    constexpr size_t kRows = 301;
    std::vector<std::vector<double>> values(2, std::vector<double>(kRows));
    for (auto& series : values) {
      for (double& v : series) v = choices[random() % 5];
    }
    LodBuilder builder = make_builder(2, base_rows, fanout);
    std::vector<LodBucket> all;
    const uint64_t first_row = 1000;  // rows need not start at 0
    for (size_t r = 0; r < kRows; ++r) {
      const double row_values[2] = {values[0][r], values[1][r]};
      append(all, builder.push_row(-static_cast<int64_t>(r), row_values, first_row + r));
    }
    append(all, builder.finish());
    std::map<int, int> per_level;
    for (const LodBucket& b : all) {
      ++per_level[b.level];
      // Turns the bucket's half-open row range into offsets in the source values, so the
      // expectation is computed from raw rows and not from lower levels.
      const size_t lo = b.start_row - first_row;
      const size_t hi = b.end_row_exclusive - first_row;
      // X decreases with the row here, so the bucket's X bounds come out reversed.
      EXPECT_EQ(b.bucket_x_start, -static_cast<int64_t>(lo));
      EXPECT_EQ(b.bucket_x_end, -static_cast<int64_t>(hi - 1));
      for (size_t s = 0; s < 2; ++s) {
        const auto begin = values[s].begin() + static_cast<ptrdiff_t>(lo);
        const auto end = values[s].begin() + static_cast<ptrdiff_t>(hi);
        const size_t min_at = lo + static_cast<size_t>(std::min_element(begin, end) - begin);
        // Both return the first of equal elements.
        const size_t max_at = lo + static_cast<size_t>(std::max_element(begin, end) - begin);
        const SeriesAggregate& a = b.aggregates[s];
        ASSERT_TRUE(a.first && a.last && a.min && a.max);
        EXPECT_EQ(a.first->row, first_row + lo);
        EXPECT_EQ(a.last->row, first_row + hi - 1);
        EXPECT_EQ(a.min->row, first_row + min_at)
            << "level " << int(b.level) << " id " << b.bucket_id;
        EXPECT_EQ(a.max->row, first_row + max_at)
            << "level " << int(b.level) << " id " << b.bucket_id;
        EXPECT_EQ(a.min->x_ms, -static_cast<int64_t>(min_at));
        EXPECT_EQ(a.valid_count, hi - lo);
      }
    }
    // The top level holds exactly one bucket covering every row.
    EXPECT_EQ(per_level.rbegin()->second, 1);
    // The map is ordered by level, so its last entry is the top level; its bucket is also the last
    // one emitted.
    EXPECT_EQ(all.back().row_count, kRows);
  }
}

TEST(LodBuilderSummary, EmittedBucketsAreIndependentCopies) {
  LodBuilder builder = make_builder(1, 2, 2);
  const double one = 1.0, two = 2.0, zero = 0.0;
  builder.push_row(0, {&one, 1}, 0);
  std::vector<LodBucket> first = builder.push_row(1, {&two, 1}, 1);
  ASSERT_EQ(first.size(), 1u);
  // Later rows merge into the level's pending group; the bucket handed out stays as it was.
  builder.push_row(2, {&zero, 1}, 2);
  // With two rows per bucket and two buckets per parent, row 3 completes level-1 bucket 1 and,
  // through it, level-2 bucket 0, so one call returns both, the child first.
  std::vector<LodBucket> second = builder.push_row(3, {&zero, 1}, 3);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[0].row_count, 2u);
  EXPECT_EQ(first[0].aggregates[0].min->value, 1.0);
  EXPECT_EQ(second[1].level, 2);
  // Over the values 1, 2, 0, 0 the minimum is the earlier zero at row 2 and the maximum is the 2
  // at row 1.
  EXPECT_EQ(second[1].aggregates[0].min->row, 2u);
  EXPECT_EQ(second[1].aggregates[0].max->row, 1u);
}

TEST(LodBuilderErrors, RefusesNoSeriesAndCallerFaults) {
  // Zero series comes back as an error the caller can handle, whereas the bad sizes below panic.
  Result<LodBuilder> none = LodBuilder::create(0, 256, 16);
  ASSERT_FALSE(none.has_value());
  EXPECT_FALSE(none.error().to_string().empty());

  EXPECT_THROW((void)LodBuilder::create(1, 0, 16), PanicUnwind);
  // With a fanout of 1 a level would have as many buckets as the one below, so the pyramid could
  // never narrow to a single bucket.
  EXPECT_THROW((void)LodBuilder::create(1, 256, 1), PanicUnwind);

  LodBuilder builder = make_builder(2);
  const double values[3] = {1, 2, 3};
  EXPECT_THROW(builder.push_row(0, std::span(values, 1), 0), PanicUnwind);
  EXPECT_THROW(builder.push_row(0, std::span(values, 3), 0), PanicUnwind);
  // Row 0 is still accepted after the two refused calls, and finish then yields exactly one
  // bucket.
  builder.push_row(0, std::span(values, 2), 0);
  EXPECT_EQ(builder.finish().size(), 1u);
  EXPECT_TRUE(builder.finish().empty());
  // Calling finish again is harmless and yields nothing, but pushing a row after it panics.
  EXPECT_THROW(builder.push_row(1, std::span(values, 2), 1), PanicUnwind);
}

// No rows means no bucket at all, not one with a row count of zero.
TEST(LodBuilderErrors, FinishWithoutRowsEmitsNothing) {
  LodBuilder builder = make_builder(1);
  EXPECT_TRUE(builder.finish().empty());
}

}  // namespace
}  // namespace morrowtide
