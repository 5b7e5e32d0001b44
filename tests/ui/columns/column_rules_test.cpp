#include "ui/columns/column_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "app/desktop/desktop_fixture.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::kSource;
using testing::make_app;
using testing::series_ordinals;
using testing::TempDir;

// An application whose inspected source has these columns.
std::unique_ptr<DesktopApp> inspected(FakeHost& host, const TempDir& temp,
                                      std::vector<Field> fields) {
  auto app = make_app(host, temp);
  app->dataset_key = kSource;
  host.runtime->events.push_back(WorkerEvent{WorkerEvent::Inspected{
      kSource, {}, std::make_shared<const Schema>(Schema{std::move(fields)}), 1}});
  app->drain_worker_events();
  return app;
}

std::vector<Field> typical() {
  return {{"time", DataType::Int64, true},  {"price_usd", DataType::Float64, true},
          {"label", DataType::Utf8, true},  {"Unit Price", DataType::Int32, true},
          {"prc", DataType::Float32, true}, {"epoch", DataType::Int64, true}};
}

std::string time_axis_label(std::string_view name) {
  std::string label = "room that is reused";
  morrowtide::time_axis_label(name, label);
  return label;
}

TEST(ColumnRules, TheTimeAxisLabelCutsLongNamesByCharacters) {
  EXPECT_EQ(time_axis_label("abcdefghijklmnopqr"), "Time Axis: abcdefghijklmnopqr");
  EXPECT_EQ(time_axis_label("abcdefghijklmnopqrs"), "Time Axis: abcdefghijklmno...");
  // 19 characters of three bytes each.
  std::string wide;
  for (int i = 0; i < 19; ++i) wide += "\u65f6";
  std::string cut;
  for (int i = 0; i < 15; ++i) cut += "\u65f6";
  EXPECT_EQ(time_axis_label(wide), "Time Axis: " + cut + "...");
  EXPECT_EQ(time_axis_label(wide.substr(0, 18 * 3)), "Time Axis: " + wide.substr(0, 18 * 3));
}

std::vector<size_t> matching(const DesktopApp& app) {
  const std::span<const size_t> found = app.matching_columns();
  return {found.begin(), found.end()};
}

