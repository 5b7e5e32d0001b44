/*
 * Checks the conversion between UTC calendar parts and milliseconds since 1970 in both directions.
 * One table fixes which parts are accepted and which give nullopt. The other splits instants into
 * parts and converts each successful result back, so the two functions must agree. Both tables
 * test the same outer limits, the start of year -262143 and the end of year 262142.
 */
#include "platform/utc_parts.h"

#include <gtest/gtest.h>

#include <limits>

namespace morrowtide {
namespace {

// Does no range checks, so the tables can pass impossible dates through it; omitted time fields
// mean midnight.
UtcDateTimeParts parts(int32_t year, uint32_t month, uint32_t day, uint32_t hour = 0,
                       uint32_t minute = 0, uint32_t second = 0, uint32_t millisecond = 0) {
  return UtcDateTimeParts{year, month, day, hour, minute, second, millisecond};
}

TEST(UtcParts, ConvertValidPartsAndRefuseInvalidOnes) {
  struct Case {
    UtcDateTimeParts parts;
    std::optional<int64_t> ms;
  };
  // At second 59 the milliseconds may run up to 1999 and carry over: 59 s plus 1500 ms is 60.5 s
  // after midnight. The same excess at second 58 is refused.
  const Case cases[] = {
      {parts(1970, 1, 1), 0},
      {parts(2024, 2, 29), 1'709'164'800'000},
      {parts(1969, 12, 31, 23, 59, 59, 999), -1},
      {parts(2024, 1, 1, 0, 0, 59, 1500), 1'704'067'260'500},  // 500 ms into the next minute
      {parts(2024, 1, 1, 0, 0, 59, 1999), 1'704'067'260'999},
      {parts(2024, 1, 1, 0, 0, 59, 2000), std::nullopt},
      {parts(2024, 1, 1, 0, 0, 58, 1000), std::nullopt},
      {parts(2023, 2, 29), std::nullopt},
      {parts(2023, 0, 1), std::nullopt},
      {parts(2023, 13, 1), std::nullopt},
      {parts(2023, 4, 31), std::nullopt},
      {parts(2023, 1, 0), std::nullopt},
      {parts(2023, 1, 1, 24), std::nullopt},
      {parts(2023, 1, 1, 0, 60), std::nullopt},
      {parts(2023, 1, 1, 0, 0, 60), std::nullopt},
      {parts(2023, 1, 1, 0, 0, 0, 4295), std::nullopt},
      {parts(262'142, 12, 31, 23, 59, 59, 999), 8'210'266'876'799'999},
      {parts(262'143, 1, 1), std::nullopt},
      {parts(-262'143, 1, 1), -8'334'601'228'800'000},  // counted day by day
      {parts(-262'144, 12, 31), std::nullopt},
      {parts(0, 2, 29), -62'162'121'600'000},  // year 0 is a leap year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc_parts_to_ms(c.parts), c.ms)
        << c.parts.year << "-" << c.parts.month << "-" << c.parts.day << " " << c.parts.second
        << "." << c.parts.millisecond;
  }
}

TEST(UtcParts, SplitInstantsByFloorDivisionWithinTheSupportedYears) {
  struct Case {
    int64_t ms;
    std::optional<UtcDateTimeParts> parts;
  };
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Floor division puts -1 in day -1 with 86,399,999 ms left over, which is 23:59:59.999;
  // truncation would give day 0 and a negative time.
  const Case cases[] = {
      {-1, parts(1969, 12, 31, 23, 59, 59, 999)},
      {0, parts(1970, 1, 1)},
      {1'709'164'800'123, parts(2024, 2, 29, 0, 0, 0, 123)},
      {8'210'266'876'799'999, parts(262'142, 12, 31, 23, 59, 59, 999)},
      {8'210'266'876'800'000, std::nullopt},
      {-8'334'601'228'800'000, parts(-262'143, 1, 1)},
      {-8'334'601'228'800'001, std::nullopt},
      {kMin, std::nullopt},
      {kMax, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ms_to_utc_parts(c.ms), c.parts) << c.ms;
    if (c.parts) {
      EXPECT_EQ(utc_parts_to_ms(*c.parts), c.ms);
    }
  }
}

}  // namespace
}  // namespace morrowtide
