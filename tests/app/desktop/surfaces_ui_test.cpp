// The window's frame drawn without a display: the panels, the header, the status bar and the
// About and Software Update windows, looked at in ImGui's draw lists.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/desktop/desktop_fixture.h"
#include "app/desktop/layout_ui.h"
#include "app/desktop/status_bar_ui.h"
#include "app/desktop/view_records.h"
#include "app/desktop/web_links.h"
#include "gui/draw_blend.h"
#include "gui/look.h"
#include "ui/imgui_headless.h"

namespace morrowtide {
namespace {

using testing::FakeHost;
using testing::ImGuiHeadless;
using testing::TempDir;

constexpr ImU32 kBadgeFill = rgb(224, 242, 254);

AppSettings without_update_checks() {
  AppSettings settings;
  settings.check_updates = false;
  return settings;
}

UpdateInfo update_info(bool mandatory, std::string notes, std::string url) {
  UpdateInfo info;
  info.version = SemVer::parse("2.1.0").value();
  info.download_url = std::move(url);
  info.release_notes = std::move(notes);
  info.mandatory = mandatory;
  return info;
}

std::string numbered_lines(int count, std::string_view text) {
  std::string lines;
  for (int i = 1; i <= count; ++i) lines += std::to_string(i) + " " + std::string(text) + "\n";
  return lines;
}

// The window whose name is `name`, or the child window made with that id.
ImGuiWindow* window_named(std::string_view name) {
  const std::string child = "/" + std::string(name) + "_";
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    const std::string_view full(window->Name);
    if (full == name || full.find(child) != std::string_view::npos) return window;
  }
  return nullptr;
}

ImRect window_rect(const ImGuiWindow& window) {
  return ImRect(window.Pos, ImVec2(window.Pos.x + window.Size.x, window.Pos.y + window.Size.y));
}

// Bounds of the vertices of one draw list with exactly this colour, optionally only those
// inside `area`; empty (min > max) when there are none.
ImRect vertex_bounds(const ImDrawList& list, ImU32 colour,
                     ImRect area = ImRect(-1e9f, -1e9f, 1e9f, 1e9f)) {
  ImRect bounds(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  for (const ImDrawVert& vertex : list.VtxBuffer) {
    if (vertex.col == colour && area.Contains(vertex.pos)) bounds.Add(vertex.pos);
  }
  return bounds;
}

// Points are compared component by component (ImGui gives ImVec2 no equality).
void expect_at(ImVec2 actual, ImVec2 expected, std::string_view what = "") {
  EXPECT_EQ(actual.x, expected.x) << what;
  EXPECT_EQ(actual.y, expected.y) << what;
}

bool is_empty(const ImRect& rect) {
  return rect.Min.x > rect.Max.x;
}

// The ImGui style of the program at a number of pixels per point.
void use_program_style(float pixels_per_point) {
  ImGuiStyle style = light_style_points();
  style.ScaleAllSizes(pixels_per_point);
  for (float* border : {&style.WindowBorderSize, &style.ChildBorderSize, &style.PopupBorderSize,
                        &style.FrameBorderSize}) {
    *border *= pixels_per_point;
  }
  ImGui::GetStyle() = style;
}

class SurfacesUi : public ::testing::TestWithParam<float> {
 protected:
  explicit SurfacesUi(float pixels_per_point = 1.0f, ImVec2 points = ImVec2(1400, 900))
      : scale_(pixels_per_point),
        gui_(ImVec2(points.x * pixels_per_point, points.y * pixels_per_point)) {
    gui_.use_gui_fonts(fonts_, pixels_per_point);
    use_program_style(pixels_per_point);
    app_ = testing::make_app(host_, temp_, without_update_checks());
    gui_.mouse_move(ImVec2(-100, -100));
  }

  // Two frames: a window measures itself in the first.
  ImDrawData* draw() {
    gui_.frame([&] { app_->draw_and_apply(draw_); });
    return gui_.frame([&] { app_->draw_and_apply(draw_); });
  }

  void click(ImVec2 at) {
    gui_.mouse_move(at);
    gui_.frame([&] { app_->draw_and_apply(draw_); });
    gui_.mouse_button(0, true);
    gui_.frame([&] { app_->draw_and_apply(draw_); });
    gui_.mouse_button(0, false);
    gui_.frame([&] { app_->draw_and_apply(draw_); });
    gui_.mouse_move(ImVec2(-100, -100));
  }

  float px(float points) const { return points * scale_; }

  const ImDrawList& list_of(std::string_view window) {
    ImGuiWindow* found = window_named(window);
    EXPECT_NE(found, nullptr) << window;
    return *found->DrawList;
  }

  float scale_;
  TempDir temp_;
  FakeHost host_;
  GuiFonts fonts_;
  ImGuiHeadless gui_;
  std::unique_ptr<DesktopApp> app_;
  DrawState draw_state_;
  FrameUi draw_ = window_frame_ui(draw_state_);
};

class SurfacesUiScaled : public SurfacesUi {
 protected:
  SurfacesUiScaled() : SurfacesUi(GetParam()) {}
};

TEST_P(SurfacesUiScaled, PanelsAreLaidOutFromTheDisplaySize) {
  draw();
  const ImRect header = window_rect(*window_named("brand-header"));
  const ImRect status = window_rect(*window_named("global-status"));
  const ImRect columns = window_rect(*window_named("columns-panel"));
  const ImRect central = window_rect(*window_named("central-area"));
  const float width = px(1400);
  const float height = px(900);

  expect_at(header.Min, ImVec2(0, 0));
  EXPECT_EQ(header.Max.x, width);
  // The tallest item of the header is "Help", a button of the minimum height of 30 points,
  // between margins of 8.
  EXPECT_EQ(header.GetHeight(), px(46));
  EXPECT_EQ(status.Min.x, 0);
  expect_at(status.Max, ImVec2(width, height));
  // The status line's row of 30 points between margins of 7; no update notice.
  EXPECT_EQ(status.GetHeight(), px(44));
  expect_at(columns.Min, ImVec2(0, header.Max.y));
  EXPECT_EQ(columns.GetWidth(), px(420));
  EXPECT_EQ(columns.Max.y, status.Min.y);
  expect_at(central.Min, ImVec2(columns.Max.x, header.Max.y));
  expect_at(central.Max, ImVec2(width, status.Min.y));
  // The region the keys act in, known before anything is drawn, is the one the central panel
  // has once drawn.
  const ViewRegion keys = central_area_region();
  EXPECT_EQ(keys.pixels_per_point, px(1));
  EXPECT_EQ(keys.available_width_points * keys.pixels_per_point,
            window_named("central-area")->ContentRegionRect.GetWidth());
}

TEST_P(SurfacesUiScaled, TheHeaderRowIsCentredAndEndsWithHelp) {
  draw();
  const ImGuiWindow& header = *window_named("brand-header");
  const ImRect rect = window_rect(header);
  const float row_middle = rect.Min.y + px(8) + px(15);

  // The brand icon, 28 x 28 points from the left margin.
  ImRect icon(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  for (const testing::DrawnCommand& drawn : testing::drawn_commands(ImGui::GetDrawData())) {
    if (drawn.list != header.DrawList || drawn.command->TextureId != ImTextureID(42)) continue;
    for (unsigned int i = 0; i < drawn.command->ElemCount; ++i) {
      const ImDrawIdx index = drawn.list->IdxBuffer[drawn.command->IdxOffset + i];
      icon.Add(drawn.list->VtxBuffer[drawn.command->VtxOffset + index].pos);
    }
  }
  EXPECT_EQ(icon.Min.x, px(14));
  EXPECT_EQ(icon.GetWidth(), px(28));
  EXPECT_EQ(icon.GetHeight(), px(28));
  EXPECT_NEAR(icon.GetCenter().y, row_middle, 0.5f);

  // The version badge: its fill around "v1.0.0" in the accent, with margins of 6 and 2.
  const ImRect badge = vertex_bounds(*header.DrawList, kBadgeFill);
  const ImRect version = vertex_bounds(*header.DrawList, palette::kAccent);
  ASSERT_FALSE(is_empty(badge));
  ASSERT_FALSE(is_empty(version));
  EXPECT_GT(badge.Min.x, icon.Max.x);
  // Less the half pixel of ImGui's anti-aliased fringe on each side.
  EXPECT_NEAR(badge.GetHeight(), px(11.5f + 4.0f) - 1.0f, 0.5f);
  EXPECT_NEAR(badge.GetCenter().y, row_middle, 1.0f);
  EXPECT_GE(version.Min.x, badge.Min.x + px(6) - 1.0f);
  EXPECT_LE(version.Max.x, badge.Max.x - px(6) + 1.0f);
  EXPECT_GE(version.Min.y, badge.Min.y + px(2) - 1.0f);
  EXPECT_LE(version.Max.y, badge.Max.y - px(2) + 1.0f);

  // "Help" ends at the right margin and fills the row.
  const ImRect help = vertex_bounds(*header.DrawList, ImGui::GetColorU32(ImGuiCol_Button));
  ASSERT_FALSE(is_empty(help));
  EXPECT_EQ(help.Max.x, rect.Max.x - px(14));
  EXPECT_EQ(help.Min.y, rect.Min.y + px(8));
  EXPECT_EQ(help.Max.y, rect.Max.y - px(8));
}

TEST_P(SurfacesUiScaled, TheHelpMenusEntriesAreButtonsOfTheMinimumHeight) {
  draw();
  const ImGuiWindow& header = *window_named("brand-header");
  click(vertex_bounds(*header.DrawList, ImGui::GetColorU32(ImGuiCol_Button)).GetCenter());
  draw();
  const ImGuiWindow* menu = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  // Two button fills, one above the other, as wide as each other and 30 points high.
  const float middle = menu->Pos.y + menu->Size.y / 2;
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Button);
  const ImRect check = vertex_bounds(*menu->DrawList, fill, ImRect(-1e9f, -1e9f, 1e9f, middle));
  const ImRect about = vertex_bounds(*menu->DrawList, fill, ImRect(-1e9f, middle, 1e9f, 1e9f));
  ASSERT_FALSE(is_empty(check));
  ASSERT_FALSE(is_empty(about));
  EXPECT_EQ(check.GetHeight(), px(30));
  EXPECT_EQ(about.GetHeight(), px(30));
  EXPECT_EQ(check.GetWidth(), about.GetWidth());
  EXPECT_GT(about.Min.y, check.Max.y);
}

INSTANTIATE_TEST_SUITE_P(PixelsPerPoint, SurfacesUiScaled, ::testing::Values(1.0f, 2.0f));

TEST_F(SurfacesUi, TheStatusDotHasTheColourOfTheStatus) {
  for (uint8_t code = 0; code <= 5; ++code) {
    const auto status = static_cast<DatasetStatus>(code);
    app_->status = status;
    draw();
    const ImGuiWindow& bar = *window_named("global-status");
    const ImVec2 dot_min(bar.Pos.x + px(14), bar.Pos.y + px(7) + px(11));
    const ImRect dot_area(dot_min, ImVec2(dot_min.x + px(8), dot_min.y + px(8)));
    const ImRect dot = vertex_bounds(*bar.DrawList, status_colour(status), dot_area);
    ASSERT_FALSE(is_empty(dot)) << int(code);
    EXPECT_NEAR(dot.GetCenter().x, dot_area.GetCenter().x, 0.01f) << int(code);
    EXPECT_NEAR(dot.GetCenter().y, dot_area.GetCenter().y, 0.01f) << int(code);
    // Radius 3.5, less the half pixel of ImGui's anti-aliased fringe.
    EXPECT_NEAR(dot.GetWidth(), px(7) - 1.0f, 0.1f) << int(code);
    // The status text in the same colour follows the dot.
    const ImRect label = vertex_bounds(*bar.DrawList, status_colour(status),
                                       ImRect(dot_area.Max.x, bar.Pos.y, 1e9f, 1e9f));
    EXPECT_FALSE(is_empty(label)) << int(code);
  }
}

TEST_F(SurfacesUi, TheProgressBarHasItsThreeLayersOnlyWhileBusy) {
  app_->status = DatasetStatus::Preparing;
  app_->progress_shown = 0.25f;
  app_->progress_target = 0.25f;
  draw();
  const ImGuiWindow& bar = *window_named("global-status");
  const float left = bar.Pos.x + px(14);
  const float top = bar.Pos.y + px(7);
  const float right = bar.Pos.x + bar.Size.x - px(14);
  const float fill_right = left + (right - left) * 0.25f;

  const ImRect track = vertex_bounds(*bar.DrawList, kProgressTrack);
  expect_at(track.Min, ImVec2(left, top));
  expect_at(track.Max, ImVec2(right, top + px(3)));
  const ImRect fill = vertex_bounds(*bar.DrawList, kProgressFill);
  expect_at(fill.Min, ImVec2(left, top));
  expect_at(fill.Max, ImVec2(fill_right, top + px(3)));
  const ImRect glow = vertex_bounds(*bar.DrawList, kProgressGlowPremultiplied);
  expect_at(glow.Min, ImVec2(left, top + px(3)));
  expect_at(glow.Max, ImVec2(fill_right, top + px(9)));

  // The glow alone is drawn with the premultiplied blend, which is switched back after it.
  const ImVector<ImDrawCmd>& commands = bar.DrawList->CmdBuffer;
  int switched = -1;
  for (int i = 0; i < commands.Size; ++i) {
    if (commands[i].UserCallback == &premultiplied_blend_callback) switched = i;
  }
  ASSERT_GE(switched, 0);
  ASSERT_LT(switched + 2, commands.Size);
  const ImDrawCmd& glow_command = commands[switched + 1];
  EXPECT_EQ(glow_command.UserCallback, nullptr);
  EXPECT_EQ(glow_command.ElemCount, 6u);  // one rectangle
  for (unsigned int i = 0; i < glow_command.ElemCount; ++i) {
    const ImDrawIdx index = bar.DrawList->IdxBuffer[glow_command.IdxOffset + i];
    EXPECT_EQ(bar.DrawList->VtxBuffer[glow_command.VtxOffset + index].col,
              kProgressGlowPremultiplied);
  }
  EXPECT_EQ(commands[switched + 2].UserCallback, ImDrawCallback_ResetRenderState);

  // Awaiting load is not busy: no bar, even with a target.
  app_->status = DatasetStatus::AwaitingLoad;
  app_->progress_target = 0.8f;
  draw();
  const ImDrawList& idle = list_of("global-status");
  EXPECT_TRUE(is_empty(vertex_bounds(idle, kProgressTrack)));
  EXPECT_TRUE(is_empty(vertex_bounds(idle, kProgressFill)));
  EXPECT_TRUE(is_empty(vertex_bounds(idle, kProgressGlowPremultiplied)));
  for (const ImDrawCmd& command : idle.CmdBuffer) EXPECT_EQ(command.UserCallback, nullptr);

  // Busy with nothing shown yet: the track, but no glow and no blend switch.
  app_->status = DatasetStatus::Inspecting;
  app_->progress_shown = 0.0f;
  app_->progress_target = 0.0f;
  draw();
  const ImDrawList& empty = list_of("global-status");
  EXPECT_FALSE(is_empty(vertex_bounds(empty, kProgressTrack)));
  EXPECT_TRUE(is_empty(vertex_bounds(empty, kProgressGlowPremultiplied)));
  for (const ImDrawCmd& command : empty.CmdBuffer) EXPECT_EQ(command.UserCallback, nullptr);
}

TEST_F(SurfacesUi, TheSummaryEndsAtTheRightMarginAndCutsALongMessage) {
  app_->controller.registered = RegisteredSources{testing::kSource, {"/data/measurements.csv"}};
  app_->status_text = std::string(400, 'm');
  draw();
  const ImGuiWindow& bar = *window_named("global-status");
  const ImRect all = vertex_bounds(*bar.DrawList, palette::kSecondaryText);
  EXPECT_NEAR(all.Max.x, bar.Pos.x + bar.Size.x - px(14), 1.0f);
  // Every text of the status line lies inside the panel's margins.
  EXPECT_GE(all.Min.x, bar.Pos.x + px(14) - 1.0f);
  // The whole summary, then nothing painted in the spacing before it: the message is cut.
  const float summary_left =
      all.Max.x - text_size(*app_->status_summary_text(), {FontFamily::Monospace, 12.0f}).x;
  EXPECT_TRUE(is_empty(vertex_bounds(*bar.DrawList, palette::kSecondaryText,
                                     ImRect(summary_left - px(8) + 0.5f, bar.Pos.y,
                                            summary_left - 1.0f, bar.Pos.y + bar.Size.y))));
}

// Along a horizontal line through a row, which item the pointer hovers at each position,
// in the row's content coordinates; the row scrolls page by page so that every position is
// hovered once.
struct HoverRun {
  ImGuiID id;
  float left;
  float right;
};

class SmallWindows : public SurfacesUi {
 protected:
  static constexpr float kStep = 2.0f;

  SmallWindows() {
    testing::make_ready(*app_, host_, 0, 1'000'000);
    auto result = std::make_shared<M4Result>();
    result->source_id = testing::kSource;
    result->view_min_ms = 0;
    result->view_max_ms = 1'000'000;
    M4Series series{"s0000", "value", {}};
    for (int i = 0; i <= 100; ++i) series.points.emplace_back(i * 10'000.0, i % 7);
    result->series.push_back(std::move(series));
    app_->controller.accepted_results[testing::kSource] = result;
    testing::tick_only(*app_, {"value"});
    app_->controller.registered = RegisteredSources{
        testing::kSource, {"/data/measurements-of-the-northern-weather-station-in-winter.csv"}};
    app_->status = DatasetStatus::Ready;
    app_->status_text = "Failed: " + std::string(20, 'x') + ": the cause, told at some length";
    // Every toolbar control can react to the pointer: both history stacks hold an entry and
    // no tool is active.
    app_->viewport_history.back.push_back({0, 1000});
    app_->viewport_history.forward.push_back({0, 2000});
    app_->chart_tool = ChartTool::DataRange;
    app_->view_mode = ViewMode::ChartsWithDataView;
  }

  void frame() {
    gui_.frame([&] { app_->draw_and_apply(draw_); });
  }

  void click_at(ImVec2 at) {
    gui_.mouse_move(at);
    frame();
    gui_.mouse_button(0, true);
    frame();
    gui_.mouse_button(0, false);
    frame();
    gui_.mouse_move(ImVec2(-100, -100));
    frame();
  }

  // A click near the right end of the row's scroll bar, when it has one: its last page
  // shows. (ImGui's bar reacts 3 pixels inside its ends.)
  void scroll_to_end(ImGuiWindow& row, float items_height) {
    if (row.ScrollMax.x <= 0.0f) return;
    click_at(ImVec2(row.Pos.x + row.Size.x - 6.0f,
                    row.Pos.y + items_height + ImGui::GetStyle().ScrollbarSize * 0.5f));
    ASSERT_EQ(row.Scroll.x, row.ScrollMax.x) << row.Name;
  }

  std::vector<HoverRun> hover_runs(ImGuiWindow& row, float y) {
    std::vector<HoverRun> runs;
    const float visible = row.Size.x;
    float scanned = 0.0f;  // content positions below this have been hovered
    for (float page = 0.0f;; page += visible) {
      ImGui::SetScrollX(&row, std::min(page, row.ScrollMax.x));
      frame();
      const float scroll = row.Scroll.x;
      for (float x = std::max(scanned, scroll); x < scroll + visible; x += kStep) {
        gui_.mouse_move(ImVec2(row.Pos.x + x - scroll, y));
        frame();
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        if (!runs.empty() && runs.back().id == id && runs.back().right + kStep >= x) {
          runs.back().right = x;
        } else {
          runs.push_back({id, x, x});
        }
        scanned = x + kStep;
      }
      if (scroll >= row.ScrollMax.x) break;
    }
    gui_.mouse_move(ImVec2(-100, -100));
    ImGui::SetScrollX(&row, 0.0f);
    frame();
    std::erase_if(runs, [](const HoverRun& run) { return run.id == 0; });
    return runs;
  }
};

TEST_F(SmallWindows, EveryControlStaysReachableAndApartFromTheSmallestWindowOn) {
  const ImVec2 sizes[] = {ImVec2(kMinWindowWidthPoints, kMinWindowHeightPoints), ImVec2(800, 600),
                          ImVec2(1400, 900)};
  for (const ImVec2 size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.x << " x " << size.y);
    ImGui::GetIO().DisplaySize = size;
    app_->view_mode = ViewMode::ChartsWithDataView;
    app_->status_text = "Failed: " + std::string(20, 'x') + ": the cause, told at some length";
    draw();
    draw();  // the rows have learnt how wide their items are

    // The header: "Help" inside the window, right of the version badge.
    const ImGuiWindow& header = *window_named("brand-header");
    const ImRect help = vertex_bounds(*header.DrawList, palette::kHeaderFill);
    const ImRect badge = vertex_bounds(*header.DrawList, kBadgeFill);
    EXPECT_LE(help.Max.x, size.x - 14);
    EXPECT_GT(help.Min.x, badge.Max.x);

    // The status line: the status, the message and the summary each in a place of its own,
    // inside the margins.
    const ImGuiWindow& bar = *window_named("global-status");
    const ImRect line(bar.Pos.x, bar.Pos.y, bar.Pos.x + bar.Size.x, bar.Pos.y + bar.Size.y);
    const ImRect separator =
        vertex_bounds(*bar.DrawList, ImGui::GetColorU32(ImGuiCol_Separator), line);
    const ImRect label = vertex_bounds(*bar.DrawList, palette::kReady, line);
    const float left = separator.Max.x + 8;
    const float right = line.Max.x - 14;
    const StatusLineSplit split = split_status_line(
        right - left, text_size(app_->status_text, text_style_font(TextStyle::Small)).x,
        text_size(*app_->status_summary_text(), text_style_font(TextStyle::Monospace)).x, 8);
    EXPECT_LT(label.Max.x, separator.Min.x);
    const ImRect texts = vertex_bounds(*bar.DrawList, palette::kSecondaryText, line);
    EXPECT_GE(texts.Min.x, left - 1);
    EXPECT_LE(texts.Max.x, right + 1);
    const auto painted = [&](float from, float to) {
      return !is_empty(vertex_bounds(*bar.DrawList, palette::kSecondaryText,
                                     ImRect(from, line.Min.y, to, line.Max.y)));
    };
    EXPECT_TRUE(painted(left, left + split.message_width));
    EXPECT_TRUE(painted(right - split.summary_width, right));
    EXPECT_FALSE(painted(left + split.message_width + 0.5f, right - split.summary_width - 0.5f));

    // The chart toolbar: ten controls, each at least 30 points wide and apart from the next,
    // every one of them reachable by the pointer.
    ImGuiWindow& toolbar = *window_named("chart-toolbar");
    const float toolbar_middle = toolbar.Pos.y + 15;
    const std::vector<HoverRun> tools = hover_runs(toolbar, toolbar_middle);
    ASSERT_EQ(tools.size(), 10u);
    // The layout switch's two halves touch; every other control has space before the next.
    const ImGuiID grid_half = ImHashStr("grid", 0, toolbar.GetID("layout-switch"));
    for (size_t i = 0; i < tools.size(); ++i) {
      EXPECT_GE(tools[i].right - tools[i].left, 30 - 2 * kStep) << i;
      if (i == 0) continue;
      if (tools[i].id == grid_half) {
        EXPECT_EQ(tools[i].left, tools[i - 1].right + kStep);
      } else {
        EXPECT_GT(tools[i].left, tools[i - 1].right + kStep) << i;
      }
    }
    EXPECT_EQ(toolbar.ScrollMax.x > 0, tools.back().right > toolbar.Size.x);
    // The last of them, the "Data View" toggle, once its scroll bar is taken to the end.
    scroll_to_end(toolbar, 30);
    const float toggle_centre = (tools.back().left + tools.back().right) / 2 - toolbar.Scroll.x;
    EXPECT_LE(tools.back().right - toolbar.Scroll.x, toolbar.Size.x);
    click_at(ImVec2(toolbar.Pos.x + toggle_centre, toolbar_middle));
    EXPECT_EQ(app_->view_mode, ViewMode::Charts);
    click_at(ImVec2(toolbar.Pos.x + toggle_centre, toolbar_middle));
    ASSERT_EQ(app_->view_mode, ViewMode::ChartsWithDataView);

    // The Data View's range row: both fields and "Load Range" apart, the range status clear
    // of them, and "Load Range" reachable.
    ImGuiWindow& range = *window_named("range-row");
    const float range_middle = range.Pos.y + 15;
    const std::vector<HoverRun> inputs = hover_runs(range, range_middle);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_GT(inputs[1].left, inputs[0].right + kStep);
    EXPECT_GT(inputs[2].left, inputs[1].right + kStep);
    EXPECT_EQ(inputs[2].id, range.GetID("Load Range"));
    scroll_to_end(range, 30);
    const float load_left = range.Pos.x + inputs[2].left - range.Scroll.x;
    const float load_right = range.Pos.x + inputs[2].right - range.Scroll.x;
    EXPECT_LE(load_right, range.Pos.x + range.Size.x);
    const ImRect status_text = vertex_bounds(
        *range.DrawList, palette::kSecondaryText,
        ImRect(load_right + 0.5f, range.Pos.y, range.Pos.x + range.Size.x, range.Pos.y + 30));
    ASSERT_FALSE(is_empty(status_text));
    EXPECT_GE(status_text.Min.x, load_right + 8 - 1);
    app_->status_text.clear();
    app_->range_start_text.clear();
    app_->range_end_text.clear();
    click_at(ImVec2((load_left + load_right) / 2, range_middle));
    EXPECT_EQ(app_->status_text, "Load Range requires two increasing Unix millisecond values");
  }
}

// The panel a window draws in: the nearest of its ancestors (itself included) that is one of
// the window's panels or a window of its own, such as the Data View over the charts.
const ImGuiWindow* panel_of(const ImGuiWindow* window) {
  for (; window != nullptr; window = window->ParentWindow) {
    const std::string_view name(window->Name);
    const std::string_view own = name.substr(name.rfind('/') + 1);
    for (const std::string_view panel :
         {"brand-header_", "global-status_", "columns-panel_", "central-area_"}) {
      if (own.starts_with(panel)) return window;
    }
    if (!(window->Flags & ImGuiWindowFlags_ChildWindow)) return window;
  }
  return nullptr;
}

bool within(const ImGuiWindow* window, const ImGuiWindow* ancestor) {
  for (; window != nullptr; window = window->ParentWindow) {
    if (window == ancestor) return true;
  }
  return false;
}

// Where a draw command puts pixels: the bounds of its vertices within its clip rectangle.
ImRect drawn_area(const testing::DrawnCommand& drawn) {
  ImRect bounds(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  const ImDrawCmd& command = *drawn.command;
  for (unsigned int i = 0; i < command.ElemCount; ++i) {
    const ImDrawIdx index = drawn.list->IdxBuffer[command.IdxOffset + i];
    bounds.Add(drawn.list->VtxBuffer[command.VtxOffset + index].pos);
  }
  bounds.ClipWithFull(ImRect(command.ClipRect));
  return bounds;
}

// Each panel draws inside its rectangle, but for the anti-aliased fringe of ImGui's own
// borders, which reaches a pixel out; the charts end where the Data View lying over them
// ends.
TEST_F(SmallWindows, EveryPanelDrawsInsideItsBoundsAtEverySize) {
  const ImVec2 sizes[] = {ImVec2(kMinWindowWidthPoints, kMinWindowHeightPoints),
                          ImVec2(kMinWindowWidthPoints + 0.5f, kMinWindowHeightPoints + 0.5f),
                          ImVec2(800, 600), ImVec2(801, 601), ImVec2(1400, 900)};
  for (const bool stacked : {false, true}) {
    for (const ImVec2 size : sizes) {
      SCOPED_TRACE(::testing::Message()
                   << size.x << " x " << size.y << (stacked ? " stacked" : " in a grid"));
      ImGui::GetIO().DisplaySize = size;
      app_->vertical_layout = stacked;
      draw();
      std::map<const ImDrawList*, const ImGuiWindow*> windows;
      for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        windows[window->DrawList] = window;
      }
      const ImGuiWindow* charts = window_named("charts-scroll");
      ASSERT_NE(charts, nullptr);
      const ImRect data_view = window_rect(*window_named("table-data-overlay"));
      for (const testing::DrawnCommand& drawn : testing::drawn_commands(ImGui::GetDrawData())) {
        const ImRect area = drawn_area(drawn);
        if (area.Min.x >= area.Max.x || area.Min.y >= area.Max.y) continue;
        const ImGuiWindow* window = windows.at(drawn.list);
        ImRect bounds = window_rect(*panel_of(window));
        bounds.Expand(1.5f);
        EXPECT_TRUE(bounds.Contains(area))
            << window->Name << ": " << area.Min.x << ", " << area.Min.y << " to " << area.Max.x
            << ", " << area.Max.y;
        if (within(window, charts)) {
          EXPECT_LE(area.Max.y, data_view.Max.y) << window->Name;
        }
      }
    }
  }
}

TEST(StatusLineSplit, TheMessageGivesWayFirstThenBothShareTheRoom) {
  struct Case {
    float room, message, summary;
    StatusLineSplit split;
  };
  const Case cases[] = {
      {500, 100, 200, {100, 200}},  // both fit
      {300, 100, 0, {100, 0}},      // no summary
      {300, 500, 0, {300, 0}},      // no summary, the message cut
      {300, 200, 150, {142, 150}},  // the message cut before the whole summary
      {300, 40, 400, {40, 252}},    // a short message whole, the summary cut
      {300, 400, 400, {142, 150}},  // both long: half each, less the spacing
      {0, 100, 100, {0, 0}},       {-5, 100, 100, {0, 0}},
  };
  for (const Case& c : cases) {
    const StatusLineSplit split = split_status_line(c.room, c.message, c.summary, 8);
    EXPECT_EQ(split.message_width, c.split.message_width) << c.room << " " << c.message;
    EXPECT_EQ(split.summary_width, c.split.summary_width) << c.room << " " << c.summary;
  }
}

TEST_F(SurfacesUi, TheUpdateNoticeLinksOnlyToHttpsAddresses) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.test/get", true},
      {"http://example.test/get", false},
      {"file:///etc/passwd", false},
  };
  for (const Case& c : cases) {
    host_.opened_urls.clear();
    app_->controller.update_notice =
        UpdateCheckResult{UpdateCheckResult::Available{update_info(false, "", c.url)}};
    draw();
    const ImGuiWindow& bar = *window_named("global-status");
    // The notice line under the status line, whose text starts at the left margin.
    EXPECT_EQ(bar.Size.y, std::ceil(px(7 + 30 + 7 + 13.5f + 7))) << c.url;
    click(ImVec2(bar.Pos.x + px(14) + px(20), bar.Pos.y + px(7 + 30 + 7) + px(6)));
    EXPECT_EQ(host_.opened_urls.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened) {
      EXPECT_EQ(host_.opened_urls[0], c.url);
    }
  }
}

