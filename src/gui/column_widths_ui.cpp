/*
 * Lets the user drag column edges in a table header and marks the edges in use.
 * column_resize_grips goes first: it changes the widths in place and fills in_use, which
 * paint_resize_highlights reads together with the new widths, so the line follows the moved edge.
 * Widths are points, while positions and mouse movement are pixels.
 */
#include "gui/column_widths_ui.h"

#include <imgui_internal.h>

#include "gui/palette.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

constexpr ImU32 kResizeHighlight = palette::kTeal;

}  // namespace

void column_resize_grips(ImGuiID table_id, ImVec2 header_min, float header_height,
                         std::span<float> widths, std::span<const ColumnWidthSpec> specs,
                         std::vector<bool>& in_use) {
  in_use.assign(widths.size(), false);
  const ImRect visible = ImGui::GetCurrentWindow()->ClipRect;
  const float half_grip = pt(kColumnGripWidthPoints / 2.0f);
  // Grip ids derive from table_id alone, not from the id stack around the call.
  ImGui::PushOverrideID(table_id);
  ImGui::PushID("resize");
  float right = 0.0f;  // the column's right edge before this frame's drag, in points
  for (size_t j = 0; j < widths.size() && j < specs.size(); ++j) {
    // Summed before the drag below, so grips further right keep their old edges for this frame.
    right += widths[j];
    const float edge = header_min.x + pt(right);
    ImRect grip(edge - half_grip, header_min.y, edge + half_grip, header_min.y + header_height);
    grip.ClipWithFull(visible);
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(j));
    // A grip dragged out of sight stays alive: ItemAdd keeps its id even when clipped.
    ImGui::ItemAdd(grip, id);
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(grip, id, &hovered, &held);
    // A held grip need not be hovered, as when the pointer moves on after the width reaches its
    // limit.
    if (!hovered && !held) continue;
    in_use[j] = true;
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const float dx = ImGui::GetIO().MouseDelta.x;
    // At two pixels per point, a 10-pixel move adds 5 points.
    if (held && dx != 0.0f) widths[j] = dragged_width(widths[j], dx / pt(1.0f), specs[j]);
  }
  ImGui::PopID();
  ImGui::PopID();
}

void paint_resize_highlights(ImDrawList& list, ImVec2 header_min, float header_height,
                             std::span<const float> widths, const std::vector<bool>& in_use) {
  float right = 0.0f;
  for (size_t j = 0; j < in_use.size() && j < widths.size(); ++j) {
    right += widths[j];
    if (!in_use[j]) continue;
    const float edge = header_min.x + pt(right);
    list.AddRectFilled(ImVec2(edge - pt(1.0f), header_min.y),
                       ImVec2(edge + pt(1.0f), header_min.y + header_height), kResizeHighlight);
  }
}

}  // namespace morrowtide
