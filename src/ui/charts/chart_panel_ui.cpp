/*
 * Draws one chart cell in immediate mode and turns pointer input on it into requests for the
 * caller. chart_panel_ui paints the header, which may change the colour, then builds the plot's
 * items and spec from that colour, draws the plot, and hands the resulting transform and
 * interaction to the gesture of the active tool. A drag lasts many frames, so its start is kept in
 * ChartFrameExchange, which the caller has to pass in again on the next frame; finished gestures,
 * picked colours and the first chart's range go into its report. Lengths are written in points and
 * go through pt() before they reach ImGui, and dividing by pt(1.0f) leads back to points.
 */
#include "ui/charts/chart_panel_ui.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <span>
#include <utility>

#include "gui/chart_format.h"
#include "gui/key_queue.h"
#include "gui/paint_ui.h"
#include "gui/palette.h"
#include "gui/text_ui.h"
#include "platform/saturating.h"
#include "ui/charts/chart_rules.h"

namespace morrowtide {
namespace {

// Layout, in points.
constexpr float kPanelItemSpacing = 4.0f;  // vertical, between the header, plot and gestures
constexpr float kHeaderHeight = 26.0f;
constexpr float kBoxRounding = 4.0f;  // of the header row and the swatch
constexpr float kBoxBorder = 1.0f;
constexpr float kSwatchCentreX = 12.0f;  // from the row's left edge
// With the centre at 12, the swatch runs from 2 to 22 points, so kLabelLeft has to move along with
// either value.
constexpr float kSwatchHalfWidth = 10.0f;
constexpr float kSwatchHalfHeight = 9.0f;
constexpr float kSwatchDotRadius = 5.0f;
constexpr float kMenuGap = 2.0f;     // between the swatch and its menu
constexpr float kLabelLeft = 26.0f;  // from the row's left edge, 4 points right of the swatch
constexpr float kLabelInset = 2.0f;  // the label's clip inside the row's other edges
constexpr float kPlotHeightOneColumn = 260.0f;
constexpr float kPlotHeightGrid = 220.0f;
constexpr double kYFitMargin = 0.08;  // of the fitted span, below and above
constexpr float kMinYAxisWidth = 56.0f;
constexpr float kSeriesLineWidth = 1.2f;
constexpr float kMarkerWidth = 1.6f;
constexpr float kMarkerDash = 8.0f;
constexpr float kMarkerGap = 5.0f;
constexpr float kRangeBandStroke = 2.0f;
constexpr float kBoxStroke = 1.5f;
// The colour menu.
constexpr size_t kMenuColumns = 5;
constexpr float kMenuSpacing = 4.0f;
constexpr float kMenuSwatchSize = 22.0f;
constexpr float kMenuHaloRadius = 9.0f;  // the hover halo and the ring of the current colour
constexpr float kMenuRingStroke = 1.5f;
constexpr float kMenuDiscRadius = 6.5f;

constexpr ImU32 kChartSkyHalo = palette::with_alpha(palette::kAccent, 31);
constexpr ImU32 kCursorEmerald = palette::kEmerald;
constexpr ImU32 kSelectionAmber = palette::kAmber;
constexpr ImU32 kSelectionAmberFill = palette::with_alpha(palette::kAmber, 42);
constexpr ImU32 kMarkerRose = palette::kRose;
constexpr FontSpec kChartLabelFont{FontFamily::Proportional, 12.5f};

// A filled rounded rectangle with a border inside its edge.
void paint_chart_box(ImDrawList& list, const ImRect& rect, ImU32 fill, ImU32 border) {
  list.AddRectFilled(rect.Min, rect.Max, fill, pt(kBoxRounding));
  add_inner_border(list, rect, border, pt(kBoxRounding), pt(kBoxBorder));
}

// Escape this frame. Popups close on Escape only with keyboard navigation on, which the
// interface leaves off, so the menu watches for it itself.
bool colour_menu_escape_pressed() {
  // The key queue is preferred when there is one; without it ImGui's own key state is asked, with
  // repeat off so that a held key counts once.
  const GuiServices* services = gui_services();
  if (services != nullptr && services->keys != nullptr) {
    return services->keys->pressed(GLFW_KEY_ESCAPE);
  }
  return ImGui::IsKeyPressedMap(ImGuiKey_Escape, false);
}

// A click anywhere counts, inside the menu or outside it: a picked colour and a click elsewhere
// both end the menu.
bool colour_menu_any_click() {
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
         ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
         ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
}

// The colour swatch at the left of the header and the menu it opens.
void colour_swatch(const ImRect& row, const std::string& column_name, Rgba& colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 centre(row.Min.x + pt(kSwatchCentreX), row.GetCenter().y);
  const ImRect swatch(centre.x - pt(kSwatchHalfWidth), centre.y - pt(kSwatchHalfHeight),
                      centre.x + pt(kSwatchHalfWidth), centre.y + pt(kSwatchHalfHeight));
  // The id comes from the column name under the top of the ID stack. chart_panel_ui has put the
  // plot's id there, so two charts with the same column name still get different swatches and
  // menus.
  const ImGuiID id = ImHashData(column_name.data(), column_name.size(), window->IDStack.back());
  bool hovered = false;
  bool held = false;
  // ItemAdd is false when the swatch is clipped away. The button is then not run, and hovered and
  // held keep their false values for the painting below.
  const bool pressed =
      ImGui::ItemAdd(swatch, id) && ImGui::ButtonBehavior(swatch, id, &hovered, &held);
  const ImGuiContext& g = *GImGui;
  const bool focused = g.NavId == id && !g.NavDisableHighlight;
  ImDrawList& list = *window->DrawList;
  paint_chart_box(list, swatch, palette::kPanelFill,
                  hovered || focused ? palette::kAccent : palette::kBorder);
  // The dot is painted before the menu runs, so a colour picked in this frame shows here from the
  // next frame on, while the plot, drawn later, already uses it.
  list.AddCircleFilled(centre, pt(kSwatchDotRadius), colour);

  const ImGuiID menu_id = ImHashStr("colour-menu", 0, id);
  if (pressed) ImGui::OpenPopupEx(menu_id);
  // Without an open popup no window begins below, and a position set for the next window would
  // have nothing to apply to.
  if (!ImGui::IsPopupOpen(menu_id, ImGuiPopupFlags_None)) return;
  ImGui::SetNextWindowPos(ImVec2(swatch.Min.x, swatch.Max.y + pt(kMenuGap)));
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
    // The menu's body has to run before the closing test: the mouse press that picks a colour is
    // also a click that closes the popup. The click that opens the menu does not close it again,
    // because the swatch reports its press at the mouse release, when IsMouseClicked is already
    // false.
    series_colour_menu(colour, menu_id);
    if (colour_menu_escape_pressed() || colour_menu_any_click()) ImGui::CloseCurrentPopup();
    // EndPopup belongs to a BeginPopupEx that returned true, also in the frame in which the popup
    // is closed.
    ImGui::EndPopup();
  }
}

// The header row: swatch, then "#{} {}" cut at the row's right edge. The number and the name
// are painted one after the other, so that no text is put together for it.
void chart_header(const M4Series& series, uint64_t chart_number, Rgba& colour,
                  float cell_width_points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 min = window->DC.CursorPos;
  const ImRect row(min, ImVec2(min.x + pt(cell_width_points), min.y + pt(kHeaderHeight)));
  // The row takes its space in the layout even when it is scrolled out of view. Only then does the
  // clip test leave early, skipping the paint, the swatch and its menu, so scrolling does not
  // shift what follows.
  ImGui::ItemSize(row);
  if (!ImGui::ItemAdd(row, 0)) return;
  paint_chart_box(*window->DrawList, row, palette::kPanelFill, palette::kBorder);
  colour_swatch(row, series.source_column_name, colour);

  // The text lives in this local's own array and view() points into it, so it has to stay alive
  // until both paint calls are done.
  const ChartNumberText number = chart_number_text(chart_number);
  const ImVec2 number_size = text_size(number.view(), kChartLabelFont);
  const ImVec2 at(row.Min.x + pt(kLabelLeft), row.GetCenter().y - number_size.y * 0.5f);
  ImDrawList& list = *window->DrawList;
  // A long column name is cut, not shortened. In a row 300 points wide the text can show between
  // 26 and 298 points, which keeps it off the swatch and the border. The clip is also cut down to
  // the one already in force, so a partly scrolled row stays inside its window.
  list.PushClipRect(ImVec2(row.Min.x + pt(kLabelLeft), row.Min.y + pt(kLabelInset)),
                    ImVec2(row.Max.x - pt(kLabelInset), row.Max.y - pt(kLabelInset)), true);
  paint_text(list, at, number.view(), kChartLabelFont, palette::kPrimaryText);
  // The name starts where the measured number ends. The trailing space in "#12 " is part of that
  // width and makes the gap between the two.
  paint_text(list, ImVec2(at.x + number_size.x, at.y), series.source_column_name, kChartLabelFont,
             palette::kPrimaryText);
  list.PopClipRect();
}

// Turns the frame's view into the plot's settings. Lines and markers are left for the caller to
// fill in, since the spec only refers to them.
PlotSpec chart_plot_spec(const M4Series& series, ImGuiID id, const ChartFrameView& view) {
  const uint64_t counter = view.viewport_change_counter;
  PlotSpec spec;
  spec.id = id;
  spec.size = ImVec2(pt(view.cell_width_points),
                     pt(view.vertical_layout ? kPlotHeightOneColumn : kPlotHeightGrid));
  // Both links are hashed from the counter alone, without the ID stack or the series id, so all
  // charts drawn with the same counter share one X axis and one cursor. The two seed strings keep
  // the links apart from each other.
  spec.x_link = ImHashData(&counter, sizeof counter, ImHashStr("x-axis"));
  spec.cursor_link = ImHashData(&counter, sizeof counter, ImHashStr("x-cursor"));
  // The view range is only the starting point of the X axis. A changed counter gives the plot a
  // new id and a new link, which is how a new range takes effect.
  spec.x = PlotAxis{
      AxisBounds::Initial,
      {static_cast<double>(view.view_range.start_ms), static_cast<double>(view.view_range.end_ms)},
      0.0,
      AxisTicks::Time,
      axis_time_formatter};
  // Y follows the data unless bounds are stored for this series. With the margin of 0.08, data
  // from 0 to 100 is shown from -8 to 108.
  spec.y = PlotAxis{AxisBounds::Fit, {}, kYFitMargin, AxisTicks::Values, axis_number_formatter};
  if (view.y_bounds != nullptr) {
    if (const auto fixed = view.y_bounds->find(series.id); fixed != view.y_bounds->end()) {
      spec.y.rule = AxisBounds::Fixed;
      spec.y.bounds = {fixed->second.first, fixed->second.second};
    }
  }
  // Dragging pans only with the Pan tool. With the others the same drag has to stay free for the
  // range or box gesture.
  spec.pan_x = view.chart_tool == ChartTool::Pan;
  spec.min_y_axis_width = pt(kMinYAxisWidth);
  spec.hover = write_chart_hover_text;
  spec.colours.cursor = kCursorEmerald;
  return spec;
}

// Plot coordinates are doubles while reports and the range anchor hold whole milliseconds; both
// take this one conversion, so they round alike.
int64_t chart_whole_ms(double value) {
  return saturating_round<int64_t>(value);
}

// The caller runs this for position 0 only, as linked charts share their X range and one report is
// enough. The plot width is given in points: 1200 pixels at two pixels per point become 600.
void report_first_chart(const PlotFrame& plot, ChartFrameReport& report) {
  const PlotTransform& t = plot.transform;
  report.plot_range = ChartFrameReport::PlotRange{chart_whole_ms(t.x.min), chart_whole_ms(t.x.max),
                                                  t.area.GetWidth() / pt(1.0f)};
  if (plot.interaction.clicked == ImGuiMouseButton_Right) report.step_back = true;
}

// A drag with the Data View range tool: the anchor at the press, the band while held, the
// range at the release.
void data_view_range_gesture(const PlotFrame& plot, ChartFrameExchange& exchange) {
  const PlotInteraction& in = plot.interaction;
  const PlotTransform& t = plot.transform;
  const double left = t.area.Min.x;
  const double right = t.area.Max.x;
  // The anchor is kept as a time and not as a pixel, so it stays on the same data if the axis
  // moves or is resized during the drag.
  const auto value_ms = [&](float x) { return chart_whole_ms(t.x_at(x)); };
  if (in.drag_started && ImGui::IsMouseDown(ImGuiMouseButton_Left) && in.pointer) {
    exchange.range_drag_start_ms = value_ms(in.pointer->x);
  }
  if (in.dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left) && in.pointer &&
      exchange.range_drag_start_ms) {
    // The anchor may by now lie outside the visible range. It is clamped as a double before it is
    // narrowed to float: with a plot from 100 to 500, an anchor at 80 and the pointer at 300, the
    // band runs from 100 to 300. Only the drawing is clamped, not the times reported at the
    // release.
    const double anchor = t.screen_x(static_cast<double>(*exchange.range_drag_start_ms));
    const auto a = static_cast<float>(std::clamp(anchor, left, right));
    const auto b = static_cast<float>(std::clamp(static_cast<double>(in.pointer->x), left, right));
    // The drag may go either way, so the edges are sorted; the band always spans the plot's full
    // height.
    const ImVec2 min(std::min(a, b), t.area.Min.y);
    const ImVec2 max(std::max(a, b), t.area.Max.y);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(min, max, kSelectionAmberFill);
    add_inner_border(list, ImRect(min, max), kSelectionAmber, 0.0f, pt(kRangeBandStroke));
  }
  if (in.drag_ended && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    // The anchor is taken out and cleared in one step, so the drag is over even when the pointer
    // is gone or both ends fall on the same millisecond. In those cases the report is left as it
    // was.
    const std::optional<int64_t> start = std::exchange(exchange.range_drag_start_ms, std::nullopt);
    if (in.pointer && start) {
      if (const auto range = data_view_drag_range(*start, value_ms(in.pointer->x))) {
        exchange.report.data_view_selection = range;
      }
    }
  }
}