TEST_F(SurfacesUi, AFailedCheckIsShownWhollyInTheStatusBar) {
  const std::string chain =
      "request version check API: " + std::string(60, 'x') + " " + std::string(300, 'y');
  app_->controller.update_notice = UpdateCheckResult{UpdateCheckResult::Failed{chain}};
  draw();
  const ImGuiWindow& bar = *window_named("global-status");
  EXPECT_EQ(bar.Pos.y + bar.Size.y, px(900));
  // Wrapped onto several lines, all inside the panel, which grows with them.
  EXPECT_GT(bar.Size.y, px(7 + 30 + 7 + 2 * 11.5f + 7));
  const ImRect text = vertex_bounds(*bar.DrawList, palette::kSecondaryText);
  EXPECT_LE(text.Max.y, bar.Pos.y + bar.Size.y - px(7) + 1.0f);
  EXPECT_LE(text.Max.x, bar.Pos.x + bar.Size.x - px(14) + 1.0f);
}

TEST_F(SurfacesUi, HelpMenuOpensTheAboutWindowAndStartsAManualCheck) {
  draw();
  const ImGuiWindow& header = *window_named("brand-header");
  const ImRect help = vertex_bounds(*header.DrawList, ImGui::GetColorU32(ImGuiCol_Button));
  click(help.GetCenter());
  draw();  // a popup measures itself in its first frame
  ImGuiWindow* menu = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active) menu = window;
  }
  ASSERT_NE(menu, nullptr);
  // The menu hangs below "Help", aligned with its right edge.
  EXPECT_NEAR(menu->Pos.x + menu->Size.x, help.Max.x, 1.0f);
  EXPECT_NEAR(menu->Pos.y, help.Max.y, 1.0f);
  const float first_entry = menu->Pos.y + menu->WindowPadding.y + px(6);
  const float last_entry = menu->Pos.y + menu->Size.y - menu->WindowPadding.y - px(6);

  click(ImVec2(menu->Pos.x + menu->Size.x / 2, last_entry));
  draw();
  EXPECT_TRUE(app_->about_open);
  EXPECT_FALSE(menu->Active);

  click(help.GetCenter());
  draw();
  click(ImVec2(menu->Pos.x + menu->Size.x / 2, first_entry));
  EXPECT_TRUE(app_->manual_update_check);
  ASSERT_TRUE(app_->update_window);
  EXPECT_TRUE(std::holds_alternative<UpdateWindowState::Checking>(app_->update_window->value));
  EXPECT_EQ(host_.update_senders.size(), 1u);
}

