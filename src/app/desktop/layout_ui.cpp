/*
 * Draws one whole frame of the main window: an undecorated root window over the full viewport,
 * four panels inside it, then whichever dialogs are open. draw_layout measures the header and the
 * status bar first and shares out what remains between the column panel and the central area;
 * draw_panel turns each rectangle into an ImGui child and runs a callback for its contents. Sizes
 * needed before an item exists come from small helpers that the drawing code uses too, so measured
 * and drawn sizes agree. The application is only read, and user input goes into `actions`.
 */
#include "app/desktop/layout_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/desktop/dialogs_ui.h"
#include "app/desktop/status_bar_ui.h"
#include "gui/look.h"
#include "gui/surface_widgets_ui.h"
#include "gui/text_ui.h"
#include "ui/charts/central_panel_ui.h"
#include "ui/charts/chart_toolbar_ui.h"
#include "ui/columns/column_panel_ui.h"

namespace morrowtide {

namespace {

constexpr float kColumnsPanelWidthPoints = 420.0f;
constexpr float kBrandIconPoints = 28.0f;
constexpr FontSpec kBrandNameFont = {FontFamily::Monospace, 17.0f};
constexpr ImU32 kBadgeFill = palette::kSkyLight;
const ImVec2 kBadgeMarginPoints(6.0f, 2.0f);
constexpr float kBadgeRadiusPoints = 4.0f;
constexpr const char* kHelpLabel = "Help";
constexpr const char* kHelpMenuId = "help-menu";
constexpr const char* kCheckForUpdatesLabel = "Check for Updates";
constexpr const char* kAboutLabel = "About Morrowtide";

// ImGui ignores the window padding of a child without a border unless AlwaysUseWindowPadding is
// given; the status bar and the central area have no border and would lose their margins.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysUseWindowPadding;

// The edge of a panel that faces the rest of the window, where the separator line runs.
enum class PanelEdge { None, Top, Bottom, Right };

// The fixed appearance of one panel, with margins in points. `id` names the ImGui child, so it
// must differ between panels.
struct PanelLook {
  const char* id;
  ImU32 fill;
  float margin_x_points;  // left and right
  float margin_y_points;  // top and bottom
  bool border;
  PanelEdge separator;
};

constexpr PanelLook kHeader = {.id = "brand-header",
                               .fill = palette::kPanelFill,
                               .margin_x_points = 14.0f,
                               .margin_y_points = 8.0f,
                               .border = true,
                               .separator = PanelEdge::Bottom};
constexpr PanelLook kStatusBar = {.id = "global-status",
                                  .fill = palette::kPanelFill,
                                  .margin_x_points = 14.0f,
                                  .margin_y_points = 7.0f,
                                  .border = false,
                                  .separator = PanelEdge::Top};
constexpr PanelLook kColumnsPanel = {.id = "columns-panel",
                                     .fill = palette::kPanelFill,
                                     .margin_x_points = 14.0f,
                                     .margin_y_points = 8.0f,
                                     .border = true,
                                     .separator = PanelEdge::Right};
// The horizontal margin also enters central_area_region, which has to match the area drawn here.
constexpr PanelLook kCentralArea = {.id = "central-area",
                                    .fill = palette::kCentralBackground,
                                    .margin_x_points = 14.0f,
                                    .margin_y_points = 8.0f,
                                    .border = false,
                                    .separator = PanelEdge::None};

void paint_separator(const ImVec2& min, const ImVec2& max, PanelEdge edge, ImU32 fill) {
  if (edge == PanelEdge::None) return;
  const float width = pt(1.0f);
  // Starts from the whole panel and moves one side in, so the line lies inside the panel. For a
  // bottom edge with y from 0 to 46 and a width of 1, the strip runs from 45 to 46.
  ImVec2 from = min;
  ImVec2 to = max;
  if (edge == PanelEdge::Top) to.y = min.y + width;
  if (edge == PanelEdge::Bottom) from.y = max.y - width;
  if (edge == PanelEdge::Right) from.x = max.x - width;
  // ImGui's separator colour is translucent; laid over the panel's fill it is the same
  // wherever it runs, over the border or not.
  const ImVec4 line = ImGui::GetStyleColorVec4(ImGuiCol_Separator);
  const ImVec4 under = ImGui::ColorConvertU32ToFloat4(fill);
  // Blends by hand and stores full opacity. A line channel of 0.2 at alpha 0.5 over a fill of 1.0
  // gives 0.2 * 0.5 + 1.0 * 0.5 = 0.6.
  const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(
      line.x * line.w + under.x * (1.0f - line.w), line.y * line.w + under.y * (1.0f - line.w),
      line.z * line.w + under.z * (1.0f - line.w), 1.0f));
  ImDrawList& list = *ImGui::GetWindowDrawList();
  // Over the panel's border, which the window clips away from its contents.
  list.PushClipRect(min, max, false);
  list.AddRectFilled(from, to, colour);
  list.PopClipRect();
}

// One panel: an undecorated child of the root area at a fixed rectangle, with its fill,
// inner margin and border, whose contents `draw` adds with the panel as the current window.
template <class Draw>
void draw_panel(const PanelLook& look, ImVec2 position, ImVec2 size, Draw&& draw) {
  // BeginChild takes a size of zero or less as relative to the space left in the parent, and a
  // very small main window can bring the middle panels there. One pixel keeps the rectangle
  // explicit.
  size = ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
  ImGui::SetCursorScreenPos(position);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, look.fill);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::kBorder);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                      pt(ImVec2(look.margin_x_points, look.margin_y_points)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, look.border ? pt(1.0f) : 0.0f);
  const bool shown = ImGui::BeginChild(look.id, size, look.border, kPanelFlags);
  // The child has taken these values by now. Popping them before `draw` keeps the panel's padding,
  // border and colours out of whatever the contents open themselves.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (shown) {
    draw();
    // Painted after the contents, so that the line lies on top of them.
    paint_separator(position, ImVec2(position.x + size.x, position.y + size.y), look.separator,
                    look.fill);
  }
  // Needed even when BeginChild returned false.
  ImGui::EndChild();
}

