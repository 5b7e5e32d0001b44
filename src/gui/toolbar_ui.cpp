/*
 * Draws the toolbar's two kinds of button and reports their clicks and hovering for the current
 * frame. Each button measures itself in points, converts to pixels with pt, lets toolbar_clickable
 * reserve the space and read the mouse, and only then paints, because the colours depend on the
 * hover result. The box comes first, then the icon and any label on top, and the tooltip last. No
 * state is kept here: whether a button is active or enabled is passed in by the caller on each
 * call.
 */
#include "gui/toolbar_ui.h"

#include <algorithm>
#include <array>

#include "gui/paint_ui.h"
#include "gui/text_ui.h"

namespace morrowtide {
namespace {

constexpr float kToolbarCornerRadius = 4.0f;

// The pixel rectangle of a rectangle in points, and back.
ImVec2 icon_point_to_pixels(PointF p) {
  return ImVec2(pt(p.x), pt(p.y));
}
RectF pixel_rect_to_points(const ImRect& rect) {
  // Icon placement works in points, so the scale factor is divided out: at 2 pixels per point a
  // 28-pixel box becomes 14 points, which is icon scale 1.
  const float per_point = pt(1.0f);
  return RectF{{rect.Min.x / per_point, rect.Min.y / per_point},
               {rect.Max.x / per_point, rect.Max.y / per_point}};
}

// A filled rectangle with a 1-point border inside its edge.
void paint_toolbar_box(ImDrawList& list, const ImRect& rect, ImU32 fill, ImU32 border,
                       ImDrawFlags corners = ImDrawFlags_RoundCornersAll) {
  const float radius = pt(kToolbarCornerRadius);
  // GetColorU32 multiplies the colour's alpha by the current style alpha, which is how a disabled
  // scope fades what is painted inside it.
  list.AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(fill), radius, corners);
  add_inner_border(list, rect, ImGui::GetColorU32(border), radius, pt(1.0f), corners);
}

void toolbar_tooltip(bool hovered, std::string_view tooltip) {
  if (!hovered) return;
  ImGui::BeginTooltip();
  text(tooltip, TextStyle::Body, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::EndTooltip();
}

// Lays out a clickable item of `size` pixels at the cursor. `pressed` is set by the toolkit's
// button behaviour, which a disabled scope keeps from hovering or clicking.
ToolbarResponse toolbar_clickable(ImGuiID id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ToolbarResponse response;
  response.rect = ImRect(window->DC.CursorPos,
                         ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  // Advances the layout cursor before the clipping test, so a button scrolled out of view still
  // takes up its space.
  ImGui::ItemSize(response.rect);
  // A clipped item returns with its rect set and both flags false.
  if (!ImGui::ItemAdd(response.rect, id)) return response;
  bool held = false;
  response.clicked = ImGui::ButtonBehavior(response.rect, id, &response.hovered, &held);
  return response;
}

}  // namespace

void paint_tool_icon(ImDrawList& list, const ImRect& rect, ToolIcon icon, ImU32 colour) {
  const ImU32 col = ImGui::GetColorU32(colour);
  // The stroke width does not follow placement.scale, so enlarged icons keep the same line
  // thickness.
  const float stroke = pt(kIconStrokeWidth);
  const IconPlacement placement = tool_icon_placement(icon, pixel_rect_to_points(rect));
  auto pixels = [&](PointF offset) { return icon_point_to_pixels(placement.at(offset)); };
  std::array<ImVec2, kMaxIconShapePoints> points;
  for (const IconShape& shape : tool_icon_shapes(icon)) {
    switch (shape.kind) {
      case IconShape::Kind::Polyline: {
        // Keeps the copy within the fixed buffer; points beyond its size are not drawn.
        const size_t count = std::min(shape.points.size(), points.size());
        for (size_t i = 0; i < count; ++i) points[i] = pixels(shape.points[i]);
        list.AddPolyline(points.data(), static_cast<int>(count), col, ImDrawFlags_None, stroke);
        break;
      }
      case IconShape::Kind::Circle:
        // The segment count of 0 lets ImGui choose one from the radius.
        list.AddCircle(pixels(shape.points[0]), pt(shape.radius * placement.scale), col, 0, stroke);
        break;
      case IconShape::Kind::Rect:
        add_inner_border(list, ImRect(pixels(shape.points[0]), pixels(shape.points[1])), col,
                         pt(1.0f), stroke);
        break;
      case IconShape::Kind::FilledRect:
        list.AddRectFilled(pixels(shape.points[0]), pixels(shape.points[1]), col, pt(1.0f));
        break;
    }
  }
}

ToolbarResponse toolbar_toggle_button(bool active, ToolIcon icon, std::string_view label,
                                      std::string_view tooltip) {
  using namespace toolbar_colours;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 label_size = text_size(label, kToolbarLabelFont);
  // The end pointer is passed because a string_view need not end in a null character.
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  ToolbarResponse response =
      toolbar_clickable(id, ImVec2(label_size.x + pt(35.0f), pt(kToolbarItemHeight)));
  if (window->SkipItems) return response;

  const ImRect& r = response.rect;
  ImDrawList& list = *window->DrawList;
  const bool hovered = response.hovered;
  // Active takes precedence over hovered, so an active button looks the same under the pointer.
  paint_toolbar_box(list, r, active ? kActiveFill : (hovered ? kHoverFill : kPlainFill),
                    active ? kActiveBorder : (hovered ? kHoverBorder : kPlainBorder));
  const float centre_y = r.GetCenter().y;
  const ImVec2 icon_min(r.Min.x + pt(8.0f), centre_y - pt(7.0f));
  paint_tool_icon(list, ImRect(icon_min, ImVec2(icon_min.x + pt(14.0f), icon_min.y + pt(14.0f))),
                  icon, active ? kActiveIcon : kPlainIcon);
  paint_text(list, ImVec2(r.Min.x + pt(27.0f), centre_y - label_size.y * 0.5f), label,
             kToolbarLabelFont, ImGui::GetColorU32(active ? kActiveLabel : kPlainLabel));
  toolbar_tooltip(hovered, tooltip);
  return response;
}

ToolbarResponse icon_tool_button(bool enabled, bool active, ToolIcon icon,
                                 std::string_view tooltip) {
  using namespace toolbar_colours;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Two buttons with the same tooltip in one ID scope would share an ID.
  const ImGuiID id = window->GetID(tooltip.data(), tooltip.data() + tooltip.size());
  // Has to be paired with EndDisabled on every path, so the painting below is skipped with a
  // condition and not with an early return.
  ImGui::BeginDisabled(!enabled);
  ToolbarResponse response =
      toolbar_clickable(id, ImVec2(pt(kToolbarItemHeight), pt(kToolbarItemHeight)));
  if (!window->SkipItems) {
    ImU32 fill = kPlainFill;
    ImU32 border = kPlainBorder;
    ImU32 icon_colour = kPlainIcon;
    if (!enabled) {
      border = kDisabledBorder;
      icon_colour = kDisabledIcon;
    } else if (active) {
      fill = kActiveFill;
      border = kActiveBorder;
      icon_colour = kActiveIcon;
    } else if (response.hovered) {
      fill = kHoverFill;
      border = kHoverBorder;
      // A hovered button borrows the active icon colour, unlike the toggle button, whose icon
      // changes only when active.
      icon_colour = kActiveIcon;
    }
    ImDrawList& list = *window->DrawList;
    paint_toolbar_box(list, response.rect, fill, border);
    const ImVec2 c = response.rect.GetCenter();
    // The 20-point box enlarges icons 0 to 6 by about 1.43.
    const float half = pt(10.0f);
    paint_tool_icon(list, ImRect(c.x - half, c.y - half, c.x + half, c.y + half), icon,
                    icon_colour);
  }
  ImGui::EndDisabled();
  // Comes after EndDisabled so that the tooltip is drawn outside the disabled scope.
  toolbar_tooltip(response.hovered, tooltip);
  return response;
}

}  // namespace morrowtide