TEST(ColumnRules, TheFilterTrimsAndLowerCasesTheWholeOfUnicode) {
  TempDir temp;
  FakeHost host;
  auto app = inspected(host, temp, typical());
  EXPECT_EQ(column_filter_query(" \t PRICE\u3000"), "price");
  EXPECT_EQ(column_filter_query("\u0130STANBUL"), "i\u0307stanbul");  // no Turkish locale
  // The matches follow the search text from one look to the next.
  const struct {
    const char* search;
    std::vector<size_t> matching;
  } cases[] = {
      {"", {0, 1, 2, 3, 4, 5}}, {"  PRICE  ", {1, 3}},    {"zzz", {}},
      {"p", {1, 3, 4, 5}},      {"", {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    app->column_search = c.search;
    EXPECT_EQ(matching(*app), c.matching) << c.search;
  }
  // A new column list under the same search text is searched anew.
  app->column_search = "e";
  EXPECT_EQ(matching(*app), (std::vector<size_t>{0, 1, 2, 3, 5}));
  host.runtime->events.push_back(WorkerEvent{WorkerEvent::Inspected{
      kSource,
      {},
      std::make_shared<const Schema>(
          Schema{{{"\u00C9T\u00C9", DataType::Int64, true}, {"x", DataType::Float64, true}}}),
      1}});
  app->drain_worker_events();
  app->column_search = "\u00E9";
  EXPECT_EQ(matching(*app), (std::vector<size_t>{0}));
  host.dialog_answers.push_back({"/data/b.csv"});
  app->open_sources();
  EXPECT_TRUE(matching(*app).empty());
}

TEST(ColumnRules, TicksFollowTheRowsTheHeaderAndTheTimeAxis) {
  TempDir temp;
  FakeHost host;
  auto app = inspected(host, temp, typical());
  EXPECT_EQ(series_ordinals(*app),
            (std::map<std::string, uint64_t>{
                {"price_usd", 1}, {"Unit Price", 2}, {"prc", 3}, {"epoch", 4}}));
  EXPECT_TRUE(app->all_series_ticked);
  toggle_series(*app, 3);
  EXPECT_FALSE(app->all_series_ticked);
  EXPECT_FALSE(app->columns[3].plotted);
  toggle_series(*app, 0);  // the time axis: nothing
  toggle_series(*app, 2);  // text: nothing
  EXPECT_FALSE(app->checked_series.contains(0));
  EXPECT_FALSE(app->checked_series.contains(2));

  choose_time_axis(*app, 5);  // a numeric column becomes the time axis and is unticked
  EXPECT_EQ(app->time_axis_column, 5u);
  EXPECT_EQ(series_ordinals(*app),  // and the former time axis can be charted
            (std::map<std::string, uint64_t>{
                {"time", 1}, {"price_usd", 2}, {"Unit Price", 3}, {"prc", 4}}));
  EXPECT_FALSE(app->checked_series.contains(5));
  EXPECT_FALSE(app->columns[5].plotted);
  choose_time_axis(*app, 1);  // not a time-axis candidate
  EXPECT_EQ(app->time_axis_column, 5u);
  choose_time_axis(*app, 0);  // the earlier axis is not ticked again
  EXPECT_FALSE(app->checked_series.contains(5));

  set_all_series(*app, true);
  EXPECT_EQ(testing::ticked_names(*app),
            (std::set<std::string>{"price_usd", "Unit Price", "prc", "epoch"}));
  EXPECT_TRUE(app->all_series_ticked);
  choose_time_axis(*app, 5);  // "time" can be charted again, unticked
  EXPECT_FALSE(app->all_series_ticked);
  set_series(*app, 0, true);
  EXPECT_TRUE(app->all_series_ticked);
  choose_time_axis(*app, 0);
  app->checked_series.insert(2);  // a stray tick
  set_all_series(*app, false);
  EXPECT_TRUE(app->checked_series.empty());
  for (const ColumnDescriptor& column : app->columns) EXPECT_FALSE(column.plotted);
}

TEST(ColumnRules, WithoutEligibleColumnsNothingCanBeTickedOrLoaded) {
  TempDir temp;
  FakeHost host;
  auto app =
      inspected(host, temp, {{"a", DataType::Float64, true}, {"b", DataType::Boolean, true}});
  EXPECT_FALSE(load_enabled(*app));
  EXPECT_EQ(series_ordinals(*app).size(), 0u);
  EXPECT_FALSE(app->all_series_ticked);
  set_all_series(*app, true);
  EXPECT_TRUE(app->checked_series.empty());
}

TEST(ColumnRules, TheTableWidthsFillThePanelThroughTheColumnColumn) {
  struct Case {
    float available;
    std::vector<float> stored;  // empty: the defaults
    std::vector<float> shown;
  };
  const Case cases[] = {
      {404, {}, {249, 65, 90}},             // the defaults fill the panel
      {300, {}, {145, 65, 90}},             // the Column never starts below 120 ...
      {250, {}, {120, 65, 90}},             // ... so a narrow panel scrolls
      {404, {249, 55, 90}, {259, 55, 90}},  // a narrowed Type widens the Column
      {404, {249, 75, 90}, {249, 75, 90}},  // a widened Type makes the table scroll
      {404, {100, 65, 90}, {249, 65, 90}},  // a narrowed Column comes back
  };
  for (const Case& c : cases) {
    const std::array<ColumnWidthSpec, 3> specs = column_table_specs(c.available);
    std::vector<float> widths = c.stored;
    if (widths.empty()) {
      for (const ColumnWidthSpec& spec : specs) widths.push_back(spec.default_width_points);
    }
    fill_panel_width(widths, c.available);
    EXPECT_EQ(widths, c.shown) << c.available;
    EXPECT_EQ(specs[0].min_width_points, 100.0f);
    EXPECT_EQ(specs[0].max_width_points, 480.0f);
    EXPECT_EQ(specs[1].min_width_points, 50.0f);
    EXPECT_EQ(specs[1].max_width_points, 120.0f);
    EXPECT_EQ(specs[2].min_width_points, 70.0f);
    EXPECT_EQ(specs[2].max_width_points, 140.0f);
  }
}

TEST(ColumnRules, TheVisibleRowsAreThoseInSightPlusOneAndKeepTheirLengthAtTheEnd) {
  struct Case {
    float scroll;
    float view;
    size_t rows;
    size_t first;
    size_t end;
  };
  const Case cases[] = {
      {0, 260, 20'000, 0, 11},                     // ten rows in sight and one below
      {13, 260, 20'000, 0, 12},                    // half rows at both edges
      {26 * 19'990, 260, 20'000, 19'989, 20'000},  // the end keeps the length
      {26 * 19'995, 260, 20'000, 19'989, 20'000},  // scrolled past the end
      {0, 260, 3, 0, 3},                           // fewer rows than the view
      {0, 0, 5, 0, 1},
      {-50, 260, 20'000, 0, 11},  // a negative scroll counts as none
      {std::numeric_limits<float>::quiet_NaN(), 260, 100, 0, 11},
      {std::numeric_limits<float>::infinity(), 260, 100, 100, 100},
      {0, std::numeric_limits<float>::infinity(), 100, 0, 100},
      {0, 260, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RowRange range = visible_row_range(c.scroll, c.view, 26.0f, c.rows);
    EXPECT_EQ(range.first, c.first) << c.scroll << " " << c.view << " " << c.rows;
    EXPECT_EQ(range.end, c.end) << c.scroll << " " << c.view << " " << c.rows;
  }
  // Whatever the numbers, the range lies within the rows and covers the rows in sight.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> position(-1e3f, 1e9f);
  std::uniform_int_distribution<size_t> count(0, 100'000);
  for (int i = 0; i < 10'000; ++i) {
    const float scroll = position(random);
    const float view = std::abs(position(random)) / 1e5f;
    const size_t rows = count(random);
    const RowRange range = visible_row_range(scroll, view, 26.0f, rows);
    ASSERT_LE(range.first, range.end);
    ASSERT_LE(range.end, rows);
    const double top = std::max(0.0, static_cast<double>(scroll));
    const double last_in_sight = (top + view) / 26.0;
    if (last_in_sight < static_cast<double>(rows)) {
      ASSERT_LE(static_cast<double>(range.first), top / 26.0);
      ASSERT_GE(static_cast<double>(range.end), last_in_sight);
    }
  }
}

TEST(ColumnRules, AChangedTimeAxisIsPendingUntilLoaded) {
  TempDir temp;
  FakeHost host;
  auto app = inspected(host, temp, typical());
  EXPECT_FALSE(time_axis_change_pending(*app));                 // no dataset yet
  app->dataset = testing::make_manifest(0, 10, {"price_usd"});  // built with "time_ms"
  EXPECT_TRUE(time_axis_change_pending(*app));
  auto manifest = std::make_shared<CacheManifest>(*app->dataset);
  manifest->x_column_name = "time";
  app->dataset = manifest;
  EXPECT_FALSE(time_axis_change_pending(*app));
  choose_time_axis(*app, 5);
  EXPECT_TRUE(time_axis_change_pending(*app));
}

}  // namespace
}  // namespace morrowtide
