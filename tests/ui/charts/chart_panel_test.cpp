/*
 * Draws two chart panels in a headless ImGui, feeds them mouse and key events, and checks three
 * outputs: the plot frames they return, the exchange they write, and the vertices of a given
 * colour in the draw data. A test queues input, then calls frame(), which empties the report,
 * draws both charts, renders, and applies reported colour changes. A report therefore lasts one
 * frame, while drag state in the exchange, stored Y bounds and colours carry over to the next.
 * Tests call settle() first to get the positions their pointer moves are computed from.
 */
#include "ui/charts/chart_panel_ui.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/saturating.h"
#include "ui/charts/chart_rules.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

// Vertices are looked up by their exact packed colour, so these must match what the panel draws
// with. The two ambers differ only in alpha, 255 for the box outline and 42 for the range band,
// which keeps them apart in a search.
constexpr ImU32 kAmber = IM_COL32(245, 158, 11, 255);
constexpr ImU32 kAmberFill = IM_COL32(245, 158, 11, 42);
constexpr ImU32 kEmerald = IM_COL32(16, 185, 129, 255);
constexpr ImU32 kRose = IM_COL32(244, 63, 94, 255);

// Gives 101 points with x from 0 to 1000, the fixture's whole view range. The sine's angle runs
// from 0 to 5, past its peak near 1.57 and its trough near 4.71, so y covers almost all of -1 to
// 1.
M4Series wave_series(std::string id, std::string name) {
  M4Series series{std::move(id), std::move(name), {}};
  for (int i = 0; i <= 100; ++i) series.points.emplace_back(i * 10.0, std::sin(i * 0.05));
  return series;
}

ImVec2 at(const ImRect& area, float fx, float fy) {
  return ImVec2(area.Min.x + area.GetWidth() * fx, area.Min.y + area.GetHeight() * fy);
}

// Whether a vertical line of this colour runs down the plot area near screen x.
bool vertical_line_at(const ImDrawData* data, ImU32 colour, const ImRect& area, double x) {
  // The two ends are looked for separately, as a line has vertices only near its ends. A mark that
  // touches just one edge of the area does not count.
  bool top = false;
  bool bottom = false;
  for (const ImVec2& v : testing::vertices_with_colour(data, colour)) {
    if (std::fabs(v.x - x) > 2.5) continue;
    top = top || std::fabs(v.y - area.Min.y) < 2.0;
    bottom = bottom || std::fabs(v.y - area.Max.y) < 2.0;
  }
  return top && bottom;
}

// Two charts one below the other, drawn as the grid draws them, with the frame's exchange
// kept across frames as the central panel keeps it and colour changes applied to the charts'
// colours as the central panel applies them to the columns.
class ChartPanels : public ::testing::Test {
 protected:
  ChartPanels() { gui_.use_gui_fonts(fonts_); }

  std::vector<PlotFrame> frame() {
    exchange_.report = {};
    gui_.new_frame();
    testing::ImGuiHeadless::begin_display_window("charts");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
    std::vector<PlotFrame> frames;
    for (size_t i = 0; i < series_.size(); ++i) {
      frames.push_back(chart_panel_ui(series_[i], i + 1, colours_[i], i, view_, exchange_));
    }
    ImGui::PopStyleVar();
    ImGui::End();
    data_ = gui_.render();
    for (const auto& [id, colour] : exchange_.report.colour_changes) {
      for (size_t i = 0; i < series_.size(); ++i) {
        if (series_[i].id == id) colours_[i] = colour;
      }
    }
    return frames;
  }

  // Two frames, as a new window shows from its second frame.
  std::vector<PlotFrame> settle() {
    frame();
    return frame();
  }

  // Draws no frame, unlike press and release, so a frame must follow before the move has an
  // effect.
  void move(ImVec2 to) { gui_.mouse_move(to); }
  std::vector<PlotFrame> press(int button) {
    gui_.mouse_button(button, true);
    return frame();
  }
  std::vector<PlotFrame> release(int button) {
    gui_.mouse_button(button, false);
    return frame();
  }
  // The frame between moving and pressing lets ImGui see the pointer hover first. Afterwards the
  // report and data_ are those of the release frame; what the press frame reported is already
  // gone, so a test that needs it calls press itself.
  void click(ImVec2 where, int button = ImGuiMouseButton_Left) {
    move(where);
    frame();
    press(button);
    release(button);
  }

