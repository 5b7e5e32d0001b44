/*
 * Gives a plot the X value for its hover cursor. An unlinked plot reads its own state, while a
 * link group is searched by its first call in a frame and later calls return the stored answer.
 */
#include "gui/plot_cursor_ui.h"

#include <algorithm>

#include "gui/plot_pointer_ui.h"

namespace morrowtide {

std::optional<double> linked_cursor_x(WidgetContext& ctx, const PlotSpec& spec, int frame) {
  const auto value_over = [&](const PlotState& state) -> std::optional<double> {
    if (!pointer_over_plot(state)) return std::nullopt;
    return PlotTransform{state.area, state.x, state.y}.x_at(GImGui->IO.MousePos.x);
  };
  if (spec.cursor_link == 0) return value_over(ctx.plots.at(spec.id));
  CursorLink& link = ctx.cursor_links[spec.cursor_link];
  link.last_frame = frame;
  if (std::find(link.members.begin(), link.members.end(), spec.id) == link.members.end()) {
    link.members.push_back(spec.id);
  }
  if (link.computed_frame != frame) {
    link.computed_frame = frame;
    link.x.reset();
    for (const ImGuiID member : link.members) {
      const auto it = ctx.plots.find(member);
      // At frame 10 a member last drawn in frame 9 still counts; one from frame 8 is skipped.
      if (it == ctx.plots.end() || it->second.last_frame < frame - 1) continue;
      if ((link.x = value_over(it->second))) break;
    }
  }
  return link.x;
}

}  // namespace morrowtide
