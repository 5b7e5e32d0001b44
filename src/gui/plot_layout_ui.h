#pragma once

// The layout of a plot (plot_widget_ui.h): the tick labels of both axes, measured, and the
// plot area they leave inside the frame.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string_view>

#include "gui/axis_range.h"
#include "gui/plot_state_ui.h"
#include "gui/plot_widget_ui.h"

namespace morrowtide {

// Between tick labels and the plot area, in points.
inline constexpr float kLabelGap = 4.0f;

// ImVec2 arithmetic without ImGui's optional operators.
inline ImVec2 add_points(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}
inline ImVec2 add_points(ImVec2 a, float d) {
  return ImVec2(a.x + d, a.y + d);
}

// The font the plot's labels are written in.
struct LabelFont {
  const ImFont* font;
  float size;

  ImVec2 measure(std::string_view text, float wrap_width = 0.0f) const {
    return font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  }
};

// Ticks of one axis `length` points long spaced so that no two labels touch: a first guess
// from the label of the range start, then once more with the widest label when a label came
// out wider.
void measure_tick_labels(const PlotAxis& axis, AxisRange range, float length, const LabelFont& font,
                         bool horizontal, AxisLabels& out);

// Draws each line of `text` aligned within a column: align 0 left, 0.5 centred, 1 right of x.
void draw_label_lines(ImDrawList* list, const LabelFont& font, ImVec2 top_left_of_column,
                      float column_width, float align, ImU32 colour, std::string_view text);

// The plot area inside the frame, below room for half a line and above the X labels, right of
// the Y labels, which it lays out into `y_labels`.
ImRect lay_out_plot(const PlotSpec& spec, const ImRect& frame, AxisRange x, AxisRange y,
                    const LabelFont& font, AxisLabels& y_labels);

}  // namespace morrowtide