  // The centre of the colour swatch in the header above a plot.
  static ImVec2 swatch_of(const PlotFrame& plot) {
    return ImVec2(plot.frame.Min.x + 12.0f, plot.frame.Min.y - 4.0f - 13.0f);
  }

  GuiFonts fonts_;
  testing::ImGuiHeadless gui_{ImVec2(1000, 900)};
  ImDrawData* data_ = nullptr;
  std::vector<M4Series> series_{wave_series("s0000", "value"), wave_series("s0001", "count")};
  std::vector<Rgba> colours_{palette::kDefaultSeries, palette::kDefaultSeries};
  // Keyed by series id. view_ points at this map, so a test that edits it changes the next frame;
  // a series without an entry gets its Y range from its points.
  std::map<std::string, std::pair<double, double>> y_bounds_;
  ChartFrameView view_{.viewport_change_counter = 1,
                       .cell_width_points = 800,
                       .vertical_layout = false,
                       .view_range = {0, 1000},
                       .y_bounds = &y_bounds_,
                       .chart_tool = ChartTool::ZoomXY,
                       .selected_row_x_ms = std::nullopt};
  ChartFrameExchange exchange_;
};

TEST_F(ChartPanels, PlotsStartFromTheViewRangeAndTheStoredYBounds) {
  y_bounds_["s0001"] = {-5.0, 5.0};
  const std::vector<PlotFrame> frames = settle();
  // The first chart has no stored bounds, so its range is that of its points with 8 % of the span
  // added at both ends: about -1 to 1 gives a margin of 0.16 and an axis of about -1.16 to 1.16.
  double low = INFINITY;
  double high = -INFINITY;
  for (const auto& [x, y] : series_[0].points) {
    low = std::min(low, y);
    high = std::max(high, y);
  }
  const double margin = (high - low) * 0.08;
  EXPECT_EQ(frames[0].transform.x, (AxisRange{0, 1000}));
  EXPECT_NEAR(frames[0].transform.y.min, low - margin, 1e-9);
  EXPECT_NEAR(frames[0].transform.y.max, high + margin, 1e-9);
  EXPECT_EQ(frames[1].transform.y, (AxisRange{-5, 5}));
  EXPECT_EQ(frames[1].frame.GetWidth(), 800);
  EXPECT_EQ(frames[1].frame.GetHeight(), 220);
  EXPECT_GE(frames[1].transform.area.Min.x - frames[1].frame.Min.x, 56);
  // The lines in the chart colour run across the plot areas.
  const ImRect line = testing::vertices_bounds(data_, palette::kDefaultSeries);
  EXPECT_GT(line.GetWidth(), frames[0].transform.area.GetWidth() * 0.9f);
}

struct BoxCase {
  const char* name;
  ChartTool tool;
  ImVec2 from;  // fractions of the plot area
  ImVec2 to;
  bool result;
};

