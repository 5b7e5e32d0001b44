#pragma once

#include <cstdint>

namespace morrowtide {

// One point of a series as the cache stores it and as queries return it.
struct SeriesPoint {
  int64_t x_ms = 0;  // Unix milliseconds, UTC
  double value = 0.0;
  uint64_t row = 0;  // row index in the source, over all slices
};

}  // namespace morrowtide
