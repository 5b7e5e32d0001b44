// Throughput of m4_reduce on one thread, against a plain pass that only sums the values of
// the same points, measured in the same run. Prints key=value lines; times are medians.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "data/cache/series_point.h"
#include "pipeline/m4/m4.h"
#include "platform/clock.h"
#include "stats.h"

namespace {

using morrowtide::SeriesPoint;

constexpr size_t kPoints = 10'000'000;
constexpr uint64_t kBuckets = 1240;
constexpr int kRepeats = 9;
constexpr int64_t kStepMs = 8;
constexpr size_t kBatchBuckets = 2048;  // level buckets per record batch

// A random walk sampled every kStepMs, in X order.
std::vector<SeriesPoint> sorted_points(size_t count) {
  std::mt19937_64 random(42);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<SeriesPoint> points(count);
  double value = 0.0;
  for (size_t i = 0; i < count; ++i) {
    value += step(random);
    points[i] = SeriesPoint{static_cast<int64_t>(i) * kStepMs, value, i};
  }
  return points;
}

// Pyramid points of the same size as a level query delivers them: level buckets of four
// source rows, and within every record batch all first points, then all last, minimum and
// maximum points.
std::vector<SeriesPoint> pyramid_points(const std::vector<SeriesPoint>& rows) {
  const size_t level_buckets = rows.size() / 4;
  std::vector<SeriesPoint> points;
  points.reserve(rows.size());
  auto by_value = [](const SeriesPoint& a, const SeriesPoint& b) { return a.value < b.value; };
  for (size_t batch = 0; batch < level_buckets; batch += kBatchBuckets) {
    const size_t batch_end = std::min(batch + kBatchBuckets, level_buckets);
    for (int role = 0; role < 4; ++role) {
      for (size_t b = batch; b < batch_end; ++b) {
        const auto begin = rows.begin() + static_cast<ptrdiff_t>(4 * b);
        const auto end = begin + 4;
        switch (role) {
          case 0:
            points.push_back(*begin);
            break;
          case 1:
            points.push_back(*(end - 1));
            break;
          case 2:
            points.push_back(*std::min_element(begin, end, by_value));
            break;
          default:
            points.push_back(*std::max_element(begin, end, by_value));
            break;
        }
      }
    }
  }
  return points;
}

double sum_values(std::span<const SeriesPoint> points) {
  double sum = 0.0;
  for (const SeriesPoint& p : points) sum += p.value;
  return sum;
}

volatile double sink_sum = 0.0;
volatile size_t sink_size = 0;

struct Timing {
  double m4_ms;
  double sum_ms;
  size_t output_points;
};

// Alternates the two passes so that both see the same machine noise.
Timing measure(const std::vector<SeriesPoint>& points, int64_t x_min, int64_t x_max) {
  std::vector<double> m4_ms;
  std::vector<double> sum_ms;
  size_t output_points = 0;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    auto start = morrowtide::MonotonicClock::now();
    sink_sum = sum_values(points);
    sum_ms.push_back(morrowtide::elapsed_ms(start));

    start = morrowtide::MonotonicClock::now();
    const std::vector<SeriesPoint> reduced = morrowtide::m4_reduce(points, x_min, x_max, kBuckets);
    m4_ms.push_back(morrowtide::elapsed_ms(start));
    output_points = reduced.size();
    sink_size = output_points;
  }
  return {median(m4_ms), median(sum_ms), output_points};
}

void report(const char* prefix, const Timing& t) {
  fmt::print("{}points_per_s={:.0f}\n", prefix, kPoints / (t.m4_ms / 1000.0));
  fmt::print("{}ms={:.3f}\n", prefix, t.m4_ms);
  fmt::print("{}sum_pass_ms={:.3f}\n", prefix, t.sum_ms);
  fmt::print("{}vs_sum_pass_ratio={:.3f}\n", prefix, t.m4_ms / t.sum_ms);
  fmt::print("{}output_points={}\n", prefix, t.output_points);
}

}  // namespace

int main() {
  const std::vector<SeriesPoint> sorted = sorted_points(kPoints);
  const std::vector<SeriesPoint> pyramid = pyramid_points(sorted);
  const int64_t x_min = sorted.front().x_ms;
  const int64_t x_max = sorted.back().x_ms;

  fmt::print("points={}\nbuckets={}\nrepeats={}\n", kPoints, kBuckets, kRepeats);
  // m4_vs_sum_pass_ratio: median m4_reduce time over median sum-pass time (lower is better).
  report("m4_", measure(sorted, x_min, x_max));
  report("m4_pyramid_", measure(pyramid, x_min, x_max));
  return 0;
}