// The cases can share one fixture because the reported zooms are never applied: view_ keeps its
// range, so settle() brings back the same axes for the next tool.
TEST_F(ChartPanels, ABoxDragReportsTheRangesOfItsToolInTheChartThatStartedIt) {
  const BoxCase cases[] = {
      {"both axes", ChartTool::ZoomXY, {0.2f, 0.3f}, {0.6f, 0.7f}, true},
      {"X only: full height", ChartTool::ZoomX, {0.6f, 0.3f}, {0.2f, 0.4f}, true},
      {"Y only: full width", ChartTool::ZoomY, {0.2f, 0.7f}, {0.3f, 0.3f}, true},
      {"released outside: clamped", ChartTool::ZoomXY, {0.5f, 0.5f}, {1.2f, 1.3f}, true},
      {"too narrow for X", ChartTool::ZoomX, {0.5f, 0.2f}, {0.5f, 0.9f}, false},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    view_.chart_tool = c.tool;
    const std::vector<PlotFrame> frames = settle();
    const PlotTransform t = frames[1].transform;
    // ImGui keeps the pointer on whole pixels.
    const ImVec2 from = ImFloor(at(t.area, c.from.x, c.from.y));
    const ImVec2 to = ImFloor(at(t.area, c.to.x, c.to.y));
    move(from);
    frame();
    press(ImGuiMouseButton_Left);
    move(ImVec2(to.x + 3.0f, to.y));  // a first step, then over the last chart and back
    frame();
    // Over the first chart the drag must still belong to the second, which is why the id is
    // checked below before the release clears the drag.
    move(at(frames[0].transform.area, 0.5f, 0.5f));
    frame();
    move(to);
    frame();
    const std::optional<RectF> box =
        clamp_box_selection({{t.area.Min.x, t.area.Min.y}, {t.area.Max.x, t.area.Max.y}},
                            {from.x, from.y}, {to.x, to.y}, c.tool);
    ASSERT_TRUE(box);
    const ImRect outline = testing::vertices_bounds(data_, kAmber);
    if (c.result) {
      EXPECT_NEAR(outline.Min.x, box->min.x, 1.0f);
      EXPECT_NEAR(outline.Max.x, box->max.x, 1.0f);
      EXPECT_NEAR(outline.Min.y, box->min.y, 1.0f);
      EXPECT_NEAR(outline.Max.y, box->max.y, 1.0f);
    }
    EXPECT_EQ(exchange_.box_zoom_drag->series_id, "s0001");
    release(ImGuiMouseButton_Left);
    EXPECT_FALSE(exchange_.box_zoom_drag);
    const std::optional<BoxZoomResult>& zoom = exchange_.report.box_zoom;
    ASSERT_EQ(zoom.has_value(), c.result);
    if (!c.result) continue;
    EXPECT_EQ(zoom->series_id, "s0001");
    EXPECT_EQ(zoom->apply_x, c.tool != ChartTool::ZoomY);
    EXPECT_EQ(zoom->apply_y, c.tool != ChartTool::ZoomX);
    EXPECT_NEAR(zoom->x_range.first, t.x_at(box->min.x), 1e-6);
    EXPECT_NEAR(zoom->x_range.second, t.x_at(box->max.x), 1e-6);
    // Screen y grows downwards and values upwards, so the lower edge of the box, max.y, gives the
    // smaller value.
    EXPECT_NEAR(zoom->y_range.first, t.y_at(box->max.y), 1e-6);
    EXPECT_NEAR(zoom->y_range.second, t.y_at(box->min.y), 1e-6);
  }
}

// Y box zooms one after another, each stored as the central panel stores it, go on until
// the axis stops narrowing; every frame ends and the line is still drawn.
TEST_F(ChartPanels, RepeatedYZoomsStopNarrowingAndKeepDrawing) {
  // Values now swing between about 15 and 25, and near 20 neighbouring doubles lie about 3.6e-15
  // apart. If a zoom kept a third of the axis, 33 of them would shrink the starting span of about
  // 11.6 to 2e-15, less than one such step, so 70 go well past the limit.
  for (size_t i = 0; i < series_[0].points.size(); ++i) {
    series_[0].points[i].second = 20 + 5 * std::sin(static_cast<double>(i) * 0.3);
  }
  view_.chart_tool = ChartTool::ZoomY;
  settle();
  for (int zoom = 0; zoom < 70; ++zoom) {
    SCOPED_TRACE(zoom);
    const ImRect area = frame()[0].transform.area;
    const ImVec2 from = ImFloor(at(area, 0.5f, 0.3f));
    move(from);
    frame();
    press(ImGuiMouseButton_Left);
    move(ImVec2(from.x, from.y + 60.0f));
    frame();
    release(ImGuiMouseButton_Left);
    ASSERT_TRUE(exchange_.report.box_zoom);
    // The panel only reports a zoom; unless the range is stored here, the next round would start
    // from the same axis and never narrow.
    y_bounds_.insert_or_assign(exchange_.report.box_zoom->series_id,
                               exchange_.report.box_zoom->y_range);
  }
  // The last zooms found the axis as narrow as it goes.
  const auto [low, high] = y_bounds_.at("s0000");
  double doubles = 0;
  for (double v = low; v < high && doubles < 1000; v = std::nextafter(v, high)) ++doubles;
  EXPECT_GE(doubles, kMinAxisSpanUlps);
  EXPECT_LE(doubles, 2 * kMinAxisSpanUlps);
  view_.chart_tool = ChartTool::Pan;
  const std::vector<PlotFrame> frames = settle();
  EXPECT_EQ(frames[0].transform.y, (AxisRange{low, high}));
}

