#include "ui/columns/column_rules.h"

#include <gtest/gtest.h>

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

TEST(ColumnRules, TheFilterTrimsAndLowerCasesTheWholeOfUnicode) {
  TempDir temp;
  FakeHost host;
  auto app = inspected(host, temp, typical());
  EXPECT_EQ(column_filter_query(" \t PRICE\u3000"), "price");
  EXPECT_EQ(filtered_columns(*app, column_filter_query("  PRICE  ")), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(filtered_columns(*app, ""), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(filtered_columns(*app, "zzz").empty());
  EXPECT_EQ(column_filter_query("\u0130STANBUL"), "i\u0307stanbul");  // no Turkish locale
}

TEST(ColumnRules, TicksFollowTheRowsTheHeaderAndTheTimeAxis) {
  TempDir temp;
  FakeHost host;
  auto app = inspected(host, temp, typical());
  EXPECT_EQ(series_ordinals(*app),
            (std::map<std::string, uint64_t>{
                {"price_usd", 1}, {"Unit Price", 2}, {"prc", 3}, {"epoch", 4}}));
  EXPECT_TRUE(all_series_ticked(*app));
  toggle_series(*app, 3);
  EXPECT_FALSE(all_series_ticked(*app));
  EXPECT_FALSE(app->columns[3].plotted);
  toggle_series(*app, 0);  // the time axis: nothing
  toggle_series(*app, 2);  // text: nothing
  EXPECT_FALSE(app->checked_series.contains("time"));
  EXPECT_FALSE(app->checked_series.contains("label"));

  choose_time_axis(*app, 5);  // a numeric column becomes the time axis and is unticked
  EXPECT_EQ(app->time_axis_column, 5u);
  EXPECT_EQ(series_ordinals(*app),  // and the former time axis can be charted
            (std::map<std::string, uint64_t>{
                {"time", 1}, {"price_usd", 2}, {"Unit Price", 3}, {"prc", 4}}));
  EXPECT_FALSE(app->checked_series.contains("epoch"));
  EXPECT_FALSE(app->columns[5].plotted);
  choose_time_axis(*app, 1);  // not a time-axis candidate
  EXPECT_EQ(app->time_axis_column, 5u);
  choose_time_axis(*app, 0);  // the earlier axis is not ticked again
  EXPECT_FALSE(app->checked_series.contains("epoch"));

  set_all_series(*app, true);
  EXPECT_EQ(app->checked_series,
            (std::set<std::string>{"price_usd", "Unit Price", "prc", "epoch"}));
  app->checked_series.insert("label");  // a stray name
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
  EXPECT_FALSE(all_series_ticked(*app));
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
    const std::vector<ColumnWidthSpec> specs = column_table_specs(c.available);
    std::vector<float> widths = c.stored;
    if (widths.empty()) {
      for (const ColumnWidthSpec& spec : specs) widths.push_back(spec.default_width_points);
    }
    EXPECT_EQ(fill_panel_width(widths, c.available), c.shown) << c.available;
    EXPECT_EQ(specs[0].min_width_points, 100.0f);
    EXPECT_EQ(specs[0].max_width_points, 480.0f);
    EXPECT_EQ(specs[1].min_width_points, 50.0f);
    EXPECT_EQ(specs[1].max_width_points, 120.0f);
    EXPECT_EQ(specs[2].min_width_points, 70.0f);
    EXPECT_EQ(specs[2].max_width_points, 140.0f);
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
