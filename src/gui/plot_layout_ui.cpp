/*
 * Works out which tick labels an axis gets and how much of the frame they leave for the plot area.
 * The vertical extent is settled first, from the line count of one X label, because the Y ticks
 * need that height. The measured Y labels then fix the left edge, and with it the width for which
 * the X ticks can be measured afterwards.
 */
#include "gui/plot_layout_ui.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/chart_format.h"
#include "gui/chart_ticks.h"

namespace morrowtide {
namespace {

constexpr float kPad = 4.0f;
constexpr float kXLabelSpacing = 20.0f;  // free space between neighbouring X labels
constexpr float kYLabelSpacing = 16.0f;  // and between neighbouring Y labels

PlotTickFormatter label_writer(const PlotAxis& axis) {
  if (axis.format != nullptr) return axis.format;
  return axis.ticks == AxisTicks::Time ? axis_time_formatter : axis_number_formatter;
}

int label_line_count(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

void measure_tick_labels(const PlotAxis& axis, AxisRange range, float length, const LabelFont& font,
                         bool horizontal, AxisLabels& out) {
  const auto extent = [&](ImVec2 size) { return horizontal ? size.x : size.y; };
  const float gap = horizontal ? kXLabelSpacing : kYLabelSpacing;
  const PlotTickFormatter writer = label_writer(axis);
  std::array<char, kTickLabelCapacity> first;
  TextSink first_label(first);
  writer(first_label, range.min, TickAxis{range});
  float spacing = extent(font.measure(first_label.text())) + gap;
  // With a gap of 20 and a first label 40 wide, spacing starts at 60. If the widest tick label
  // turns out 50 wide, 70 is needed and the ticks are made again at 70. The second pass is the
  // last one, whatever its labels measure.
  for (int pass = 0; pass < 2; ++pass) {
    if (axis.ticks == AxisTicks::Time) {
      time_ticks(range, length, spacing, writer, out.ticks);
    } else {
      value_ticks(range, length, spacing, writer, out.ticks);
    }
    float widest = 0.0f;
    for (size_t i = 0; i < out.ticks.size(); ++i) {
      // Sizes run parallel to the ticks; entries from ticks.size() onwards are leftovers and must
      // not be read.
      out.sizes[i] = font.measure(out.ticks.ticks()[i].label());
      widest = std::max(widest, extent(out.sizes[i]));
    }
    if (widest + gap <= spacing) break;
    spacing = widest + gap;
  }
}

void draw_label_lines(ImDrawList* list, const LabelFont& font, ImVec2 top_left_of_column,
                      float column_width, float align, ImU32 colour, std::string_view text) {
  float y = top_left_of_column.y;
  while (true) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const float width = font.measure(line).x;
    const float x = top_left_of_column.x + (column_width - width) * align;
    list->AddText(font.font, font.size, ImVec2(std::floor(x), std::floor(y)), colour, line.data(),
                  line.data() + line.size());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    y += font.size;
  }
}

ImRect lay_out_plot(const PlotSpec& spec, const ImRect& frame, AxisRange x, AxisRange y,
                    const LabelFont& font, AxisLabels& y_labels) {
  std::array<char, kTickLabelCapacity> first;
  TextSink first_label(first);
  label_writer(spec.x)(first_label, x.min, TickAxis{x});
  const int x_lines = label_line_count(first_label.text());
  const float top = frame.Min.y + std::ceil(font.size * 0.5f);
  // A frame too small for its labels still gets an area one point tall, because PlotTransform
  // divides by this height.
  const float bottom = std::max(top + 1.0f, frame.Max.y - kLabelGap - x_lines * font.size - kPad);
  measure_tick_labels(spec.y, y, bottom - top, font, false, y_labels);
  float label_width = 0.0f;
  for (size_t i = 0; i < y_labels.ticks.size(); ++i) {
    label_width = std::max(label_width, y_labels.sizes[i].x);
  }
  const float axis_width = std::max(spec.min_y_axis_width, kPad + label_width + kLabelGap);
  const float left = std::floor(frame.Min.x + axis_width);
  const float right = std::max(left + 1.0f, frame.Max.x - kPad);
  return ImRect(left, top, right, bottom);
}

}  // namespace morrowtide