TEST_F(ChartPanels, APanMovesEveryChartAndTheFirstReportsItsRange) {
  view_.chart_tool = ChartTool::Pan;
  const std::vector<PlotFrame> settled = settle();
  const ImVec2 start = at(settled[1].transform.area, 0.5f, 0.5f);
  // Milliseconds per pixel. Were the area 500 wide, this would be 2, and dragging 100 pixels to
  // the left would move x.min from 0 to 200.
  const double per_pixel = 1000.0 / settled[1].transform.area.GetWidth();
  move(start);
  frame();
  press(ImGuiMouseButton_Left);
  move(ImVec2(start.x - 100.0f, start.y + 40.0f));
  // One frame must move both charts, including the first, which is drawn before the chart under
  // the pointer.
  const std::vector<PlotFrame> moved = frame();
  for (const PlotFrame& plot : moved) {
    EXPECT_NEAR(plot.transform.x.min, 100.0 * per_pixel, 1e-6);
    EXPECT_EQ(plot.transform.y, settled[0].transform.y);  // Y never pans
  }
  const ChartFrameReport::PlotRange range = *exchange_.report.plot_range;
  EXPECT_EQ(range.start_ms, saturating_round<int64_t>(moved[0].transform.x.min));
  EXPECT_EQ(range.end_ms, saturating_round<int64_t>(moved[0].transform.x.max));
  EXPECT_EQ(range.plot_width_points, moved[0].transform.area.GetWidth());
  release(ImGuiMouseButton_Left);
  EXPECT_FALSE(exchange_.report.box_zoom);
  EXPECT_FALSE(exchange_.box_zoom_drag);
}

TEST_F(ChartPanels, ADataViewDragSelectsItsRangeSmallerEndFirst) {
  view_.chart_tool = ChartTool::DataRange;
  const std::vector<PlotFrame> settled = settle();
  const PlotTransform t = settled[0].transform;
  // Dragged leftwards, so the release lies at the smaller x and the reported pair has to be
  // swapped.
  const ImVec2 from = ImFloor(at(t.area, 0.7f, 0.5f));
  const ImVec2 to = ImFloor(at(t.area, 0.3f, 0.2f));
  move(from);
  frame();
  press(ImGuiMouseButton_Left);
  const int64_t anchor = saturating_round<int64_t>(t.x_at(from.x));
  EXPECT_EQ(exchange_.range_drag_start_ms, anchor);
  move(to);
  frame();
  const ImRect band = testing::vertices_bounds(data_, kAmberFill);
  EXPECT_NEAR(band.Min.x, to.x, 1.0f);
  EXPECT_NEAR(band.Max.x, from.x, 1.0f);
  EXPECT_NEAR(band.Min.y, t.area.Min.y, 1.0f);
  EXPECT_NEAR(band.Max.y, t.area.Max.y, 1.0f);
  release(ImGuiMouseButton_Left);
  EXPECT_EQ(exchange_.report.data_view_selection,
            (std::pair{saturating_round<int64_t>(t.x_at(to.x)), anchor}));
  EXPECT_FALSE(exchange_.range_drag_start_ms);

  click(from);  // no horizontal movement: no range
  EXPECT_FALSE(exchange_.report.data_view_selection);
  EXPECT_FALSE(exchange_.range_drag_start_ms);
}

