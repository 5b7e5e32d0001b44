/*
 * Checks that results which leave the target type's range stop at its nearest limit instead of
 * wrapping. Casts from double and narrowing from wider integers are compared with fixed boundary
 * values. Differences are compared for every ordered pair from one generated list, with the
 * expected results worked out a second way inside the test. The cases share no state, and the
 * random values come from a fixed seed, so each run checks the same inputs.
 */
#include "platform/saturating.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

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
  // NaN becomes 0 and fractions are cut toward zero, so -0.9 also gives 0. Just below 2^64 doubles
  // lie 2048 apart, and 2^64 - 2048 is kU64Max - 2047 because kU64Max is 2^64 - 1.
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
  // -2^63 is exactly kI64Min and still fits, while 2^63 is one above kI64Max and must clamp.
  // Negative fractions are cut, not floored: -2.7 gives -2, not -3.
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

// 64-bit values near the limits and around zero, then random ones.
std::vector<int64_t> generated_int64s() {
  std::vector<int64_t> values;
  // The halves test the edge from inside: kI64Max / 2 - kI64Min / 2 is exactly kI64Max, which must
  // not count as overflow.
  for (int64_t i = 0; i < 4; ++i) {
    values.insert(values.end(),
                  {kI64Min + i, kI64Max - i, i, -i, kI64Min / 2 + i, kI64Max / 2 - i});
  }
  std::mt19937_64 random(20'241'218);
  for (int i = 0; i < 40; ++i) values.push_back(static_cast<int64_t>(random()));
  return values;
}

// Checked against the compiler's overflow test and against unsigned (modular) arithmetic,
// which compute the same results another way.
TEST(SaturatingIntegers, DifferencesOfGeneratedPairs) {
  const std::vector<int64_t> values = generated_int64s();
  for (const int64_t a : values) {
    for (const int64_t b : values) {
      int64_t wrapped = 0;
      const bool overflows = __builtin_sub_overflow(a, b, &wrapped);
      // A difference can only overflow in the direction of its sign, so comparing the operands
      // picks the limit. Equal operands never overflow, so the kI64Min chosen for them goes
      // unused.
      const int64_t saturated = a > b ? kI64Max : kI64Min;
      EXPECT_EQ(saturating_sub(a, b), overflows ? saturated : wrapped) << a << " - " << b;

      // Taking the smaller from the larger in unsigned arithmetic holds the full distance: kI64Max
      // and kI64Min are 2^64 - 1 apart, which no int64_t can hold.
      const uint64_t distance = a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                       : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
      EXPECT_EQ(absolute_difference(a, b), distance) << a << " " << b;
      // The expected value is the exact distance rounded once; converting a and b to double first
      // could round twice. The function returns its second argument minus its first, hence the
      // swapped order.
      const double rounded = static_cast<double>(distance);
      EXPECT_EQ(difference_as_double(b, a), a >= b ? rounded : -rounded) << a << " - " << b;
    }
  }
}

TEST(SaturatingIntegers, NarrowingClampsIntoTheType) {
  // The cast must come before the multiplication, which would overflow in 64 bits. The product,
  // 2^65 - 4, lies beyond the limits of both 64-bit types.
  const __int128 wide_max = static_cast<__int128>(kI64Max) * 4;
  EXPECT_EQ(saturating_narrow<int64_t>(wide_max), kI64Max);
  EXPECT_EQ(saturating_narrow<int64_t>(-wide_max), kI64Min);
  EXPECT_EQ(saturating_narrow<int64_t>(static_cast<__int128>(kI64Min)), kI64Min);
  EXPECT_EQ(saturating_narrow<int64_t>(static_cast<__int128>(kI64Max) + 1), kI64Max);
  EXPECT_EQ(saturating_narrow<int64_t>(-5), -5);
  EXPECT_EQ(saturating_narrow<uint64_t>(-1), 0u);
  EXPECT_EQ(saturating_narrow<uint64_t>(wide_max), kU64Max);
  EXPECT_EQ(saturating_narrow<int32_t>(3'000'000'000), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturating_narrow<int32_t>(-3'000'000'000), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace morrowtide
