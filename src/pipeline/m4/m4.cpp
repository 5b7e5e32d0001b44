#include "pipeline/m4/m4.h"

#include <algorithm>
#include <array>

#include "observability/observability.h"
#include "platform/saturating.h"

namespace morrowtide {
namespace {

using u128 = unsigned __int128;

// How far ahead of the point being folded the input is prefetched. The reduction is bound by
// memory bandwidth; the hint lets loads overlap the comparisons. Computed on the address as an
// integer, since it may lie past the end of the input (a prefetch never faults).
constexpr uintptr_t kPrefetchBytes = 64 * sizeof(SeriesPoint);

using Bucket = detail::M4Bucket;

// The bucket of an X value and the X range that bucket covers.
struct BucketRange {
  uint64_t index;
  int64_t lo;  // inclusive
  int64_t hi;  // inclusive
};

// Maps an X inside [x_min, x_max] to its bucket. With d = x - x_min, bucket k holds the
// offsets with k * span <= d * count < (k + 1) * span; the offset span itself (x_max) falls in
// the last bucket. The products take 128 bits, so any pair of 64-bit bounds works.
class BucketLocator {
 public:
  BucketLocator(int64_t x_min, int64_t x_max, uint64_t span, uint64_t count)
      : x_min_(x_min), x_max_(x_max), span_(span), count_(count) {}

  BucketRange locate(int64_t x) const {
    if (span_ == 0) return {0, x_min_, x_min_};  // a single instant: one bucket
    const uint64_t k =
        std::min<uint64_t>(static_cast<uint64_t>(u128{offset(x)} * count_ / span_), count_ - 1);
    const int64_t hi = k == count_ - 1 ? x_max_ : at_offset(first_offset(k + 1) - 1);
    return {k, at_offset(first_offset(k)), hi};
  }

 private:
  // x - x_min, exact for x >= x_min whatever the bounds (modular unsigned arithmetic).
  uint64_t offset(int64_t x) const {
    return static_cast<uint64_t>(x) - static_cast<uint64_t>(x_min_);
  }
  int64_t at_offset(uint64_t d) const {
    return static_cast<int64_t>(static_cast<uint64_t>(x_min_) + d);
  }
  // The smallest offset whose bucket index is at least k: ceil(k * span / count).
  uint64_t first_offset(uint64_t k) const {
    return static_cast<uint64_t>((u128{k} * span_ + (count_ - 1)) / count_);
  }

  int64_t x_min_;
  int64_t x_max_;
  uint64_t span_;
  uint64_t count_;
};

// Folds the points from `i` on into the bucket as long as they lie in its X range, and
// returns the index of the first point that does not. Input in X order, and pyramid input
// role by role, comes in such runs, which then cost no division per point; the compared
// fields of the four roles stay in locals.
//
// First and last by X: of equal X the earliest, respectively the latest, in input order.
// Minimum and maximum by value: of equal values the smaller row stays; every comparison with
// NaN is false, so a NaN newcomer takes both places and the point after a stored NaN
// displaces it.
size_t fold_run(std::span<const SeriesPoint> points, size_t i, const BucketRange& range,
                Bucket& bucket) {
  if (bucket.first == nullptr) bucket = Bucket{&points[i], &points[i], &points[i], &points[i]};
  Bucket b = bucket;
  int64_t first_x = b.first->x_ms;
  int64_t last_x = b.last->x_ms;
  double min_value = b.min->value;
  double max_value = b.max->value;
  const uint64_t width = static_cast<uint64_t>(range.hi) - static_cast<uint64_t>(range.lo);
  for (; i < points.size(); ++i) {
    const SeriesPoint* p = &points[i];
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + kPrefetchBytes));
    const int64_t x = p->x_ms;
    // lo <= x <= hi as one unsigned comparison.
    if (static_cast<uint64_t>(x) - static_cast<uint64_t>(range.lo) > width) break;
    if (x < first_x) [[unlikely]] {
      b.first = p;
      first_x = x;
    }
    // Without a branch: in pyramid input, whose role runs revisit the same X range, this
    // outcome changes too often to be predicted well.
    const bool later = x >= last_x;
    b.last = later ? p : b.last;
    last_x = later ? x : last_x;
    // The common case, a value strictly inside the stored extremes, takes one comparison
    // each; ties and NaN take the slow path.
    const double v = p->value;
    if (!(v > min_value)) [[unlikely]] {
      if (!(v == min_value && b.min->row < p->row)) {
        b.min = p;
        min_value = v;
      }
    }
    if (!(v < max_value)) [[unlikely]] {
      if (!(v == max_value && b.max->row < p->row)) {
        b.max = p;
        max_value = v;
      }
    }
  }
  bucket = b;
  return i;
}