// The size limits of box_large_enough are in points, the box is in pixels. At two pixels per point
// a box 6 pixels wide is 3 points wide and falls short of the limit of 4, whatever the display's
// density.
RectF box_rect_in_points(const RectF& pixels) {
  const float per_point = pt(1.0f);
  return RectF{{pixels.min.x / per_point, pixels.min.y / per_point},
               {pixels.max.x / per_point, pixels.max.y / per_point}};
}

// A box selection with a box-zoom tool. Positions are the context's screen coordinates; the
// chart that started the selection draws and finishes it.
void box_selection_gesture(const std::string& series_id, ChartTool tool, const PlotFrame& plot,
                           ChartFrameExchange& exchange) {
  const PlotInteraction& in = plot.interaction;
  const PlotTransform& t = plot.transform;
  if (in.drag_started && ImGui::IsMouseDown(ImGuiMouseButton_Left) && in.pointer) {
    // The tool is stored with the start. The steps below use the stored one, so a change between
    // box-zoom tools during the drag does not change the shape of the box.
    exchange.box_zoom_drag = BoxSelection{series_id, in.pointer->x, in.pointer->y, tool};
  }
  // The exchange is shared by the charts of the frame, so each one passes over a box that another
  // chart has started.
  if (!exchange.box_zoom_drag || exchange.box_zoom_drag->series_id != series_id) return;
  // This refers into the optional and is valid only until the reset at the end; the selection
  // lambda uses it too and must not be called after that.
  const BoxSelection& box = *exchange.box_zoom_drag;
  const RectF area{{t.area.Min.x, t.area.Min.y}, {t.area.Max.x, t.area.Max.y}};
  // Computed anew from the current pointer on each call, so the box drawn while the button is down
  // and the one finished at the release follow the same rule. Without a pointer there is no box.
  const auto selection = [&]() -> std::optional<RectF> {
    if (!in.pointer) return std::nullopt;
    return clamp_box_selection(area, {box.start_x, box.start_y}, {in.pointer->x, in.pointer->y},
                               box.tool);
  };
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    if (const std::optional<RectF> rect = selection()) {
      // The stroke lies inside the box: its path runs half a stroke inside the edge.
      ImDrawList& list = *ImGui::GetWindowDrawList();
      list.PushClipRect(t.area.Min, t.area.Max, true);
      add_inner_border(list, ImRect(rect->min.x, rect->min.y, rect->max.x, rect->max.y),
                       kSelectionAmber, 0.0f, pt(kBoxStroke));
      list.PopClipRect();
    }
  }
  if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left)) return;
  if (const std::optional<RectF> rect = selection();
      rect && box_large_enough(box_rect_in_points(*rect), box.tool)) {
    // Screen Y grows downwards, so the top left corner usually has the larger Y value.
    // box_zoom_result sorts both axes, and the corners can be passed as they come.
    const PlotPoint a = t.value_at(ImVec2(rect->min.x, rect->min.y));
    const PlotPoint b = t.value_at(ImVec2(rect->max.x, rect->max.y));
    exchange.report.box_zoom =
        box_zoom_result(series_id, box.tool, {a.first, a.second}, {b.first, b.second});
  }
  // The drag ends with the release whether or not a zoom was reported; a box that is too small is
  // dropped like a plain click.
  exchange.box_zoom_drag.reset();
}

