#include "ui/columns/column_panel_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_fixture.h"
#include "gui/look.h"
#include "ui/columns/column_rules.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::TempDir;
using testing::ticked_names;
using testing::vertices_bounds;

const ImVec2 kDisplay(420, 700);
constexpr float kRowHeight = 26.0f;
constexpr float kChartsWidth = 90.0f;  // the Charts column's default width

constexpr ImU32 kButtonBorder = IM_COL32(203, 213, 225, 255);
constexpr ImU32 kHoverFill = IM_COL32(241, 245, 249, 255);
constexpr ImU32 kCardFill = IM_COL32(254, 242, 242, 255);
constexpr ImU32 kWarningFill = IM_COL32(254, 243, 199, 255);
constexpr ImU32 kSecondaryText = IM_COL32(100, 116, 139, 255);
constexpr ImU32 kHeaderFill = IM_COL32(241, 245, 249, 255);
constexpr ImU32 kLoadFill = IM_COL32(14, 165, 233, 255);
constexpr ImU32 kGripHighlight = IM_COL32(25, 124, 114, 255);

bool empty(const ImRect& rect) {
  return rect.Min.x > rect.Max.x;
}

std::vector<Field> three_columns() {
  return {{"time_ms", DataType::Int64, true},
          {"value", DataType::Float64, true},
          {"count", DataType::Int64, true}};
}

// The column panel alone in a window as wide as the layout's panel, one frame at a time.
class ColumnPanel : public ::testing::Test {
 protected:
  ColumnPanel() { ImGui::GetStyle() = light_style_points(); }

  ImDrawData* frame() {
    gui_.new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kDisplay);
    ImGui::Begin(
        "columns-panel", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    app_->draw_and_apply(
        {.draw = [&](const DesktopApp& app, BoundInputs inputs, UserActions& actions) {
          draw_columns_panel(app, inputs.column_search, actions, state_);
        }});
    ImGui::End();
    return data_ = gui_.render();
  }

  // Hover, press and release in frames of their own, as a hand does.
  void click(ImVec2 at) {
    gui_.mouse_move(at);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    frame();
  }

  void drag(ImVec2 from, float dx) {
    gui_.mouse_move(from);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    frame();
    gui_.mouse_move(ImVec2(from.x + dx, from.y));
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    frame();
  }

