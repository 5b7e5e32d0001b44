// The Data View panel and table drawn in a window-less ImGui context over the application
// object, with a fake runtime standing in for the page source.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/desktop_fixture.h"
#include "ui/draw_state.h"
#include "ui/imgui_headless.h"
#include "ui/table/data_view_panel_ui.h"
#include "ui/table/data_view_table_ui.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::ImGuiHeadless;
using testing::kSource;
using testing::make_app;
using testing::make_ready;
using testing::TempDir;
using testing::vertices_bounds;

const ImVec2 kDisplay(1400, 900);
constexpr int64_t kRangeEnd = 1'000'000'000'000;
constexpr uint64_t kHundredMillion = 100'000'000;
constexpr float kPanelTop = 900 - 280;  // the default height over the whole display
constexpr ImU32 kHeaderFill = IM_COL32(241, 245, 249, 255);
constexpr ImU32 kSelectedFill = IM_COL32(224, 242, 254, 255);

// The row number the fake page source gives the row at `offset` of the range.
int64_t row_index_of(uint64_t offset) {
  return static_cast<int64_t>(offset) * 10 + 7;
}

// The offsets of the loaded rows in a frame's text, top to bottom: each is its row number
// followed by the fake source's three values. (ImGui's log starts a new line only for text
// below the previous one, so a row scrolled half out of sight shares the header's line.)
std::vector<uint64_t> shown_rows(const std::string& text) {
  static const std::regex kRow(R"((\d+) x v c)");
  std::vector<uint64_t> rows;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRow); it != std::sregex_iterator();
       ++it) {
    rows.push_back((std::stoull((*it)[1]) - 7) / 10);
  }
  return rows;
}

size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A window of its own (an ImGui context) showing the Data View over an application object.
class DataViewWindow {
 public:
  DataViewWindow() : ui_(kDisplay), app_(make_app(host_, temp_)) {
    make_ready(*app_, host_, 0, kRangeEnd);
    app_->view_mode = ViewMode::ChartsWithDataView;
  }

  // One frame of the Data View over the whole display; the texts it drew, line by line.
  std::string frame() {
    ui_.new_frame();
    testing::TextCapture capture;
    app_->draw_and_apply(
        {.draw = [&](const DesktopApp& app, BoundInputs inputs, UserActions& actions) {
          draw_data_view_overlay(app, inputs.range, actions, state_, ImVec2(0, 0), kDisplay);
        }});
    std::string text = capture.finish();
    last_draw_ = ui_.render();
    return text;
  }

  // Answers the page requests not answered yet as the runtime would.
  void serve_pages() {
    for (; served_ < host_.runtime->pages.size(); ++served_) {
      const auto& request = host_.runtime->pages[served_];
      auto page = std::make_shared<TablePageResult>();
      page->start_ms = request.range.start_ms;
      page->end_ms = request.range.end_ms;
      page->page = request.range.page;
      page->page_size = request.range.page_size;
      page->total_rows = total_;
      const uint64_t first = request.range.page * kTablePageRows;
      for (uint64_t r = first; r < std::min(first + kTablePageRows, total_); ++r) {
        page->rows.push_back(TableRow{{"x", "v", "c"}, row_index_of(r), 0});
      }
      host_.runtime->events.push_back(
          WorkerEvent{WorkerEvent::TablePage{kSource, std::move(page), request.request_id}});
    }
    app_->drain_worker_events();
  }

  // The pages requested from the runtime since `since` requests.
  std::set<uint64_t> pages_requested_since(size_t since) const {
    std::set<uint64_t> pages;
    for (size_t i = since; i < host_.runtime->pages.size(); ++i) {
      pages.insert(host_.runtime->pages[i].range.page);
    }
    return pages;
  }

  // A range of `total` rows, drawn until its first page shows.
  void load(uint64_t total) {
    total_ = total;
    app_->set_data_view_range(0, kRangeEnd);
    serve_pages();
    frame();
    serve_pages();
    frame();
  }

  ImGuiID table_id() const {
    return ImGui::FindWindowByName("table-data-overlay")->GetIDNoKeepAlive("data-view-table");
  }
  int64_t& scroll_offset() { return app_->data_view_scroll_points; }

  std::string click(ImVec2 at) {
    ui_.mouse_move(at);
    frame();
    ui_.mouse_button(0, true);
    frame();
    ui_.mouse_button(0, false);
    return frame();
  }