// Stable insertion sort of a few points.
template <class Less>
void sort_few(SeriesPoint* points, size_t n, Less less) {
  for (size_t i = 1; i < n; ++i) {
    const SeriesPoint moving = points[i];
    size_t j = i;
    for (; j > 0 && less(moving, points[j - 1]); --j) points[j] = points[j - 1];
    points[j] = moving;
  }
}

// Appends the bucket's distinct rows, of each row the point of the earliest role in the
// order first, last, minimum, maximum, in ascending (x_ms, row).
void append_bucket(const Bucket& bucket, std::vector<SeriesPoint>& out) {
  std::array<SeriesPoint, 4> points = {*bucket.first, *bucket.last, *bucket.min, *bucket.max};
  sort_few(points.data(), points.size(),
           [](const SeriesPoint& a, const SeriesPoint& b) { return a.row < b.row; });
  size_t distinct = 1;
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i].row != points[distinct - 1].row) points[distinct++] = points[i];
  }
  sort_few(points.data(), distinct, [](const SeriesPoint& a, const SeriesPoint& b) {
    return a.x_ms < b.x_ms || (a.x_ms == b.x_ms && a.row < b.row);
  });
  out.insert(out.end(), points.begin(), points.begin() + static_cast<ptrdiff_t>(distinct));
}

// Reduces into `buckets` and `out`, whose earlier contents are dropped (their memory is kept).
void reduce_into(std::span<const SeriesPoint> points, int64_t x_min, int64_t x_max,
                 uint64_t bucket_count, std::vector<Bucket>& buckets,
                 std::vector<SeriesPoint>& out) {
  if (bucket_count == 0) panic("assertion failed: bucket_count > 0");
  out.clear();
  if (x_max < x_min) return;
  const uint64_t span = absolute_difference(x_max, x_min);
  const uint64_t count = span == 0 ? 1 : bucket_count;

  buckets.assign(count, Bucket{});
  const BucketLocator locator(x_min, x_max, span, count);
  size_t i = 0;
  while (i < points.size()) {
    const int64_t x = points[i].x_ms;
    if (x < x_min || x > x_max) {
      ++i;
      continue;
    }
    const BucketRange range = locator.locate(x);
    i = fold_run(points, i, range, buckets[range.index]);
  }

  out.reserve(4 * count);
  for (const Bucket& b : buckets) {
    if (b.first != nullptr) append_bucket(b, out);
  }
}

}  // namespace

std::vector<SeriesPoint> m4_reduce(std::span<const SeriesPoint> points, int64_t x_min,
                                   int64_t x_max, uint64_t bucket_count) {
  std::vector<Bucket> buckets;
  std::vector<SeriesPoint> out;
  reduce_into(points, x_min, x_max, bucket_count, buckets, out);
  return out;
}

std::span<const SeriesPoint> m4_reduce(std::span<const SeriesPoint> points, int64_t x_min,
                                       int64_t x_max, uint64_t bucket_count,
                                       M4Workspace& workspace) {
  reduce_into(points, x_min, x_max, bucket_count, workspace.buckets_, workspace.reduced_);
  return workspace.reduced_;
}

std::vector<std::pair<double, double>> to_plot_points(std::span<const SeriesPoint> points) {
  std::vector<std::pair<double, double>> plotted;
  plotted.reserve(points.size());
  for (const SeriesPoint& p : points) plotted.emplace_back(static_cast<double>(p.x_ms), p.value);
  return plotted;
}

}  // namespace morrowtide