TEST_F(SurfacesUi, TheAboutWindowIsFixedInTheCentreAndClosesByItsButton) {
  app_->about_open = true;
  draw();
  ImGuiWindow* about = window_named("About Morrowtide");
  ASSERT_NE(about, nullptr);
  expect_at(about->Pos, ImVec2(540, 340));
  expect_at(about->Size, ImVec2(320, 220));
  EXPECT_TRUE(about->HasCloseButton);
  EXPECT_TRUE(about->Flags & ImGuiWindowFlags_NoMove);
  EXPECT_TRUE(about->Flags & ImGuiWindowFlags_NoResize);
  EXPECT_TRUE(about->Flags & ImGuiWindowFlags_NoCollapse);
  // Every item fits: nothing is drawn below the window's bottom margin.
  EXPECT_LE(about->ContentSize.y, about->ContentRegionRect.GetHeight());

  // The maker's link, in its red, opens the maker's home page.
  const ImRect link = vertex_bounds(*about->DrawList, rgb(185, 28, 28));
  ASSERT_FALSE(is_empty(link));
  EXPECT_NEAR(link.GetCenter().x, 700, 1.0f);
  click(link.GetCenter());
  EXPECT_EQ(host_.opened_urls, std::vector<std::string>{"https://" + std::string(maker_host())});
  EXPECT_TRUE(app_->about_open);

  const float font = ImGui::GetFontSize();
  click(ImVec2(about->Pos.x + about->Size.x - ImGui::GetStyle().FramePadding.x - font / 2,
               about->Pos.y + ImGui::GetStyle().FramePadding.y + font / 2));
  EXPECT_FALSE(app_->about_open);
}