// These are the tools for which clamp_box_selection gives a box. A new box tool has to be added
// here, there, and in box_large_enough and box_zoom_result.
bool box_zoom_tool(ChartTool tool) {
  return tool == ChartTool::ZoomXY || tool == ChartTool::ZoomX || tool == ChartTool::ZoomY;
}

}  // namespace

void series_colour_menu(Rgba& colour, ImGuiID id) {
  // The override makes the ids below depend on `id` alone and not on the popup window's own id.
  ImGui::PushOverrideID(id);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(kMenuSpacing), pt(kMenuSpacing)));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  for (size_t i = 0; i < palette::kSeriesPalette.size(); ++i) {
    const Rgba swatch_colour = palette::kSeriesPalette[i];
    const ImGuiID swatch_id = window->GetID(static_cast<int>(i));
    const ImVec2 min = window->DC.CursorPos;
    const ImRect rect(min, ImVec2(min.x + pt(kMenuSwatchSize), min.y + pt(kMenuSwatchSize)));
    ImGui::ItemSize(rect);
    if (ImGui::ItemAdd(rect, swatch_id)) {
      bool hovered = false;
      bool held = false;
      // The choice is made on the press and not on the release. The same press closes the popup in
      // colour_swatch, so a button that waited for the release would never see it.
      if (ImGui::ButtonBehavior(rect, swatch_id, &hovered, &held,
                                ImGuiButtonFlags_PressedOnClick)) {
        colour = swatch_colour;
      }
      ImDrawList& list = *window->DrawList;
      const ImVec2 centre = rect.GetCenter();
      if (hovered) list.AddCircleFilled(centre, pt(kMenuHaloRadius), kChartSkyHalo);
      // Compared after the click has been handled, so the picked swatch gets its ring in the same
      // frame.
      if (swatch_colour == colour) {
        list.AddCircle(centre, pt(kMenuHaloRadius), palette::kAccent, 0, pt(kMenuRingStroke));
      }
      list.AddCircleFilled(centre, pt(kMenuDiscRadius), swatch_colour);
    }
    // After the indices 4 and 9 the line is left to break. With ten colours this gives two full
    // rows, and no pending SameLine remains after the last one.
    if ((i + 1) % kMenuColumns != 0) ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

SeriesPlotItems series_plot_items(const M4Series& series, Rgba colour,
                                  std::optional<int64_t> selected_row_x_ms) {
  SeriesPlotItems items;
  // The points are used where they are, so `series` has to outlive the returned items.
  items.line = PlotLine{series.source_column_name, series.points, colour, pt(kSeriesLineWidth)};
  if (selected_row_x_ms) {
    // The marker's name, "selected row", is never shown: the charts have no legend.
    items.marker = PlotMarker{static_cast<double>(*selected_row_x_ms), kMarkerRose,
                              pt(kMarkerWidth), pt(kMarkerDash), pt(kMarkerGap)};
  }
  return items;
}

PlotFrame chart_panel_ui(const M4Series& series, uint64_t chart_number, Rgba& colour,
                         size_t position, const ChartFrameView& view,
                         ChartFrameExchange& exchange) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const uint64_t counter = view.viewport_change_counter;
  // The plot's identity, (counter, series id) within the caller's scope, is also the scope of
  // the chart's other widgets.
  const ImGuiID plot_id = ImHashData(series.id.data(), series.id.size(),
                                     ImHashData(&counter, sizeof counter, window->IDStack.back()));
  // The id already contains the caller's scope, so it replaces the top of the stack instead of
  // being hashed into it once more.
  ImGui::PushOverrideID(plot_id);
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(kPanelItemSpacing)));

  // The header changes `colour` through its reference, and comparing it with this copy is how a
  // pick is noticed. Picking the colour already in use reports nothing.
  const Rgba received = colour;
  chart_header(series, chart_number, colour, view.cell_width_points);
  if (colour != received) {
    exchange.report.colour_changes.emplace_back(series.id, colour);
  }

  // Built after the header so that a new colour reaches the line at once. The spec below holds
  // spans into this local, which therefore has to live until the plot is drawn.
  const SeriesPlotItems items = series_plot_items(series, colour, view.selected_row_x_ms);
  PlotSpec spec = chart_plot_spec(series, plot_id, view);
  spec.lines = std::span(&items.line, 1);
  if (items.marker) spec.markers = std::span(&*items.marker, 1);
  // The gestures need this frame's transform to turn pixels into values, and what they paint has
  // to lie on top of the plot, so they come after it.
  const PlotFrame plot = draw_line_plot(spec);

  if (position == 0) report_first_chart(plot, exchange.report);
  // At most one gesture runs for the active tool. With Pan neither does, as the plot widget
  // handles that drag itself.
  if (view.chart_tool == ChartTool::DataRange) {
    data_view_range_gesture(plot, exchange);
  } else if (box_zoom_tool(view.chart_tool)) {
    box_selection_gesture(series.id, view.chart_tool, plot, exchange);
  }

  // The spacing after the chart is the caller's.
  ImGui::PopStyleVar();
  // Ending the group makes the header and plot one item and moves the cursor on by the item
  // spacing then in force, so the panel's own spacing has to be popped first.
  ImGui::EndGroup();
  ImGui::PopID();
  return plot;
}

}  // namespace morrowtide