  void drag_vertically(ImVec2 from, float dy) {
    gui_.mouse_move(from);
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, true);
    frame();
    gui_.mouse_move(ImVec2(from.x, from.y + dy));
    frame();
    gui_.mouse_button(ImGuiMouseButton_Left, false);
    frame();
  }

  // Opens "a.csv" through the dialog and applies its inspection.
  void open_and_inspect(std::vector<Field> fields) {
    host_.dialog_answers.push_back({"/data/a.csv"});
    app_->open_sources();
    host_.runtime->events.push_back(WorkerEvent{WorkerEvent::Inspected{
        *app_->dataset_key, {}, std::make_shared<const Schema>(Schema{std::move(fields)}), 1}});
    app_->drain_worker_events();
  }

  // The header, found by its fill after a frame with the pointer away from the table: the
  // widest rectangle of that fill, which widgets at rest share.
  ImRect header() {
    gui_.mouse_move(ImVec2(-100, -100));
    frame();
    return widest_fill(data_, kHeaderFill);
  }

  // The bounds of the widest triangle drawn wholly in `colour`; empty when there is none.
  static ImRect widest_fill(const ImDrawData* data, ImU32 colour) {
    ImRect widest(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
    for (const testing::DrawnCommand& drawn : testing::drawn_commands(data)) {
      const ImDrawCmd& command = *drawn.command;
      for (unsigned int i = 0; i + 2 < command.ElemCount; i += 3) {
        ImRect triangle(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
        bool filled = true;
        for (unsigned int k = 0; k < 3; ++k) {
          const ImDrawVert& vertex =
              drawn.list
                  ->VtxBuffer[command.VtxOffset + drawn.list->IdxBuffer[command.IdxOffset + i + k]];
          filled = filled && vertex.col == colour;
          triangle.Add(vertex.pos);
        }
        if (filled && (empty(widest) || triangle.GetWidth() > widest.GetWidth())) widest = triangle;
      }
    }
    return widest;
  }
  // Points in the table: the name of the row at `position` in the shown list, its tick box,
  // the header's tick box and the Type column's grip.
  static ImVec2 row_name(const ImRect& h, int position) {
    return ImVec2(h.Min.x + 60, h.Max.y + kRowHeight * position + kRowHeight / 2);
  }
  static ImVec2 row_tick_box(const ImRect& h, int position) {
    return ImVec2(h.Max.x - kChartsWidth + 8 + 10 + 8 + 5,
                  h.Max.y + kRowHeight * position + kRowHeight / 2);
  }
  static ImVec2 header_tick_box(const ImRect& h) {
    return ImVec2(h.Max.x - kChartsWidth + 8 + 5, h.GetCenter().y);
  }
  static ImVec2 type_grip(const ImRect& h) {
    return ImVec2(h.Max.x - kChartsWidth, h.GetCenter().y);
  }

  testing::ImGuiHeadless gui_{kDisplay};
  TempDir temp_;
  FakeHost host_;
  std::unique_ptr<DesktopApp> app_ = testing::make_app(host_, temp_);
  DrawState state_;
  ImDrawData* data_ = nullptr;
};

TEST_F(ColumnPanel, OpenCsvStartsTheInspectionAndTheNextFrameShowsItsOutcome) {
  frame();
  const ImRect button = vertices_bounds(data_, kButtonBorder);
  ASSERT_FALSE(empty(button));
  host_.dialog_answers.push_back({"/data/b.csv", "/data/a.csv"});
  click(button.GetCenter());
  // A rounded fill keeps its opaque vertices half a pixel inside its edge.
  EXPECT_NEAR(vertices_bounds(data_, kHoverFill).GetHeight(), 30.0f - 1.0f, 0.01f);
  ASSERT_TRUE(app_->dataset_key);
  ASSERT_EQ(host_.runtime->inspections.size(), 1u);
  EXPECT_EQ(host_.runtime->inspections[0], *app_->dataset_key);
  EXPECT_EQ(app_->status, DatasetStatus::Inspecting);
  EXPECT_TRUE(empty(vertices_bounds(data_, kCardFill)));

  // Without a runtime the inspection fails: the card stands between the button and the hint
  // in the frame after the click, which the window draws for what the click changed.
  app_->controller.runtime.reset();
  host_.dialog_answers.push_back({"/data/c.csv"});
  click(button.GetCenter());
  frame();
  EXPECT_EQ(app_->status, DatasetStatus::Failed);
  EXPECT_EQ(app_->status_text, "Failed: background runtime is not attached");
  const ImRect card = vertices_bounds(data_, kCardFill);
  ASSERT_FALSE(empty(card));
  EXPECT_GT(card.Min.y, button.Max.y);
  EXPECT_GT(vertices_bounds(data_, kSecondaryText).Max.y, card.Max.y);  // the hint below it
}

TEST_F(ColumnPanel, RowClicksToggleLikeTheTickBoxAndTheHeaderTicksEveryEligibleColumn) {
  open_and_inspect(three_columns());
  const ImRect h = header();
  ASSERT_FALSE(empty(h));
  EXPECT_FLOAT_EQ(h.GetHeight(), 30.0f);
  ASSERT_EQ(ticked_names(*app_), (std::set<std::string>{"value", "count"}));

  click(row_name(h, 1));  // the name toggles the row
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"count"}));
  EXPECT_FALSE(app_->columns[1].plotted);
  click(row_tick_box(h, 1));  // the tick box toggles it once
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"value", "count"}));
  EXPECT_TRUE(app_->columns[1].plotted);
  click(row_name(h, 0));  // the time axis: nothing
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"value", "count"}));

  click(header_tick_box(h));  // all ticked: the header box unticks every column
  EXPECT_TRUE(app_->checked_series.empty());
  for (const ColumnDescriptor& column : app_->columns) EXPECT_FALSE(column.plotted);
  click(header_tick_box(h));
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"value", "count"}));

  // A filtered list shows the matching rows from the top.
  app_->column_search = "  COUNT ";
  click(row_name(h, 0));
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"value"}));
}

