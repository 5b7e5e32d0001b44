#include "platform/saturating.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace morrowtide {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using testing::kNaN;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

TEST(SaturatingCast, ToUnsigned64) {
  struct Case {
    double value;
    uint64_t expected;
  };
  const Case cases[] = {
      {kNaN, 0},
      {-kInf, 0},
      {-1.0, 0},
      {-0.9, 0},
      {0.0, 0},
      {1240.9, 1240},
      {std::ldexp(1.0, 64) - 2048.0, kU64Max - 2047},  // largest double below 2^64
      {std::ldexp(1.0, 64), kU64Max},
      {1e300, kU64Max},
      {kInf, kU64Max},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_cast<uint64_t>(c.value), c.expected) << c.value;
  }
}

TEST(SaturatingCast, ToSigned64) {
  struct Case {
    double value;
    int64_t expected;
  };
  const Case cases[] = {
      {kNaN, 0},
      {-kInf, kI64Min},
      {-1e300, kI64Min},
      {-std::ldexp(1.0, 63), kI64Min},
      {-std::ldexp(1.0, 63) + 1024.0, kI64Min + 1024},
      {-2.7, -2},
      {2.7, 2},
      {std::ldexp(1.0, 63) - 1024.0, kI64Max - 1023},  // largest double below 2^63
      {std::ldexp(1.0, 63), kI64Max},
      {kInf, kI64Max},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_cast<int64_t>(c.value), c.expected) << c.value;
  }
}

TEST(SaturatingCast, ToNarrowTypes) {
  EXPECT_EQ(saturating_cast<uint8_t>(255.9), 255);
  EXPECT_EQ(saturating_cast<uint8_t>(256.0), 255);
  EXPECT_EQ(saturating_cast<int32_t>(-3e9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturating_cast<int32_t>(2147483646.5), 2147483646);
}

}  // namespace
}  // namespace morrowtide
