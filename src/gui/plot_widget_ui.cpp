// The line-chart widget: draw_line_plot, which puts together the plot's state
// (plot_state_ui), layout (plot_layout_ui), pointer (plot_pointer_ui), linked cursor
// (plot_cursor_ui), axes (plot_axes_ui), lines (plot_lines_ui) and hover label (plot_hover_ui).

#include "gui/plot_widget_ui.h"

#include <optional>

#include "gui/plot_axes_ui.h"
#include "gui/plot_cursor_ui.h"
#include "gui/plot_hover_ui.h"
#include "gui/plot_layout_ui.h"
#include "gui/plot_lines_ui.h"
#include "gui/plot_pointer_ui.h"
#include "gui/plot_state_ui.h"

namespace morrowtide {
namespace {

// Later calls paint over earlier ones, which puts the cursor lines above the data. The border
// waits until the inner clip is popped, since that clip would cut off whatever part of its stroke
// lies outside the area.
void draw_plot_contents(ImDrawList* list, WidgetContext& ctx, const PlotSpec& spec,
                        const PlotTransform& t, std::optional<double> cursor,
                        const PlotInteraction& interaction) {
  list->PushClipRect(t.area.Min, t.area.Max, true);
  for (const PlotLine& line : spec.lines) draw_plot_line(list, ctx.run, line, t);
  for (const PlotMarker& marker : spec.markers) draw_marker(list, marker, t);
  if (cursor) {
    // A linked cursor can come from a plot with another X range, so it may fall outside this area
    // and is then left out.
    const double x = t.screen_x(*cursor);
    if (x >= t.area.Min.x && x <= t.area.Max.x) {
      const float fx = pixel_centre(x);
      list->AddLine(ImVec2(fx, t.area.Min.y), ImVec2(fx, t.area.Max.y), spec.colours.cursor);
    }
  }
  if (interaction.hovered && interaction.pointer) {
    const float y = pixel_centre(interaction.pointer->y);
    list->AddLine(ImVec2(t.area.Min.x, y), ImVec2(t.area.Max.x, y), spec.colours.cursor);
  }
  list->PopClipRect();
  list->AddRect(t.area.Min, t.area.Max, spec.colours.border);
}

}  // namespace

double PlotTransform::x_at(double screen_x) const {
  // Positions outside the area give fractions below 0 or above 1, which the hover search uses near
  // the edges. In an area from 100 to 300, 150 gives 0.25.
  const double t = (screen_x - area.Min.x) / (static_cast<double>(area.Max.x) - area.Min.x);
  return value_along(t, x);
}

double PlotTransform::y_at(double screen_y) const {
  // Screen Y grows downwards, so the fraction is taken from the bottom edge: in an area from 0 to
  // 200, 150 gives 0.25.
  const double t = (area.Max.y - screen_y) / (static_cast<double>(area.Max.y) - area.Min.y);
  return value_along(t, y);
}

double PlotTransform::screen_x(double value) const {
  const double t = fraction_along(value, x);
  // Weighting both edges returns them exactly at 0 and 1; 0.25 between 100 and 300 gives 75 + 75 =
  // 150.
  return t * area.Max.x + (1.0 - t) * area.Min.x;
}

double PlotTransform::screen_y(double value) const {
  const double t = fraction_along(value, y);
  return t * area.Min.y + (1.0 - t) * area.Max.y;
}

PlotFrame draw_line_plot(const PlotSpec& spec) {
  WidgetContext& ctx = widget_context();
  const int frame_number = ImGui::GetFrameCount();
  // Sweeping precedes the lookups below, so it can't erase an entry this call refers to, and a
  // plot whose state was dropped starts as new.
  sweep_plot_states(ctx, frame_number);
  ImGuiWindow* window = ImGui::GetCurrentWindow();

  const auto [state_it, new_plot] = ctx.plots.try_emplace(spec.id);
  PlotState& state = state_it->second;
  state.last_frame = frame_number;
  bool fresh_x = new_plot;
  XView* x_view = &state.x_view;
  if (spec.x_link != 0) {
    const auto [link_it, new_link] = ctx.x_links.try_emplace(spec.x_link);
    link_it->second.last_frame = frame_number;
    x_view = &link_it->second.view;
    // Only the plot that creates the link counts as fresh here; one that joins later takes the
    // group's range as it stands.
    fresh_x = new_link;
  }
  apply_rule(spec.x, spec.lines, true, fresh_x, x_view->range);
  // The pan comes before usable_range and the copy into state.x, so layout, pointer and drawing
  // all work with the range after the move.
  advance_pan(*x_view);
  x_view->range = usable_range(x_view->range);
  apply_rule(spec.y, spec.lines, false, new_plot, state.y);
  state.x = x_view->range;

  PlotFrame out;
  // A skipped window gets no layout or input; the transform falls back on the area last recorded,
  // which is empty for a plot never laid out.
  if (window->SkipItems) {
    out.transform = PlotTransform{state.area, state.x, state.y};
    return out;
  }
  const LabelFont font{spec.font != nullptr ? spec.font : ImGui::GetFont(),
                       spec.font_size > 0.0f ? spec.font_size : ImGui::GetFontSize()};
  out.frame = ImRect(window->DC.CursorPos, add_points(window->DC.CursorPos, spec.size));
  ImGui::ItemSize(out.frame);
  const bool visible = ImGui::ItemAdd(out.frame, spec.id);
  const AxisRange x = state.x;
  const ImRect area = lay_out_plot(spec, out.frame, x, state.y, font, ctx.y_labels);
  out.interaction = track_pointer(spec, state, window, area, *x_view);
  // The area and window must be stored before linked_cursor_x runs, as it tests the pointer
  // against this state.
  state.area = area;
  state.window_id = window->ID;
  out.transform = PlotTransform{area, x, state.y};
  const std::optional<double> cursor = linked_cursor_x(ctx, spec, frame_number);
  // Only drawing is left out for a clipped plot: the steps above still have to run, so that a drag
  // goes on and the link group stays current.
  if (!visible) return out;

  measure_tick_labels(spec.x, x, area.GetWidth(), font, true, ctx.x_labels);
  ImDrawList* list = window->DrawList;
  list->PushClipRect(out.frame.Min, out.frame.Max, true);
  draw_axes(list, spec, font, out.transform, ctx.x_labels, ctx.y_labels, out.frame);
  draw_plot_contents(list, ctx, spec, out.transform, cursor, out.interaction);
  if (spec.hover != nullptr && out.interaction.hovered && out.interaction.pointer) {
    draw_hover_label(list, ctx, spec, font, out.transform, out.frame, *out.interaction.pointer);
  }
  list->PopClipRect();
  return out;
}

std::size_t remembered_plot_states() {
  // Looking the context up without creating it keeps this count free of side effects.
  const WidgetContext* ctx = find_widget_context();
  if (ctx == nullptr) return 0;
  return ctx->plots.size() + ctx->x_links.size() + ctx->cursor_links.size();
}

}  // namespace morrowtide