TEST_F(ColumnPanel, TheComboChoosesOnlyCandidatesAndUnticksTheNewTimeAxis) {
  open_and_inspect(three_columns());
  frame();
  const ImRect load = vertices_bounds(data_, kLoadFill);
  ASSERT_FALSE(empty(load));
  EXPECT_FLOAT_EQ(load.GetWidth(), 88.0f);
  EXPECT_FLOAT_EQ(load.GetHeight(), 30.0f);
  const ImVec2 combo(load.Min.x - 100, load.GetCenter().y);

  // Entry i of the open list, one text line plus the item spacing below the previous.
  auto entry = [&](int i) {
    const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    EXPECT_TRUE(popup != nullptr && popup->Active);
    if (popup == nullptr) return ImVec2(-100, -100);
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(popup->Pos.x + 40, popup->DC.CursorStartPos.y + line * i + 5);
  };
  click(combo);
  frame();          // the list is placed in its second frame
  click(entry(1));  // "value" is no time-axis candidate: the list stays open
  EXPECT_EQ(app_->time_axis_column, 0u);
  click(entry(2));
  EXPECT_EQ(app_->time_axis_column, 2u);
  EXPECT_EQ(ticked_names(*app_), (std::set<std::string>{"value"}));
  EXPECT_FALSE(app_->columns[2].plotted);
}

struct LoadCase {
  const char* name;
  std::vector<Field> fields;
  bool builds;
};

TEST_F(ColumnPanel, LoadBuildsOnlyWithATimeAxisCandidate) {
  const LoadCase cases[] = {
      {"Int64 axis", three_columns(), true},
      {"no candidate", {{"a", DataType::Float64, true}, {"b", DataType::Float64, true}}, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.runtime->builds.clear();
    open_and_inspect(c.fields);
    frame();
    // A disabled button is painted faded, so its fill is found by the opaque one's absence.
    const ImRect load = vertices_bounds(data_, kLoadFill);
    EXPECT_EQ(empty(load), !c.builds);
    const ImRect h = header();
    click(ImVec2(h.Max.x - 44, h.Min.y - 4 - 7 - 18));  // the middle of the Load area
    EXPECT_EQ(host_.runtime->builds.size(), c.builds ? 1u : 0u);
    EXPECT_EQ(app_->status, c.builds ? DatasetStatus::Preparing : DatasetStatus::AwaitingLoad);
  }
}

TEST_F(ColumnPanel, TheTypeGripClampsItsWidthAndTheColumnColumnFillsThePanel) {
  open_and_inspect(three_columns());
  const ImRect h = header();
  const float panel = h.GetWidth();
  drag(type_grip(h), 200);  // 65 + 200 stops at 120: the table is 55 wider than the panel
  EXPECT_FLOAT_EQ(header().GetWidth(), panel + 55);
  drag(type_grip(header()), -300);  // stops at 50, and the Column column takes the 15 left
  const ImRect after = header();
  EXPECT_FLOAT_EQ(after.GetWidth(), panel);
  // The grip between Column and Type is highlighted where Column now ends.
  const float column_end = after.Min.x + panel - kChartsWidth - 50;
  EXPECT_FLOAT_EQ(column_end - after.Min.x, (panel - 155) + 15);
  gui_.mouse_move(ImVec2(column_end + 3, after.GetCenter().y));
  frame();
  const ImRect highlight = vertices_bounds(data_, kGripHighlight);
  ASSERT_FALSE(empty(highlight));
  EXPECT_FLOAT_EQ(highlight.GetCenter().x, column_end);
}

// A time column, then `count` - 1 numeric columns "c00001", "c00002", ...; `kind` is the
// type of the numeric ones, so Int64 makes every column a time-axis candidate.
std::vector<Field> wide_columns(int count, DataType kind = DataType::Float64) {
  std::vector<Field> fields{{"time_ms", DataType::Int64, true}};
  char name[16];
  for (int i = 1; i < count; ++i) {
    std::snprintf(name, sizeof name, "c%05d", i);
    fields.push_back({name, kind, true});
  }
  return fields;
}

// The scroll area of the table's rows.
ImGuiWindow* rows_window() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find("column-properties-vertical") !=
        std::string_view::npos) {
      return window;
    }
  }
  return nullptr;
}

