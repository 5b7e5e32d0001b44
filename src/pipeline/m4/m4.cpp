#include "pipeline/m4/m4.h"

#include <algorithm>
#include <array>
#include <limits>

#include "observability/observability.h"

namespace morrowtide {
namespace {

using u128 = unsigned __int128;

// The four roles of one bucket; all of them are set by the bucket's first point.
struct Bucket {
  SeriesPoint first;
  SeriesPoint last;
  SeriesPoint min;
  SeriesPoint max;
  bool filled = false;
};

// Maps an X inside [x_min, x_max] to its bucket. With d = x - x_min, bucket k holds the
// offsets with k * span <= d * count < (k + 1) * span; the offset span itself (x_max) falls in
// the last bucket. The X range of the bucket found last is kept, so that a run of points in
// one bucket (input in X order, or pyramid input role by role) skips the 128-bit division.
class BucketLocator {
 public:
  BucketLocator(int64_t x_min, int64_t x_max, uint64_t span, uint64_t count)
      : x_min_(x_min), x_max_(x_max), span_(span), count_(count) {}

  bool in_current(int64_t x) const { return x >= current_lo_ && x <= current_hi_; }

  uint64_t locate(int64_t x) {
    if (span_ == 0) {  // a single instant: one bucket
      current_lo_ = current_hi_ = x_min_;
      return 0;
    }
    const uint64_t d = offset(x);
    const uint64_t k =
        std::min<uint64_t>(static_cast<uint64_t>(u128{d} * count_ / span_), count_ - 1);
    current_lo_ = at_offset(first_offset(k));
    current_hi_ = k == count_ - 1 ? x_max_ : at_offset(first_offset(k + 1) - 1);
    return k;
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
  int64_t current_lo_ = std::numeric_limits<int64_t>::max();  // empty until the first locate
  int64_t current_hi_ = std::numeric_limits<int64_t>::min();
};

// Every comparison with NaN is false, so a NaN newcomer takes the minimum and maximum, and
// the point after a stored NaN displaces it. Of equal values the smaller row stays.
inline void add_point(Bucket& bucket, const SeriesPoint& p) {
  if (!bucket.filled) {
    bucket = Bucket{p, p, p, p, true};
    return;
  }
  if (p.x_ms < bucket.first.x_ms) bucket.first = p;
  if (p.x_ms >= bucket.last.x_ms) bucket.last = p;
  const SeriesPoint& lo = bucket.min;
  if (!(p.value > lo.value || (p.value == lo.value && lo.row < p.row))) bucket.min = p;
  const SeriesPoint& hi = bucket.max;
  if (!(p.value < hi.value || (p.value == hi.value && hi.row < p.row))) bucket.max = p;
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
  std::array<SeriesPoint, 4> points = {bucket.first, bucket.last, bucket.min, bucket.max};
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

}  // namespace

std::vector<SeriesPoint> m4_reduce(std::span<const SeriesPoint> points, int64_t x_min,
                                   int64_t x_max, uint64_t bucket_count) {
  if (bucket_count == 0) panic("assertion failed: bucket_count > 0");
  if (x_max < x_min) return {};
  const auto span = static_cast<uint64_t>(static_cast<__int128>(x_max) - x_min);
  const uint64_t count = span == 0 ? 1 : bucket_count;

  std::vector<Bucket> buckets(count);
  BucketLocator locator(x_min, x_max, span, count);
  Bucket* bucket = nullptr;
  for (const SeriesPoint& p : points) {
    if (!locator.in_current(p.x_ms)) [[unlikely]] {
      if (p.x_ms < x_min || p.x_ms > x_max) continue;
      bucket = &buckets[locator.locate(p.x_ms)];
    }
    add_point(*bucket, p);
  }

  std::vector<SeriesPoint> out;
  out.reserve(4 * count);
  for (const Bucket& b : buckets) {
    if (b.filled) append_bucket(b, out);
  }
  return out;
}

std::vector<std::pair<double, double>> to_plot_points(std::span<const SeriesPoint> points) {
  std::vector<std::pair<double, double>> plotted;
  plotted.reserve(points.size());
  for (const SeriesPoint& p : points) plotted.emplace_back(static_cast<double>(p.x_ms), p.value);
  return plotted;
}

}  // namespace morrowtide