TEST_F(ChartPanels, TheCursorAndTheSelectedRowCrossEveryChart) {
  view_.selected_row_x_ms = 500;
  const std::vector<PlotFrame> settled = settle();
  const ImVec2 pointer = at(settled[1].transform.area, 0.25f, 0.5f);
  move(pointer);
  const std::vector<PlotFrame> frames = frame();
  // The pointer's pixel becomes an x value in the second chart and then a pixel in either chart,
  // so both must mark the same value. Whole-pixel rounding of the pointer stays within the 2.5
  // that vertical_line_at allows.
  const double cursor = frames[1].transform.x_at(pointer.x);
  for (const PlotFrame& plot : frames) {
    EXPECT_TRUE(
        vertical_line_at(data_, kEmerald, plot.transform.area, plot.transform.screen_x(cursor)));
    EXPECT_TRUE(
        vertical_line_at(data_, kRose, plot.transform.area, plot.transform.screen_x(500.0)));
  }
  view_.selected_row_x_ms.reset();
  frame();
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, kRose));
}

TEST_F(ChartPanels, OnlyASecondaryClickOnTheFirstChartStepsBack) {
  const std::vector<PlotFrame> settled = settle();
  for (size_t position : {0u, 1u}) {
    click(at(settled[position].transform.area, 0.5f, 0.5f), ImGuiMouseButton_Right);
    EXPECT_EQ(exchange_.report.step_back, position == 0) << position;
  }
  click(at(settled[0].transform.area, 0.5f, 0.5f), ImGuiMouseButton_Left);
  EXPECT_FALSE(exchange_.report.step_back);
}

TEST_F(ChartPanels, TheColourMenuClosesOnEscapeAndReportsOnlyANewColour) {
  // Neither chart starts with this colour, so its vertices show that the menu is open, until the
  // second chart takes the colour at the end.
  constexpr Rgba kViolet = palette::kSeriesPalette[8];
  const std::vector<PlotFrame> settled = settle();
  const ImVec2 swatch = swatch_of(settled[1]);
  click(swatch);
  frame();
  ASSERT_TRUE(testing::any_vertex_with_colour(data_, kViolet)) << "the menu is open";

  gui_.keys().on_key(GLFW_KEY_ESCAPE, GLFW_PRESS, 0);
  frame();
  frame();
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, kViolet)) << "closed";
  EXPECT_EQ(colours_[1], palette::kDefaultSeries);

  // The colour it already has, the first of the menu: no change; the menu closes on the click.
  click(swatch);
  frame();
  // Measured while the menu is open and used again after it is reopened, which relies on it
  // appearing at the same place.
  const ImVec2 violet = testing::vertices_bounds(data_, kViolet).GetCenter();
  // Swatches are 22 wide with gaps of 4, so three columns left is 78 and one row up is 26. Index 8
  // lies in row 2, column 4 because a row holds five.
  const ImVec2 first(violet.x - 3 * (22 + 4), violet.y - (22 + 4));  // row 2, column 4
  click(first);
  EXPECT_TRUE(exchange_.report.colour_changes.empty());
  frame();
  EXPECT_FALSE(testing::any_vertex_with_colour(data_, kViolet)) << "closed";

  click(swatch);
  frame();
  move(violet);
  frame();
  press(ImGuiMouseButton_Left);
  ASSERT_EQ(exchange_.report.colour_changes.size(), 1u);
  EXPECT_EQ(exchange_.report.colour_changes[0], (std::pair<std::string, Rgba>{"s0001", kViolet}));
  // The line already takes the new colour in this frame.
  const ImRect line = testing::vertices_bounds(data_, kViolet);
  // colours_ still held the old colour while this frame was drawn, so the panel itself has to
  // switch to the new one at once.
  EXPECT_GT(line.GetWidth(), settled[1].transform.area.GetWidth() * 0.9f);
  release(ImGuiMouseButton_Left);
  frame();
  EXPECT_TRUE(exchange_.report.colour_changes.empty());
  EXPECT_EQ(colours_, (std::vector<Rgba>{palette::kDefaultSeries, kViolet}));
}

}  // namespace
}  // namespace morrowtide