TEST_F(ColumnPanel, AListOf20000ColumnsBuildsTheRowsInSightWhereverItIsScrolled) {
  open_and_inspect(wide_columns(20'000));
  const ImRect h = header();
  const int vertices_at_top = data_->TotalVtxCount;
  // Only the rows in sight are built, so the frame is as small as for a short list.
  EXPECT_LT(vertices_at_top, 20'000);

  // Drag the scroll bar's grab from the top almost to the bottom.
  const float bar_x = h.Max.x - ImGui::GetStyle().ScrollbarSize / 2;
  drag_vertically(ImVec2(bar_x, h.Max.y + 4), kDisplay.y - 40 - h.Max.y);
  const ImGuiWindow* rows = rows_window();
  ASSERT_NE(rows, nullptr);
  const float scroll = rows->Scroll.y;
  EXPECT_GT(scroll, 26.0f * 15'000);
  EXPECT_LT(data_->TotalVtxCount, vertices_at_top + 2'000);

  // The row under the pointer is the column that lies there in the whole list.
  const float y = h.Max.y + 5 * kRowHeight + kRowHeight / 2;
  const auto index = static_cast<size_t>((scroll + y - rows->Pos.y) / kRowHeight);
  ASSERT_LT(index, app_->columns.size());
  ASSERT_TRUE(app_->checked_series.contains(index));
  click(ImVec2(h.Min.x + 60, y));
  EXPECT_FALSE(app_->checked_series.contains(index));
  EXPECT_EQ(app_->checked_series.size(), 20'000u - 2);

  // The whole list still ends with its last column, right at the bottom of the scroll area.
  drag_vertically(ImVec2(bar_x, y), 1'000);
  const float last = rows_window()->Pos.y + rows_window()->Size.y - kRowHeight / 2;
  click(ImVec2(h.Min.x + 60, last));
  EXPECT_FALSE(ticked_names(*app_).contains("c19999"));
  EXPECT_EQ(app_->checked_series.size(), 20'000u - 3);

  // A search shows its matches from the top, however far the list was scrolled.
  app_->column_search = "c1999";
  frame();
  click(row_name(h, 3));  // c19990, c19991, c19992, c19993, ...
  EXPECT_FALSE(ticked_names(*app_).contains("c19993"));
  EXPECT_EQ(app_->checked_series.size(), 20'000u - 4);
}

TEST_F(ColumnPanel, TheTimeAxisListOf20000ColumnsOpensAtTheChosenOne) {
  open_and_inspect(wide_columns(20'000, DataType::Int64));
  choose_time_axis(*app_, 15'000);
  frame();
  const ImRect load = vertices_bounds(data_, kLoadFill);
  ASSERT_FALSE(empty(load));
  click(ImVec2(load.Min.x - 100, load.GetCenter().y));
  frame();  // the list is placed, and scrolled to its choice, in the frames after it opens
  frame();
  // The chosen entry's fill, within the list, which builds only the entries in sight.
  const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(list, nullptr);
  EXPECT_LT(list->DrawList->VtxBuffer.Size, 5'000);
  ImRect chosen(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  for (const ImVec2& v :
       testing::vertices_with_colour(data_, widget_look(WidgetState::Selected).fill)) {
    if (list->Rect().Contains(v)) chosen.Add(v);
  }
  ASSERT_FALSE(empty(chosen));
  const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  click(ImVec2(chosen.GetCenter().x, chosen.GetCenter().y + line));
  EXPECT_EQ(app_->time_axis_column, 15'001u);
}

TEST_F(ColumnPanel, TheWarningShowsOnlyWhileTheTimeAxisDiffersFromTheBuiltOne) {
  open_and_inspect(three_columns());
  choose_time_axis(*app_, 2);
  frame();
  EXPECT_TRUE(empty(vertices_bounds(data_, kWarningFill)));  // nothing built yet

  testing::make_ready(*app_, host_, 0, 100);  // built with "time_ms"
  frame();
  EXPECT_TRUE(empty(vertices_bounds(data_, kWarningFill)));
  choose_time_axis(*app_, 2);
  frame();
  EXPECT_FALSE(empty(vertices_bounds(data_, kWarningFill)));
  choose_time_axis(*app_, 0);
  frame();
  EXPECT_TRUE(empty(vertices_bounds(data_, kWarningFill)));
}

}  // namespace
}  // namespace morrowtide
