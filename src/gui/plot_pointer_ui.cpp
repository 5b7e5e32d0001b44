/*
 * Turns mouse input into the hover, drag, click and pan of a plot. On a press track_pointer takes
 * ImGui's active id and keeps it alive until the release, with the drag held in PlotState between
 * frames. For a pan it only records the owner and the area width in the XView. The range itself is
 * moved by advance_pan, which has to run before layout so that the frame shows the moved range.
 */
#include "gui/plot_pointer_ui.h"

#include <cmath>

namespace morrowtide {

bool pointer_over_plot(const PlotState& state) {
  const ImGuiContext& g = *GImGui;
  return ImGui::IsMousePosValid() && g.HoveredWindow != nullptr &&
         g.HoveredWindow->ID == state.window_id && state.area.Contains(g.IO.MousePos);
}

void advance_pan(XView& view) {
  Pan& pan = view.pan;
  if (pan.owner == 0) return;
  if (GImGui->ActiveId != pan.owner) {  // the drag ended without its owner seeing it
    pan.owner = 0;
    return;
  }
  if (!ImGui::IsMousePosValid()) return;
  const float pointer_x = GImGui->IO.MousePos.x;
  const AxisRange& range = view.range;
  // The shift is the fraction of the span the pointer moved; a range moved past the finite
  // doubles stays where it is.
  const double fraction = -(pointer_x - pan.last_x) / static_cast<double>(pan.width);
  // When max - min overflows, halving both ends first keeps the difference finite, and the
  // doubling waits until the fraction is applied.
  const double shift = std::isfinite(range.span())
                           ? fraction * range.span()
                           : fraction * (range.max * 0.5 - range.min * 0.5) * 2.0;
  // A drag 50 points to the right over a width of 500 gives a fraction of -0.1, so 0 to 100
  // becomes -10 to 90.
  const AxisRange moved{range.min + shift, range.max + shift};
  if (std::isfinite(moved.min) && std::isfinite(moved.max) && moved.min < moved.max) {
    view.range = moved;
  }
  // A second call in the same frame now sees no travel, so linked plots don't add the same
  // movement twice.
  pan.last_x = pointer_x;
}

PlotInteraction track_pointer(const PlotSpec& spec, PlotState& state, ImGuiWindow* window,
                              const ImRect& area, XView& view) {
  ImGuiContext& g = *GImGui;
  PlotInteraction result;
  if (ImGui::IsMousePosValid()) result.pointer = g.IO.MousePos;
  result.hovered = ImGui::ItemHoverable(area, spec.id);

  if (view.pan.owner == spec.id && !spec.pan_x) view.pan.owner = 0;
  // The end is reported once, and the active id is left alone because this plot no longer holds
  // it.
  if (state.drag_active && g.ActiveId != spec.id) {  // another widget took the pointer
    state.drag_active = false;
    result.drag_ended = true;
    result.drag_button = state.drag_button;
    result.drag_origin = state.drag_origin;
    return result;
  }
  if (!state.drag_active && result.hovered && result.pointer) {
    for (const ImGuiMouseButton button :
         {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
      if (!ImGui::IsMouseClicked(button)) continue;
      state.drag_active = true;
      state.drag_moved = false;
      state.drag_button = button;
      state.drag_origin = *result.pointer;
      ImGui::SetActiveID(spec.id, window);
      ImGui::FocusWindow(window);
      result.drag_started = true;
      if (spec.pan_x && spec.x.rule == AxisBounds::Initial && button == ImGuiMouseButton_Left) {
        // The zero width is replaced further down in this same call, before advance_pan divides by
        // it.
        view.pan = Pan{spec.id, result.pointer->x, 0.0f};
      }
      break;
    }
  }
  if (!state.drag_active) return result;

  ImGui::KeepAliveID(spec.id);
  if (view.pan.owner == spec.id) view.pan.width = area.GetWidth();
  result.drag_button = state.drag_button;
  result.drag_origin = state.drag_origin;
  if (result.pointer) {
    const float mx = result.pointer->x - state.drag_origin.x;
    const float my = result.pointer->y - state.drag_origin.y;
    const float threshold = g.IO.MouseDragThreshold;
    // Once set, this stays set for the whole drag, so returning to the origin before the release
    // doesn't make a click.
    if (mx * mx + my * my > threshold * threshold) state.drag_moved = true;
  }
  if (ImGui::IsMouseDown(state.drag_button)) {
    result.dragging = true;
    return result;
  }
  result.drag_ended = true;
  state.drag_active = false;
  if (view.pan.owner == spec.id) view.pan.owner = 0;
  ImGui::ClearActiveID();
  if (!state.drag_moved && result.pointer && area.Contains(*result.pointer)) {
    result.clicked = state.drag_button;
  }
  return result;
}

}  // namespace morrowtide
