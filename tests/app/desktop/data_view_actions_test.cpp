/*
 * Checks the free functions behind the Data View's height limits and millisecond inputs, then the
 * submission of a typed range to an application with a ready dataset. The first two tests are
 * plain tables and need no application. The last writes the input fields directly and submits
 * them, first as millisecond text and then as date-time parts. The X input kind of the dataset's
 * manifest decides which of the two forms is read.
 */
#include "app/desktop/data_view_actions.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::kWideRegion;

TEST(DataViewActions, TheHeightStaysWithinItsBounds) {
  struct Case {
    float free;
    float min_height;
    float max_height;
  };
  const Case cases[] = {
      {1000, 180, 700}, {250, 180, 180}, {100, 100, 100}, {0, 0, 0}, {-20, 0, 0},
  };
  // With 250 free the bounds meet at 180, which leaves one possible height. At 100 both shrink to
  // the free space, and a negative space counts as zero.
  for (const Case& c : cases) {
    const HeightBounds bounds = data_view_height_bounds(c.free);
    EXPECT_FLOAT_EQ(bounds.min_height, c.min_height) << c.free;
    EXPECT_FLOAT_EQ(bounds.max_height, c.max_height) << c.free;
  }
  // The grip: dragging up (negative dy) makes the panel taller, within the bounds.
  const HeightBounds tall = data_view_height_bounds(1000);
  // Here 280 + 500 = 780 is cut to 700; the next drag goes far below the minimum and stops at 180.
  EXPECT_FLOAT_EQ(dragged_panel_height(280, -500, tall), 700);
  EXPECT_FLOAT_EQ(dragged_panel_height(280, 5000, tall), 180);
  EXPECT_FLOAT_EQ(dragged_panel_height(280, -20, tall), 300);
  // The bounds win over the current height: 280 + 50 = 330 is cut to the 100 that is free.
  EXPECT_FLOAT_EQ(dragged_panel_height(280, -50, data_view_height_bounds(100)), 100);
  EXPECT_FLOAT_EQ(dragged_panel_height(280, 0, data_view_height_bounds(-5)), 0);
}

TEST(DataViewActions, MillisecondInputsParseExactly) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1000", 1000},
      {"+1000", 1000},
      {"-1000", -1000},
      {"0", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {" 1000", std::nullopt},
      {"1000 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_unix_ms(text), value) << text;
}

TEST(DataViewActions, ASubmittedRangeIsValidatedInTheFormShown) {
  testing::ReadyApp ready(0, 100'000);
  auto& [temp, host, app] = ready;
  struct Case {
    const char* start;
    const char* end;
    bool valid;
  };
  const Case cases[] = {
      {"1000", "2000", true},  {"+1000", "2000", true}, {" 1000", "2000", false},
      {"1e3", "2000", false},  {"", "2000", false},     {"2000", "1000", false},
      {"1000", "1000", false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a message or range left by the case before cannot satisfy the
    // checks below.
    app->status_text = "";
    app->data_view_range.reset();
    app->range_start_text = c.start;
    app->range_end_text = c.end;
    submit_data_view_range(*app, kWideRegion);
    EXPECT_EQ(app->data_view_range.has_value(), c.valid) << c.start << " " << c.end;
    if (!c.valid) {
      EXPECT_EQ(app->status_text, "Load Range requires two increasing Unix millisecond values");
      EXPECT_EQ(app->range_start_text, c.start);  // what the user typed stays
    } else {
      EXPECT_EQ(app->viewport, (TimeRange{1000, 2000}));  // the charts moved first
    }
  }

  // The application holds its manifest as const, so the test changes a copy and swaps that in.
  auto manifest = std::make_shared<CacheManifest>(*app->dataset);
  manifest->x_input_kind = XInputKind::FixedText;
  app->dataset = manifest;
  app->range_start_parts = UtcDateTimeParts{1970, 1, 1, 0, 0, 1, 0};
  // Equal ends make an empty range, which is refused just as 1000 to 1000 was above.
  app->range_end_parts = app->range_start_parts;
  submit_data_view_range(*app, kWideRegion);
  EXPECT_EQ(app->status_text, "Load Range requires two valid increasing UTC date-time values");
  // 30 February is refused, not carried over into March.
  app->range_end_parts = UtcDateTimeParts{1970, 2, 30, 0, 0, 0, 0};
  submit_data_view_range(*app, kWideRegion);
  EXPECT_EQ(app->status_text, "Load Range requires two valid increasing UTC date-time values");
  app->range_end_parts = UtcDateTimeParts{1970, 1, 1, 0, 0, 2, 500};
  submit_data_view_range(*app, kWideRegion);
  EXPECT_EQ(app->data_view_range, (TimeRange{1000, 2500}));
}

}  // namespace
}  // namespace morrowtide