// Used for the header's height, for the badge's place in the row and for painting it, so all three
// agree.
ImVec2 badge_size() {
  const ImVec2 text = text_size(fmt::format("v{}", APP_VERSION), text_style_font(TextStyle::Small));
  const ImVec2 margin = pt(kBadgeMarginPoints);
  return ImVec2(text.x + 2.0f * margin.x, text.y + 2.0f * margin.y);
}

// Lets the header reserve the right edge for "Help" before the button is drawn. The font scope is
// needed because CalcTextSize measures in the current font.
ImVec2 help_button_size() {
  const FontScope font(text_style_font(TextStyle::Button));
  const ImVec2 label = ImGui::CalcTextSize(kHelpLabel);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  return ImVec2(label.x + 2.0f * padding.x,
                std::max(pt(kMinInteractHeightPoints), label.y + 2.0f * padding.y));
}

// Rounded to whole pixels, 558.6 becoming 559 for example. draw_layout and central_area_region
// both take the width from here, so the region matches the panel beside it.
float columns_panel_width() {
  return std::round(pt(kColumnsPanelWidthPoints));
}

// The tallest of the four items decides. draw_layout sizes the panel with this and
// draw_brand_header centres "Help" in it.
float header_row_height() {
  return row_height(std::max(
      {pt(kBrandIconPoints), line_height(kBrandNameFont), badge_size().y, help_button_size().y}));
}

}  // namespace

void version_badge() {
  const std::string version = fmt::format("v{}", APP_VERSION);
  // Read before the Dummy below, which moves the cursor on.
  const ImVec2 position = ImGui::GetCursorScreenPos();
  const ImVec2 size = badge_size();
  // Painting through the draw list takes up no space in the layout, so this empty item claims it
  // for the badge.
  ImGui::Dummy(size);
  ImDrawList& list = *ImGui::GetWindowDrawList();
  list.AddRectFilled(position, ImVec2(position.x + size.x, position.y + size.y), kBadgeFill,
                     pt(kBadgeRadiusPoints));
  const ImVec2 margin = pt(kBadgeMarginPoints);
  paint_text(list, ImVec2(position.x + margin.x, position.y + margin.y), version,
             text_style_font(TextStyle::Small), palette::kAccent);
}

void help_menu_ui(UserActions& actions) {
  const FontScope font(text_style_font(TextStyle::Button));
  // Both entries are buttons as wide as the wider of them.
  const float width =
      std::max(ImGui::CalcTextSize(kCheckForUpdatesLabel).x, ImGui::CalcTextSize(kAboutLabel).x) +
      2.0f * ImGui::GetStyle().FramePadding.x;
  // The width was measured in pixels and is turned back into points here: 150 pixels at 1.5 pixels
  // per point give 100.
  const ImVec2 size(width / pt(1.0f), 0.0f);
  if (button(kCheckForUpdatesLabel, size)) {
    actions.check_for_updates = true;
    // A plain button leaves the popup open, unlike an ImGui menu item, so each entry closes it
    // explicitly.
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  if (button(kAboutLabel, size)) {
    actions.open_about = true;
    ImGui::CloseCurrentPopup();
  }
}

void help_menu_button(UserActions& actions) {
  {
    // The braces end this font before the menu is begun; help_menu_ui sets its own.
    const FontScope font(text_style_font(TextStyle::Button));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kPrimaryText);
    if (button(kHelpLabel)) ImGui::OpenPopup(kHelpMenuId);
    ImGui::PopStyleColor();
  }
  // The menu hangs below the button, aligned with its right edge.
  ImGui::SetNextWindowPos(ImGui::GetItemRectMax(), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  // ImGui remembers under this id whether the menu is open, so the click is needed in one frame
  // only. EndPopup is called only after a true result, unlike End and EndChild.
  if (ImGui::BeginPopup(kHelpMenuId)) {
    help_menu_ui(actions);
    ImGui::EndPopup();
  }
}

void draw_brand_header(const DesktopApp& app, UserActions& actions) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  const float height = header_row_height();
  RowLayout row(origin, height);
  // "Help" keeps its place at the right edge; in a window too narrow for the whole row the
  // brand is cut where "Help" begins.
  const ImVec2 help = help_button_size();
  // With the row from 14 to 986 and a button 50 wide, "Help" starts at 936, and an item spacing of
  // 8 cuts the brand at 928. The lower bound keeps the button from starting left of the row.
  const float help_left = std::max(origin.x, right - help.x);
  ImGui::PushClipRect(
      ImVec2(origin.x, origin.y),
      ImVec2(std::max(origin.x, help_left - ImGui::GetStyle().ItemSpacing.x), origin.y + height),
      true);
  const ImVec2 icon = pt(ImVec2(kBrandIconPoints, kBrandIconPoints));
  // Each place call is given the size of the item drawn right after it, so the two must change
  // together.
  row.place(icon);
  ImGui::Image(reinterpret_cast<ImTextureID>(app.brand_texture), icon);

  row.place(text_size("MORROWTIDE", kBrandNameFont));
  text("MORROWTIDE", kBrandNameFont, palette::kPrimaryText);

  row.place(badge_size());
  version_badge();
  ImGui::PopClipRect();

  // Centred in the row, rounded down to a whole offset: a button 24 high in a row of 29 starts 2
  // below the top.
  ImGui::SetCursorScreenPos(ImVec2(help_left, origin.y + std::floor((height - help.y) * 0.5f)));
  help_menu_button(actions);
}

