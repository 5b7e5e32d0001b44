/*
 * Drives a BuildProgressReporter through its two callbacks, one that says whether the build is
 * still current and one that receives the fractions sent. progress sends a stage value directly,
 * while report maps a read fraction x to 0.05 + 0.9 * x. Both return false once the build is not
 * current.
 */
#include "pipeline/build/progress.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace morrowtide {
namespace {

std::vector<uint32_t> bits(const std::vector<float>& values) {
  std::vector<uint32_t> out;
  for (const float v : values) out.push_back(std::bit_cast<uint32_t>(v));
  return out;
}

// reporter captures this, so a Recorder must stay at its address and is neither copied nor moved.
struct Recorder {
  bool current = true;
  std::vector<float> sent;
  BuildProgressReporter reporter{[this] { return current; },
                                 [this](float fraction) { sent.push_back(fraction); }};
};

// From 0.05, a read fraction of 0.005 gives 0.0545 and sends nothing, while 0.0112 gives 0.06008,
// a step above 0.01, and is sent. The closing report(1.0f) after a last batch at 1.0 adds no
// second 0.95.
TEST(ProgressReporter, SendsTheExactThirtyTwoBitSequences) {
  struct Case {
    const char* name;
    std::vector<float> read_fractions;  // after every batch; then the end of input (1.0)
    std::vector<float> expected;
  };
  const float third = 11.0f / 33.0f;
  const float two_thirds = 22.0f / 33.0f;
  const Case cases[] = {
      {"single batch", {1.0f}, {0.02f, 0.05f, 0.95f, 0.99f}},
      {"three equal slices",
       {third, two_thirds, 1.0f},
       {0.02f, 0.05f, 0.350000024f, 0.650000036f, 0.95f, 0.99f}},
      // Batches that move the fraction by less than 0.01 send nothing.
      {"small steps",
       {0.001f, 0.005f, 0.0112f, 0.5f},
       {0.02f, 0.05f, 0.0600799993f, 0.5f, 0.95f, 0.99f}},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_TRUE(r.reporter.progress(0.02f));
    EXPECT_TRUE(r.reporter.progress(0.05f));
    for (const float x : c.read_fractions) EXPECT_TRUE(r.reporter.report(x));
    EXPECT_TRUE(r.reporter.report(1.0f));
    EXPECT_TRUE(r.reporter.progress(0.99f));
    // Bit patterns are compared so that a result off by one last bit fails.
    EXPECT_EQ(bits(r.sent), bits(c.expected)) << c.name;
  }
}

TEST(ProgressReporter, StopsWithoutSendingOnceNotCurrent) {
  Recorder r;
  EXPECT_TRUE(r.reporter.progress(0.02f));
  r.current = false;
  EXPECT_FALSE(r.reporter.progress(0.05f));
  EXPECT_FALSE(r.reporter.report(0.5f));
  EXPECT_FALSE(r.reporter.progress(0.99f));
  EXPECT_EQ(r.sent, std::vector<float>{0.02f});
  EXPECT_EQ(r.reporter.last_sent(), 0.02f);
}

TEST(ProgressReporter, RepeatsOnlyTheFinalValue) {
  Recorder r;
  EXPECT_TRUE(r.reporter.progress(0.5f));
  EXPECT_TRUE(r.reporter.progress(0.5f));
  EXPECT_TRUE(r.reporter.progress(0.99f));
  EXPECT_TRUE(r.reporter.progress(0.99f));
  EXPECT_EQ(r.sent, (std::vector<float>{0.5f, 0.99f, 0.99f}));
}

}  // namespace
}  // namespace morrowtide