  std::string drag(ImVec2 from, ImVec2 to) {
    ui_.mouse_move(from);
    frame();
    ui_.mouse_button(0, true);
    frame();
    ui_.mouse_move(to);
    frame();
    ui_.mouse_button(0, false);
    return frame();
  }

  // The header as drawn in the last frame.
  ImRect header() const { return vertices_bounds(last_draw_, kHeaderFill); }

  TempDir temp_;
  FakeHost host_;
  ImGuiHeadless ui_;
  std::unique_ptr<DesktopApp> app_;
  DrawState state_;
  uint64_t total_ = 0;
  size_t served_ = 0;
  ImDrawData* last_draw_ = nullptr;
};

class DataViewUi : public ::testing::Test, public DataViewWindow {};

TEST_F(DataViewUi, TheLastRowOfAHugeRangeCanBeReachedWithTheScrollBarAndSelected) {
  // For 100,000,005 rows ImGui's scroll bar, which maps its grab through a float, reports an
  // end almost five rows short of the last row.
  for (const uint64_t total : {kHundredMillion, kHundredMillion + 5}) {
    SCOPED_TRACE(total);
    app_->data_view_scroll_points = 0;
    app_->data_view_selected_row.reset();
    load(total);
    ASSERT_FALSE(shown_rows(frame()).empty());
    const ImRect grab = vertices_bounds(last_draw_, ImGui::GetColorU32(ImGuiCol_ScrollbarGrab));
    ASSERT_LE(grab.Min.x, grab.Max.x) << "no scroll bar";
    EXPECT_NEAR(grab.Min.y, header().Max.y, 4);  // at the top
    const size_t requests = host_.runtime->pages.size();
    drag(grab.GetCenter(), ImVec2(grab.GetCenter().x, kDisplay.y + 500));
    EXPECT_TRUE(pages_requested_since(requests).contains((total - 1) / kTablePageRows));
    serve_pages();
    const std::vector<uint64_t> rows = shown_rows(frame());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), total - 1);
    // The last row is whole on screen at the bottom of the body: click its first value.
    const float bottom = kDisplay.y - 6;
    const std::string text = click(ImVec2(header().Min.x + 88 + 20, bottom - 10));
    EXPECT_EQ(app_->data_view_selected_row, total - 1);
    frame();
    const ImRect selected = vertices_bounds(last_draw_, kSelectedFill);
    EXPECT_GE(selected.Max.y, bottom - 2);
    EXPECT_EQ(shown_rows(text).back(), total - 1);
  }
}

TEST_F(DataViewUi, RowsAtTheTopMiddleAndEndShowTheirRowsAndRequestTheirPages) {
  load(kHundredMillion);
  struct Case {
    int64_t offset;  // points
    uint64_t first;  // the first row on screen
  };
  const int64_t end = std::numeric_limits<int64_t>::max();  // clamped to the end
  const Case cases[] = {{0, 0}, {int64_t{50'000'013} * 26 + 25, 50'000'013}, {end, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    scroll_offset() = c.offset;
    const size_t requests = host_.runtime->pages.size();
    const std::string before = frame();
    // Rows whose pages have not arrived are placeholders; their pages are requested.
    EXPECT_TRUE(shown_rows(before).empty() || c.offset == 0);
    const std::set<uint64_t> requested = pages_requested_since(requests);
    serve_pages();
    const std::string after = frame();
    EXPECT_EQ(count(after, "Loading"), 0u);
    const std::vector<uint64_t> rows = shown_rows(after);
    ASSERT_GE(rows.size(), 2u);
    for (size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i], rows[i - 1] + 1);
    if (c.offset == end) {
      EXPECT_EQ(rows.back(), kHundredMillion - 1);
    } else {
      EXPECT_EQ(rows.front(), c.first);
      EXPECT_EQ(count(before, "Loading"), c.offset == 0 ? 0u : rows.size());
    }
    std::set<uint64_t> pages;
    for (const uint64_t r : rows) pages.insert(r / kTablePageRows);
    if (c.offset != 0) {
      EXPECT_EQ(requested, pages);
    }
  }
  // One notch of the wheel over the body moves three rows.
  scroll_offset() = int64_t{50'000'013} * 26;
  frame();
  ui_.mouse_move(ImVec2(header().Min.x + 40, header().Max.y + 60));
  frame();
  ui_.mouse_wheel(-1);
  frame();
  ui_.mouse_wheel(0);
  serve_pages();
  EXPECT_EQ(shown_rows(frame()).front(), 50'000'016u);
}

