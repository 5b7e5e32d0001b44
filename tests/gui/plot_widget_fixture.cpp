/*
 * Provides the test series and the checks on ImGui draw data that the plot tests share. The checks
 * walk the draw lists of a rendered frame, so they see the geometry as it would be handed to a
 * renderer.
 */
#include "gui/plot_widget_fixture.h"

#include <cmath>

namespace morrowtide::testing {

// The height depends on the index, not on X: a full wave takes about 126 points whatever the step.
std::vector<PlotPoint> wave(int count, double x_step) {
  std::vector<PlotPoint> points;
  for (int i = 0; i < count; ++i) points.emplace_back(i * x_step, std::sin(i * 0.05));
  return points;
}

bool all_vertices_finite(const ImDrawData* data) {
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
      if (!std::isfinite(vertex.pos.x) || !std::isfinite(vertex.pos.y)) return false;
    }
  }
  return true;
}

ImVec2 centre(const ImRect& rect) {
  return rect.GetCenter();
}

bool covered_by_solid_triangle(const ImDrawData* data, ImU32 colour, ImVec2 point) {
  const auto side = [](ImVec2 a, ImVec2 b, ImVec2 p) {
    // Twice the signed area of the triangle a, b, p; the sign tells on which side of the line from
    // a to b the point lies.
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      for (unsigned i = command.IdxOffset; i + 2 < command.IdxOffset + command.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool solid = true;
        for (int k = 0; k < 3; ++k) {
          v[k] = &list->VtxBuffer[command.VtxOffset + list->IdxBuffer[i + k]];
          solid = solid && v[k]->col == colour;
        }
        const float area = side(v[0]->pos, v[1]->pos, v[2]->pos);
        // Skips triangles with a corner of another colour, such as a faded edge, and slivers with
        // almost no area.
        if (!solid || std::abs(area) < 1e-3f) continue;
        const float s0 = side(v[0]->pos, v[1]->pos, point);
        const float s1 = side(v[1]->pos, v[2]->pos, point);
        const float s2 = side(v[2]->pos, v[0]->pos, point);
        // Either winding counts, but a point exactly on an edge does not.
        if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) return true;
      }
    }
  }
  return false;
}

}  // namespace morrowtide::testing