void draw_layout(const DesktopApp& app, BoundInputs inputs, UserActions& actions,
                 DrawState& state) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  const ImVec2 origin = viewport.Pos;
  const ImVec2 size = viewport.Size;
  // Whole pixels, so that the panels' edges are sharp.
  const float header_height = std::ceil(2.0f * pt(kHeader.margin_y_points) + header_row_height());
  // The status bar's height depends on the width its contents get, so it is measured with both
  // side margins taken off, before any panel is placed.
  const float status_height =
      std::ceil(2.0f * pt(kStatusBar.margin_y_points) +
                status_bar_content_height(app, size.x - 2.0f * pt(kStatusBar.margin_x_points)));
  const float middle_top = origin.y + header_height;
  // In a window 600 high with a header of 46 and a status bar of 44, the middle starts 46 down and
  // is 510 high. A tiny window can make this negative; draw_panel raises it to 1.
  const float middle_height = size.y - header_height - status_height;
  const float columns_width = columns_panel_width();

  // Each callback runs before its draw_panel call returns, so capturing by reference is enough.
  draw_panel(kHeader, origin, ImVec2(size.x, header_height),
             [&] { draw_brand_header(app, actions); });
  draw_panel(kStatusBar, ImVec2(origin.x, origin.y + size.y - status_height),
             ImVec2(size.x, status_height), [&] { draw_status_bar(app, actions); });
  draw_panel(kColumnsPanel, ImVec2(origin.x, middle_top), ImVec2(columns_width, middle_height),
             [&] { draw_columns_panel(app, inputs.column_search, actions, state); });
  draw_panel(kCentralArea, ImVec2(origin.x + columns_width, middle_top),
             ImVec2(size.x - columns_width, middle_height),
             [&] { draw_central_panel(app, inputs.range, actions, state); });
}

ViewRegion central_area_region() {
  const float width = ImGui::GetMainViewport()->Size.x - columns_panel_width();
  // For a display 1000 wide at one pixel per point: 1000 - 420 - 2 * 14 = 552. A window narrower
  // than the column panel gives zero, not a negative width.
  return region_of_width(std::max(0.0f, width - 2.0f * pt(kCentralArea.margin_x_points)));
}

void read_frame_keys(UserActions& actions) {
  // Stored first, because `actions` is all that read_chart_shortcuts is given.
  actions.central_region = central_area_region();
  read_chart_shortcuts(actions);
}

void draw_frame(const DesktopApp& app, BoundInputs inputs, UserActions& actions, DrawState& state) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  // Set in every frame, so the root follows the main window as it is resized.
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  // Without padding, border or rounding the panels can reach the very edges of the viewport, where
  // draw_layout places them.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCentralBackground);
  // NoBringToFrontOnFocus keeps a click on a panel from raising the root over an open dialog.
  ImGui::Begin("root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Undone before the layout is drawn, so the zero padding and border do not spread to popups and
  // dialogs.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  draw_layout(app, inputs, actions, state);
  ImGui::End();

  // Windows of their own, hence after the root's End. A click on "About Morrowtide" above changes
  // `actions`, not `app`, so this test does not see it until the application has acted on it.
  if (app.about_open) show_about_window(app, actions);
  if (app.update_window) show_update_window(app, actions);
}

DrawFrame frame_drawing(DrawState& state) {
  // Holds a reference to `state`, not a copy, so what one frame leaves there is found by the next.
  return [&state](const DesktopApp& app, BoundInputs inputs, UserActions& actions) {
    draw_frame(app, inputs, actions, state);
  };
}

}  // namespace morrowtide
