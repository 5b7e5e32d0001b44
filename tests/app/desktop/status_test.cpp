/*
 * Checks the calculations and texts behind the status bar, mostly by feeding fixed values to free
 * functions. Progress runs through three stages: eased_progress moves the shown fraction towards a
 * target, the app's ease_progress applies such a step from the host's clock while the status is
 * busy, and progress_bar_layers turns the fraction into rectangles. The remaining tests pin the
 * wording and colours made from statuses, sources, manifests and update results.
 */
#include "app/desktop/status.h"
#include "app/desktop/status_bar_ui.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::make_app;
using testing::TempDir;

TEST(StatusBar, EasingCoversAThirdOfTheWayPerFiftyMillisecondsAndNeverOvershoots) {
  float shown = 0.0f;
  // Each step covers 0.3297 of what remains, not of the whole: 0.15 * 0.3297 = 0.0495, then (0.15
  // - 0.0495) * 0.3297 = 0.0331 more gives 0.0826.
  const float expected[] = {0.0495f, 0.0826f, 0.1048f, 0.1197f, 0.1297f};
  for (float value : expected) {
    shown = eased_progress(shown, 0.15f, 0.05f);
    EXPECT_NEAR(shown, value, 5e-5f);
  }
  // A long pause moves the bar by one 50 ms step only.
  EXPECT_FLOAT_EQ(eased_progress(0.0f, 0.9f, 2.0f), eased_progress(0.0f, 0.9f, 0.05f));
  // A lower target holds the bar; one above 1 is cut to 1.
  EXPECT_EQ(eased_progress(0.4f, 0.1f, 0.05f), 0.4f);
  // About 33 seconds of frames. Aimed at an uncut 1.5, the value would pass 1.0 within the first
  // dozen frames and fail the check in the loop.
  shown = 0.0f;
  for (int frame = 0; frame < 2000; ++frame) {
    shown = eased_progress(shown, 1.5f, 1.0f / 60.0f);
    ASSERT_LE(shown, 1.0f);
  }
  // Single-precision steps stop one unit in the last place below 1.0, which a bar cannot show.
  EXPECT_GE(shown, 1.0f - 1e-6f);
}

TEST(StatusBar, TheBarEasesOnlyWhileBusyAndAsksForFramesThen) {
  TempDir temp;
  FakeHost host;
  auto app = make_app(host, temp);
  app->status = DatasetStatus::AwaitingLoad;
  app->progress_target = 0.8f;
  host.advance(std::chrono::milliseconds(50));
  app->ease_progress();
  EXPECT_EQ(app->progress_shown, 0.0f);
  EXPECT_TRUE(host.repaint_after.empty());
  app->status = DatasetStatus::Preparing;
  host.advance(std::chrono::milliseconds(50));
  app->ease_progress();
  // One 50 ms step from 0 towards 0.8, about 0.2638.
  EXPECT_NEAR(app->progress_shown, 0.8f * 0.3297f, 1e-4f);
  // Comparing the whole list also proves that the busy frame asks just once.
  EXPECT_EQ(host.repaint_after,
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(16)}));
}

TEST(StatusBar, StatusCodesHaveTheirTextsAndColours) {
  EXPECT_EQ(status_label(DatasetStatus::NoFile), "No file selected");
  EXPECT_EQ(status_label(DatasetStatus::Failed), "Processing failed");
  EXPECT_EQ(status_colour(DatasetStatus::AwaitingLoad), rgb(217, 119, 6));
  EXPECT_EQ(status_colour(DatasetStatus::Ready), rgb(5, 150, 105));
  EXPECT_TRUE(is_busy(DatasetStatus::Inspecting));
  EXPECT_FALSE(is_busy(DatasetStatus::AwaitingLoad));
  EXPECT_EQ(kDefaultSeriesColour, 0xFFA86325u);
}

