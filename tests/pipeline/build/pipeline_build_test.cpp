/*
 * Checks that series_id pads a position with zeros to four digits and lets longer numbers grow
 * instead of cutting them.
 */
#include "pipeline/build/pipeline_build.h"

#include <gtest/gtest.h>

namespace morrowtide {
namespace {

TEST(PipelineBuild, SeriesIdsHaveAtLeastFourDigits) {
  const std::pair<size_t, const char*> cases[] = {
      {0, "s0000"}, {1, "s0001"}, {9999, "s9999"}, {10000, "s10000"}, {123456, "s123456"}};
  for (const auto& [position, id] : cases) EXPECT_EQ(series_id(position), id);
}

}  // namespace
}  // namespace morrowtide