TEST_F(DataViewUi, ANewRangeOrSourceOpensTheTableAtItsFirstRow) {
  const auto scroll_bar_grab = [&] {
    return vertices_bounds(last_draw_, ImGui::GetColorU32(ImGuiCol_ScrollbarGrab));
  };
  for (const bool new_source : {false, true}) {
    SCOPED_TRACE(new_source);
    load(1'000'000);
    scroll_offset() = std::numeric_limits<int64_t>::max();  // scrolled to the end
    frame();
    serve_pages();
    ASSERT_EQ(shown_rows(frame()).back(), 1'000'000u - 1);
    if (new_source) make_ready(*app_, host_, 0, kRangeEnd);
    total_ = 2'000'000;
    app_->set_data_view_range(0, kRangeEnd - 1);
    serve_pages();
    frame();
    serve_pages();
    const std::vector<uint64_t> rows = shown_rows(frame());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 0u);
    EXPECT_NEAR(scroll_bar_grab().Min.y, header().Max.y, 4);  // at the top
  }
}

// The widths belong to the window: a column widened in one window keeps its width in it, and
// another window's table keeps the defaults.
TEST_F(DataViewUi, EachWindowKeepsItsOwnColumnWidths) {
  load(1000);
  DataViewWindow other;
  other.load(1000);
  const float defaults = other.header().GetWidth();
  const ImVec2 edge(header().Min.x + 88 + 160, header().Min.y + 15);  // the first data column's
  drag(edge, ImVec2(edge.x + 100, edge.y));
  EXPECT_FLOAT_EQ(header().GetWidth(), defaults + 100);
  other.frame();
  EXPECT_FLOAT_EQ(other.header().GetWidth(), defaults);
  frame();
  EXPECT_FLOAT_EQ(header().GetWidth(), defaults + 100);
}

TEST_F(DataViewUi, DraggingAColumnEdgeResizesItWithinItsLimits) {
  load(1000);
  const std::vector<ColumnWidthSpec> specs = {
      {88, 64, 150}, {160, 80, 480}, {160, 80, 480}, {160, 80, 480}};
  struct Case {
    size_t column;
    float dx;
    float width;
  };
  const Case cases[] = {{0, -500, 64},  {0, 500, 150}, {0, -30, 120}, {1, -500, 80},
                        {1, 1000, 480}, {1, 10, 480},  {1, -15, 465}};
  for (const Case& c : cases) {
    std::vector<float> widths = state_.column_widths.widths(table_id(), specs);
    const ImRect top = header();
    const std::vector<float> offsets = column_offsets(widths);
    const ImVec2 edge(top.Min.x + offsets[c.column + 1], top.Min.y + 15);
    drag(edge, ImVec2(edge.x + c.dx, edge.y + 3));
    widths = state_.column_widths.widths(table_id(), specs);
    EXPECT_FLOAT_EQ(widths[c.column], c.width) << c.column << " " << c.dx;
    EXPECT_FLOAT_EQ(header().GetWidth(), column_offsets(widths).back());
  }
  // Closing and reopening the Data View keeps the widths.
  const std::vector<float> kept = state_.column_widths.widths(table_id(), specs);
  close_data_view(*app_);
  frame();
  toggle_data_view(*app_);
  frame();
  EXPECT_EQ(state_.column_widths.widths(table_id(), specs), kept);
  EXPECT_FLOAT_EQ(header().GetWidth(), column_offsets(kept).back());
}

TEST_F(DataViewUi, CloseKeepsTheRangeAndTheGripKeepsTheHeightInItsBounds) {
  load(1000);
  ASSERT_TRUE(app_->table_pages.contains(0));
  click(ImVec2(header().Min.x + 20, header().Max.y + 13));  // row 0
  EXPECT_EQ(app_->data_view_selected_row, 0u);

  const ImVec2 grip(700, kPanelTop + 6 + 5);
  drag(grip, ImVec2(grip.x, grip.y - 500));
  EXPECT_FLOAT_EQ(app_->data_view_height_points, 630);  // 0.7 of the free height
  const ImVec2 moved(700, kDisplay.y - 630 + 6 + 5);
  drag(moved, ImVec2(moved.x, kDisplay.y + 400));
  EXPECT_FLOAT_EQ(app_->data_view_height_points, 180);
  frame();

  app_->chart_tool = ChartTool::DataRange;
  const float heading_middle = kDisplay.y - 180 + 6 + 10 + 4 + 15;
  click(ImVec2(kDisplay.x - 12 - 5, heading_middle));  // "Close"
  EXPECT_EQ(app_->view_mode, ViewMode::Charts);
  EXPECT_EQ(app_->chart_tool, ChartTool::ZoomXY);
  EXPECT_FALSE(app_->data_view_selected_row);
  ASSERT_TRUE(app_->data_view_range);
  toggle_data_view(*app_);
  const std::string text = frame();
  EXPECT_NE(text.find("Loaded 1000 rows"), std::string::npos);
  EXPECT_EQ(shown_rows(text).front(), 0u);
}

