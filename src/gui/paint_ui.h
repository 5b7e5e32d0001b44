#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace morrowtide {

// The outline of `rect` stroked `thickness` pixels wide entirely inside its edge. ImDrawList
// strokes a rectangle along a path half a pixel inside the given corners, which is inside
// the edge for a one-pixel stroke only.
inline void add_inner_border(ImDrawList& list, const ImRect& rect, ImU32 colour, float rounding,
                             float thickness, ImDrawFlags flags = ImDrawFlags_RoundCornersAll) {
  const float inset = thickness * 0.5f - 0.5f;
  list.AddRect(ImVec2(rect.Min.x + inset, rect.Min.y + inset),
               ImVec2(rect.Max.x - inset, rect.Max.y - inset), colour, rounding, flags, thickness);
}

}  // namespace morrowtide