// The buttons of the Software Update window: the accent-filled "Download Update" and the
// default-looking others, as drawn this frame.
struct UpdateButtons {
  ImRect download;
  ImRect other;
};

UpdateButtons update_buttons(const ImGuiWindow& window) {
  return {vertex_bounds(*window.DrawList, palette::kAccent),
          vertex_bounds(*window.DrawList, ImGui::GetColorU32(ImGuiCol_Button))};
}

TEST_F(SurfacesUi, LongUpdateTextsScrollSoThatTheButtonsStayInTheWindow) {
  struct Case {
    const char* name;
    UpdateWindowState state;
    bool download;
    bool other;
  };
  const std::string notes = numbered_lines(200, "a change in this release");
  const Case cases[] = {
      {"mandatory",
       {UpdateWindowState::Available{update_info(true, notes, "https://example.test/get")}},
       true,
       true},
      {"optional",
       {UpdateWindowState::Available{update_info(false, notes, "https://example.test/get")}},
       true,
       false},
      {"failed", {UpdateWindowState::Failed{numbered_lines(80, "context: cause")}}, false, true},
  };
  for (const Case& c : cases) {
    app_->update_window = c.state;
    draw();
    ImGuiWindow* window = window_named("Software Update");
    ASSERT_NE(window, nullptr) << c.name;
    expect_at(window->Pos, ImVec2(530, 350), c.name);
    expect_at(window->Size, ImVec2(340, 200), c.name);
    const ImRect inside(ImVec2(window->Pos.x + window->WindowPadding.x, window->Pos.y),
                        ImVec2(window->Pos.x + window->Size.x - window->WindowPadding.x,
                               window->Pos.y + window->Size.y - window->WindowPadding.y));
    const UpdateButtons buttons = update_buttons(*window);
    EXPECT_EQ(!is_empty(buttons.download), c.download) << c.name;
    EXPECT_EQ(!is_empty(buttons.other), c.other) << c.name;
    for (const ImRect& button : {buttons.download, buttons.other}) {
      if (is_empty(button)) continue;
      EXPECT_TRUE(inside.Contains(button)) << c.name;
    }
    ImGuiWindow* details = window_named("update-details");
    ASSERT_NE(details, nullptr) << c.name;
    EXPECT_TRUE(details->ScrollbarY) << c.name;
    EXPECT_GT(details->ContentSize.y, details->Size.y) << c.name;
    app_->update_window.reset();
    draw();
  }
}