TEST_F(DataViewUi, TheBodyShowsEachStateAndCutsLongTextWithATooltip) {
  app_->data_view_range.reset();
  EXPECT_NE(frame().find("Use Data View Range on a chart or enter a range and click Load Range."),
            std::string::npos);
  app_->set_data_view_range(0, kRangeEnd);
  const std::string loading = frame();
  EXPECT_NE(loading.find("Loading rows..."), std::string::npos);
  EXPECT_NE(loading.find("Loading Data View page..."), std::string::npos);
  total_ = 0;
  serve_pages();
  const std::string empty = frame();
  EXPECT_NE(empty.find("Loaded 0 rows"), std::string::npos);
  EXPECT_NE(empty.find("No rows in the submitted range."), std::string::npos);

  load(3);
  app_->data_view_error = "page query: disk on fire";
  // A value wider than its cell is cut; hovering it shows it whole.
  const std::string long_value(80, 'w');
  auto page = std::make_shared<TablePageResult>(*app_->table_pages.at(0));
  page->rows[1].values[1] = long_value;
  page->rows[1].values.pop_back();  // fewer values than columns: the last cell stays empty
  app_->table_pages[0] = page;
  const std::string text = frame();
  EXPECT_NE(text.find("page query: disk on fire"), std::string::npos);
  EXPECT_EQ(count(text, long_value), 1u);
  const ImRect top = header();
  ui_.mouse_move(ImVec2(top.Min.x + 88 + 160 + 40, top.Max.y + 26 + 13));
  frame();
  EXPECT_EQ(count(frame(), long_value), 2u);                    // the cell and the tooltip
  ui_.mouse_move(ImVec2(top.Min.x + 20, top.Max.y + 26 + 13));  // over the row number
  frame();
  EXPECT_EQ(count(frame(), long_value), 1u);
}

TEST_F(DataViewUi, DateTimeInputsOpenTheirOwnPopupAndMillisecondInputsSubmit) {
  const float row_middle = kPanelTop + 6 + 10 + 4 + 30 + 4 + 15;
  frame();
  const float from_width = ImGui::CalcTextSize("From").x;
  const float to_width = ImGui::CalcTextSize("To").x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  // Millisecond inputs: "+1000" is a valid start; the range and the charts follow it.
  app_->range_start_text = "+1000";
  app_->range_end_text = "2000";
  const float load_x =
      12 + from_width + spacing + 150 + spacing + to_width + spacing + 150 + spacing + 45;
  click(ImVec2(load_x, row_middle));
  EXPECT_EQ(app_->data_view_range, (TimeRange{1000, 2000}));
  ASSERT_FALSE(host_.runtime->queries.empty());
  EXPECT_EQ(host_.runtime->queries.back().view.view_min_ms, 1000);
  app_->range_start_text = " 1000";
  click(ImVec2(load_x, row_middle));
  EXPECT_EQ(app_->status_text, "Load Range requires two increasing Unix millisecond values");
  EXPECT_EQ(app_->data_view_range, (TimeRange{1000, 2000}));

  // Date-time inputs: buttons with the parts as text, each with a popup of its own.
  auto manifest = std::make_shared<CacheManifest>(*app_->dataset);
  manifest->x_input_kind = XInputKind::FixedText;
  app_->dataset = manifest;
  app_->range_start_parts = UtcDateTimeParts{12000, 2, 30, 0, 0, 0, 0};
  const UtcDateTimeParts end = app_->range_end_parts;
  const std::string text = frame();
  EXPECT_EQ(count(text, date_time_button_text(end)), 1u);
  EXPECT_EQ(count(text, "12000-02-30 00:00:00.000 UTC"), 1u);  // as set elsewhere
  click(ImVec2(12 + from_width + spacing + 30, row_middle));
  const std::string open = frame();
  EXPECT_NE(open.find("UTC date and time"), std::string::npos);
  // Shown in the popup, the year is clamped at once; February 30 stays for "Load Range".
  EXPECT_EQ(app_->range_start_parts, (UtcDateTimeParts{9999, 2, 30, 0, 0, 0, 0}));
  EXPECT_EQ(app_->range_end_parts, end);
  const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  const ImVec2 done(popup->Pos.x + 20, popup->Pos.y + popup->Size.y - 12);
  click(done);
  const std::string closed = frame();
  EXPECT_EQ(closed.find("UTC date and time"), std::string::npos);
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
}