TEST(StatusBar, TitlesAndSummariesNameTheSource) {
  const auto sources = [](std::vector<std::filesystem::path> paths) {
    return RegisteredSources{"id", std::move(paths)};
  };
  struct Case {
    RegisteredSources sources;
    std::string title;
  };
  // The title is the first path's file name plus the number of further files, so three paths give
  // +2. A byte that is not valid UTF-8 becomes U+FFFD, and a path without a file name is shown
  // whole.
  const Case cases[] = {
      {sources({"/some/dir/a.csv"}), "a.csv"},
      {sources({"/x/a.csv", "/x/b.csv"}), "a.csv (+1 files)"},
      {sources({"/x/a.csv", "/y/b.csv", "c.csv"}), "a.csv (+2 files)"},
      {sources({}), "Empty Dataset"},
      {sources({"/x/\xff.csv"}), "\xef\xbf\xbd.csv"},
      {sources({"/"}), "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataset_title(c.sources), c.title);

  const RegisteredSources one = sources({"/d/a.csv"});
  CacheManifest manifest;
  manifest.row_count = 1000;
  // 1024 * 1024 bytes read as 1.0 MB, so the summary counts in binary units.
  manifest.build_metrics.source_bytes = 1'048'576;
  EXPECT_EQ(status_summary(one, 5, &manifest),
            "a.csv  \u00b7  1000 rows  \u00b7  5 columns  \u00b7  1.0 MB");
  // Rows and size come from the manifest and drop out without one; a column count of 0 drops out
  // too.
  EXPECT_EQ(status_summary(one, 5, nullptr), "a.csv  \u00b7  5 columns");
  EXPECT_EQ(status_summary(one, 0, nullptr), "a.csv");
}

TEST(StatusBar, TheUpdateNoticeShowsAnAvailableVersionOrAFailure) {
  // No result yet and an up-to-date result both give no line at all.
  EXPECT_FALSE(update_notice_line(std::nullopt));
  EXPECT_FALSE(update_notice_line(UpdateCheckResult{UpdateCheckResult::UpToDate{}}));
  UpdateInfo info;
  info.version = SemVer::parse("2.1.0").value();
  info.download_url = "https://example.test/get";
  const auto available = update_notice_line(UpdateCheckResult{UpdateCheckResult::Available{info}});
  ASSERT_TRUE(available);
  EXPECT_EQ(available->text, "Morrowtide 2.1.0 available \u2014 open download page");
  EXPECT_EQ(available->link, "https://example.test/get");
  const auto failed = update_notice_line(UpdateCheckResult{UpdateCheckResult::Failed{"a: b"}});
  EXPECT_EQ(failed->text, "Update check unavailable: a: b");
  // A failure has nothing to open, so the line is plain text.
  EXPECT_FALSE(failed->link);
}

TEST(StatusBar, TheProgressBarsLayersFollowTheShownFraction) {
  struct Case {
    float shown;
    float unit;
    // The right end is 14 + 400 * shown, so 0.25 gives 114. Negative and NaN fractions count as 0,
    // which leaves a fill of no width and no glow. The unit scales only the heights: 0.5 at unit 2
    // still ends at 214.
    float fill_right;
    bool glow;
  };
  // Content from x 14 to 414 at y 100.
  const Case cases[] = {
      {0.25f, 1.0f, 114.0f, true}, {0.0f, 1.0f, 14.0f, false},
      {1.5f, 1.0f, 414.0f, true},  // clamped to the whole width
      {-0.5f, 1.0f, 14.0f, false}, {std::nanf(""), 1.0f, 14.0f, false},
      {0.5f, 2.0f, 214.0f, true},
  };
  for (const Case& c : cases) {
    const ProgressBarLayers bar = progress_bar_layers(14.0f, 100.0f, 414.0f, c.shown, c.unit);
    const float track_bottom = 100.0f + 3.0f * c.unit;
    EXPECT_EQ(bar.track, (BarRect{14.0f, 100.0f, 414.0f, track_bottom})) << c.shown;
    EXPECT_EQ(bar.fill, (BarRect{14.0f, 100.0f, c.fill_right, track_bottom})) << c.shown;
    // This must be an ASSERT, because the glow is dereferenced below.
    ASSERT_EQ(bar.glow.has_value(), c.glow) << c.shown;
    if (c.glow) {
      EXPECT_EQ(*bar.glow,
                (BarRect{14.0f, track_bottom, c.fill_right, track_bottom + 6.0f * c.unit}))
          << c.shown;
    }
  }
}

}  // namespace
}  // namespace morrowtide