TEST_F(SurfacesUi, ShortReleaseNotesAreShownWithoutAScrollingArea) {
  app_->update_window = UpdateWindowState{
      UpdateWindowState::Available{update_info(false, "Faster loading.", "https://x.test")}};
  draw();
  ImGuiWindow* details = window_named("update-details");
  EXPECT_TRUE(details == nullptr || !details->Active);
  EXPECT_TRUE(window_named("Software Update")->HasCloseButton);
}

TEST_F(SurfacesUi, UpdateWindowButtonsDoWhatTheyName) {
  // A mandatory update: no close button; "Download Update" opens the address and keeps the
  // window; "Exit Application" closes the main window and keeps the state.
  app_->update_window = UpdateWindowState{
      UpdateWindowState::Available{update_info(true, "", "https://example.test/get")}};
  draw();
  ImGuiWindow* window = window_named("Software Update");
  EXPECT_FALSE(window->HasCloseButton);
  UpdateButtons buttons = update_buttons(*window);
  click(buttons.download.GetCenter());
  click(buttons.download.GetCenter());
  EXPECT_EQ(host_.opened_urls,
            (std::vector<std::string>{"https://example.test/get", "https://example.test/get"}));
  ASSERT_TRUE(app_->update_window);
  click(buttons.other.GetCenter());
  EXPECT_EQ(host_.close_requests, 1);
  EXPECT_TRUE(app_->update_window);

  // An address that is not https is never opened.
  host_.opened_urls.clear();
  app_->update_window =
      UpdateWindowState{UpdateWindowState::Available{update_info(false, "", "file:///etc/passwd")}};
  draw();
  click(update_buttons(*window_named("Software Update")).download.GetCenter());
  EXPECT_TRUE(host_.opened_urls.empty());

  // "OK" and "Close" dismiss the window.
  for (UpdateWindowState state : {UpdateWindowState{UpdateWindowState::UpToDate{}},
                                  UpdateWindowState{UpdateWindowState::Failed{"a: b"}}}) {
    app_->update_window = state;
    draw();
    EXPECT_TRUE(window_named("Software Update")->HasCloseButton);
    click(update_buttons(*window_named("Software Update")).other.GetCenter());
    EXPECT_FALSE(app_->update_window);
  }
}

TEST_F(SurfacesUi, OnlyTheTurningSpinnerAsksForFrames) {
  draw();
  host_.repaint_after.clear();
  draw();
  EXPECT_TRUE(host_.repaint_after.empty());

  app_->update_window = UpdateWindowState{UpdateWindowState::Checking{}};
  draw();
  ASSERT_FALSE(host_.repaint_after.empty());
  for (auto delay : host_.repaint_after) EXPECT_EQ(delay, std::chrono::milliseconds(16));

  app_->update_window.reset();
  draw();
  host_.repaint_after.clear();
  draw();
  EXPECT_TRUE(host_.repaint_after.empty());
}

}  // namespace
}  // namespace morrowtide