TEST_F(DataViewUi, TheSelectedRowsNumberIsASelectedLabelWhiteOnTheAccent) {
  constexpr ImU32 kAccent = IM_COL32(14, 165, 233, 255);
  constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
  load(3);
  frame();
  click(ImVec2(header().Min.x + 120, header().Max.y + 26 + 13));  // the second row
  ASSERT_EQ(app_->data_view_selected_row, 1u);
  frame();
  // The label's fill lies in the second row's "Row" cell, and its text, "17", is white on it.
  const ImRect cell(header().Min.x, header().Max.y + 26, header().Min.x + 88, header().Max.y + 52);
  ImRect label(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  for (const ImVec2& at : testing::vertices_with_colour(last_draw_, kAccent)) {
    if (cell.Contains(at)) label.Add(at);
  }
  ASSERT_LE(label.Min.x, label.Max.x) << "no selected label";
  EXPECT_GE(label.GetHeight(), 26 - 2 * 2);
  size_t white_inside = 0;
  for (const ImVec2& at : testing::vertices_with_colour(last_draw_, kWhite)) {
    if (label.Contains(at)) ++white_inside;
  }
  EXPECT_GE(white_inside, 8u) << "two glyphs of four corners each";
}

TEST_F(DataViewUi, TheDateTimePopupSpacesItsGridFourPointsAndTypesIntoAClickedField) {
  auto manifest = std::make_shared<CacheManifest>(*app_->dataset);
  manifest->x_input_kind = XInputKind::FixedText;
  app_->dataset = manifest;
  app_->range_start_parts = UtcDateTimeParts{2024, 5, 6, 7, 8, 9, 10};
  frame();
  const float row_middle = kPanelTop + 6 + 10 + 4 + 30 + 4 + 15;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  click(ImVec2(12 + ImGui::CalcTextSize("From").x + spacing + 30, row_middle));
  frame();
  const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  // The label "UTC date and time" heads the popup; the seven fields' frames, 30 points high,
  // lie in a grid of three rows 8 points apart, 4 points below it; "Done" is 4 points below
  // the grid.
  const float label_bottom = popup->Pos.y + popup->WindowPadding.y + ImGui::GetFontSize();
  const auto bounds_in_popup = [&](ImU32 colour) {
    ImRect bounds(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
    for (const ImDrawVert& vertex : popup->DrawList->VtxBuffer) {
      if (vertex.col == colour) bounds.Add(vertex.pos);
    }
    return bounds;
  };
  const ImRect fields = bounds_in_popup(ImGui::GetColorU32(ImGuiCol_FrameBg));
  const ImRect done = bounds_in_popup(ImGui::GetColorU32(ImGuiCol_Button));
  ASSERT_LE(fields.Min.y, fields.Max.y);
  ASSERT_LE(done.Min.y, done.Max.y);
  EXPECT_EQ(fields.Min.y - label_bottom, 4.0f);
  EXPECT_EQ(fields.GetHeight(), 3 * 30 + 2 * 8);
  EXPECT_EQ(done.Min.y - fields.Max.y, 4.0f);

  // One click on the minute field, in the second row's second field, starts typing.
  const float field_width = (fields.GetWidth() - 2 * 8) / 3;
  click(ImVec2(fields.Max.x - field_width * 1.5f - 8, fields.Min.y + 30 * 1.5f + 8));
  ImGui::GetIO().AddInputCharacter('4');
  ImGui::GetIO().AddInputCharacter('2');
  frame();
  EXPECT_EQ(app_->range_start_parts, (UtcDateTimeParts{2024, 5, 6, 7, 42, 9, 10}));
}

}  // namespace
}  // namespace morrowtide
