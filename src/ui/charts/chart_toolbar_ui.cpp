/*
 * Draws the chart tools, the history buttons and the view options in one row and turns clicks into
 * requests. The app state is only read, to show what is active or available; a click writes into
 * UserActions and changes nothing here. chart_toolbar places its buttons from left to right and
 * ends with view_toolbar, which can also stand alone and lines its part up with the right edge it
 * is given.
 */
#include "ui/charts/chart_toolbar_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "gui/paint_ui.h"
#include "gui/text_ui.h"
#include "gui/toolbar_ui.h"

namespace morrowtide {
namespace {

// Layout, in points.
constexpr float kLayoutSwitchWidth = 146.0f;
constexpr float kViewOptionsGap = 6.0f;  // around the separator, besides the item spacing
constexpr float kCornerRadius = 4.0f;
constexpr float kLineWidth = 1.0f;
// A half of the layout switch: a 14-point icon box, 5 points of gap, then the label.
constexpr float kSwitchIcon = 14.0f;
constexpr float kSwitchLabelOffset = 19.0f;
// A labelled toggle is its label's width and this much more: the icon and the margins.
constexpr float kToggleExtraWidth = 35.0f;

// The width still free in the row after the last item, as the history actions' region.
ViewRegion toolbar_rest_of_row(float right) {
  // Works from the last item's rectangle, so it has to be called right after the button it is
  // meant for, before another item is added. With `right` at 1000, a button ending at 400 and a
  // spacing of 8, 592 pixels are left; a full row gives 0 and not a negative width.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  return region_of_width(std::max(0.0f, right - (ImGui::GetItemRectMax().x + spacing)));
}

void chart_tool_button(const DesktopApp& app, UserActions& actions, ChartTool tool, ToolIcon icon,
                       std::string_view label, std::string_view tooltip) {
  // A click on the active tool asks for the same tool again and does not switch it off. The
  // closing SameLine keeps the next button in the row, so something has to follow each call.
  if (toolbar_toggle_button(app.chart_tool == tool, icon, label, tooltip).clicked) {
    actions.tool = tool;
  }
  ImGui::SameLine();
}

// One half of the layout switch: painted when active or hovered, with its icon and label
// centred. True when clicked.
bool layout_switch_half(const ImRect& half, ImGuiID id, bool active, bool left, ToolIcon icon,
                        std::string_view label, std::string_view tooltip) {
  using namespace toolbar_colours;
  bool hovered = false;
  bool held = false;
  bool clicked = false;
  // A clipped half is not run as a button, and its flags stay false. Neither half calls ItemSize,
  // because layout_switch has already taken the space for both.
  if (ImGui::ItemAdd(half, id)) clicked = ImGui::ButtonBehavior(half, id, &hovered, &held);
  ImDrawList& list = *ImGui::GetWindowDrawList();
  if (active || hovered) {
    list.AddRectFilled(half.Min, half.Max, ImGui::GetColorU32(active ? kActiveFill : kHoverFill),
                       pt(kCornerRadius),
                       left ? ImDrawFlags_RoundCornersLeft : ImDrawFlags_RoundCornersRight);
  }
  const ImU32 colour = ImGui::GetColorU32(active ? kActiveIcon : kPlainIcon);
  const ImVec2 label_size = text_size(label, kToolbarLabelFont);
  const ImVec2 c = half.GetCenter();
  // Icon, gap and label are centred as one block. At one pixel per point a label 41 wide makes a
  // block of 60; around a centre of 100 the icon starts at 70 and the label at 89.
  const float x0 = c.x - (pt(kSwitchLabelOffset) + label_size.x) * 0.5f;
  const float half_icon = pt(kSwitchIcon) * 0.5f;
  paint_tool_icon(list, ImRect(x0, c.y - half_icon, x0 + pt(kSwitchIcon), c.y + half_icon), icon,
                  colour);
  paint_text(list, ImVec2(x0 + pt(kSwitchLabelOffset), c.y - label_size.y * 0.5f), label,
             kToolbarLabelFont, colour);
  if (hovered) {
    ImGui::BeginTooltip();
    text(tooltip, TextStyle::Body, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::EndTooltip();
  }
  return clicked;
}

// "Vertical" on the left, "Grid" on the right; each half is a button of its own.
void layout_switch(const DesktopApp& app, UserActions& actions) {
  using namespace toolbar_colours;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID("layout-switch");
  const ImVec2 min = window->DC.CursorPos;
  const ImRect whole(min, ImVec2(min.x + pt(kLayoutSwitchWidth), min.y + pt(kToolbarItemHeight)));
  ImGui::ItemSize(whole);
  // Id 0 makes the whole switch a mere clip test; the halves have ids of their own, derived from
  // `id`.
  if (!ImGui::ItemAdd(whole, 0)) return;
  const float middle = whole.GetCenter().x;
  ImDrawList& list = *window->DrawList;
  list.AddRectFilled(whole.Min, whole.Max, ImGui::GetColorU32(kPlainFill), pt(kCornerRadius));

  const bool vertical = app.vertical_layout;
  // Both results are kept before either is acted on, so that both halves are painted in each
  // frame, also when the left one is clicked.
  const bool left_clicked = layout_switch_half(
      ImRect(whole.Min, ImVec2(middle, whole.Max.y)), ImHashStr("vertical", 0, id), vertical, true,
      ToolIcon::Vertical, "Vertical", "Single-column vertical layout / V");
  const bool right_clicked =
      layout_switch_half(ImRect(ImVec2(middle, whole.Min.y), whole.Max), ImHashStr("grid", 0, id),
                         !vertical, false, ToolIcon::Grid, "Grid", "Grid layout (1–3 columns) / G");
  // The border and the dividing line come after the halves, whose fill would otherwise cover them.
  const ImU32 border = ImGui::GetColorU32(kPlainBorder);
  add_inner_border(list, whole, border, pt(kCornerRadius), pt(kLineWidth));
  list.AddLine(ImVec2(middle, whole.Min.y), ImVec2(middle, whole.Max.y), border, pt(kLineWidth));
  if (left_clicked) {
    // Each half asks for a fixed layout instead of flipping it, so a click on the active half
    // changes nothing.
    actions.vertical_layout = true;
  } else if (right_clicked) {
    actions.vertical_layout = false;
  }
}

}  // namespace

// Keeps the pixels per point next to the width: 592 pixels at two pixels per point become 296
// points with a scale of 2.
ViewRegion region_of_width(float width_pixels) {
  return ViewRegion{width_pixels / pt(1.0f), pt(1.0f)};
}

void chart_toolbar(const DesktopApp& app, UserActions& actions, float right) {
  chart_tool_button(app, actions, ChartTool::ZoomXY, ToolIcon::ZoomXY, "Zoom XY",
                    "Box-zoom both X and Y axes / S");
  chart_tool_button(app, actions, ChartTool::ZoomX, ToolIcon::ZoomX, "Zoom X",
                    "Box-zoom X axis only");
  chart_tool_button(app, actions, ChartTool::ZoomY, ToolIcon::ZoomY, "Zoom Y",
                    "Box-zoom Y axis only");
  if (icon_tool_button(true, app.chart_tool == ChartTool::Pan, ToolIcon::Pan, "Pan time axis / H")
          .clicked) {
    actions.tool = ChartTool::Pan;
  }
  ImGui::SameLine();
  // The first argument is true only while the history has an entry in this direction.
  if (icon_tool_button(!app.viewport_history.back.empty(), false, ToolIcon::Previous,
                       "Previous viewport / Alt+Left")
          .clicked) {
    // The region is measured here, inside the click branch, while this button is still the last
    // item. Each history button thus reports the row as it is after itself.
    actions.view_step = ViewStep{ViewStep::Kind::Back, toolbar_rest_of_row(right)};
  }
  ImGui::SameLine();
  if (icon_tool_button(!app.viewport_history.forward.empty(), false, ToolIcon::Next,
                       "Next viewport / Alt+Right")
          .clicked) {
    actions.view_step = ViewStep{ViewStep::Kind::Forward, toolbar_rest_of_row(right)};
  }
  ImGui::SameLine();
  if (icon_tool_button(true, false, ToolIcon::FullExtent, "Restore full dataset time extent / 0")
          .clicked) {
    actions.view_step = ViewStep{ViewStep::Kind::FullExtent, toolbar_rest_of_row(right)};
  }
  ImGui::SameLine();
  view_toolbar(app, actions, right);
}

void view_toolbar(const DesktopApp& app, UserActions& actions, float right) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float gap = spacing + pt(kViewOptionsGap);
  // The toggle is measured before it is drawn, since its place depends on the width of the whole
  // group. kToggleExtraWidth has to match what the button adds to its label.
  const float toggle_width = text_size("Data View", kToolbarLabelFont).x + pt(kToggleExtraWidth);
  const float width = pt(kLayoutSwitchWidth) + gap + gap + toggle_width;  // the line takes no width
  // With a spacing of 8 at one pixel per point the gap is 14; a label 60 wide makes the toggle 95
  // and the group 146 + 28 + 95 = 269, which starts at 731 for a right edge of 1000. In a narrow
  // row the cursor wins, so the group runs past the edge instead of covering the buttons before
  // it.
  const float start = std::max(ImGui::GetCursorScreenPos().x, right - width);
  ImGui::SetCursorScreenPos(ImVec2(start, ImGui::GetCursorScreenPos().y));
  layout_switch(app, actions);
  // The explicit gap replaces the normal item spacing, which it already includes; both sides of
  // the line have to use the value counted in the width above.
  ImGui::SameLine(0.0f, gap);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, gap);
  if (toolbar_toggle_button(app.view_mode == ViewMode::ChartsWithDataView, ToolIcon::Table,
                            "Data View", "Toggle split Data View table panel / T")
          .clicked) {
    // This asks for a change of state, not for a given state, unlike the layout switch.
    actions.toggle_data_view = true;
  }
}

}  // namespace morrowtide
