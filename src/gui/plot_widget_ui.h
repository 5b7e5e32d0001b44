#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "gui/axis_range.h"
#include "gui/chart_format.h"
#include "gui/palette.h"

namespace morrowtide {

// A line chart drawn on ImGui's draw lists. Each call of draw_line_plot lays out, evaluates
// and draws one plot of a fixed size at the window's cursor. The widget remembers each plot's
// view (its X and Y ranges) under the plot's id for as long as the plot keeps being drawn, in
// state owned by the current ImGui context. It knows nothing of the data beyond the point
// lists it is given, and never uses their names as format strings or ids. Any finite values
// are drawn, from subnormal ones to the largest doubles; a frame in which nothing changes
// allocates nothing once the plot has been drawn before.

// One point: X and the value, as 64-bit floats.
using PlotPoint = std::pair<double, double>;

// Writes the tick label of `value` on `axis`. "\n" starts a new line. Labels longer than
// kTickLabelCapacity (chart_ticks.h) are cut.
using PlotTickFormatter = void (*)(TextSink& out, double value, const TickAxis& axis);

// Writes the hover label: a line's name and one of its points when the pointer is near that
// point, otherwise no name and the values under the pointer. The sink holds kHoverTextCapacity
// bytes.
using PlotHoverFormatter = void (*)(TextSink& out, std::optional<std::string_view> name, double x,
                                    double y);
inline constexpr size_t kHoverTextCapacity = 1024;

// Where an axis takes its range from each frame.
enum class AxisBounds : uint8_t {
  Initial,  // `bounds` when the view is new, then the remembered (and panned) range
  Fixed,    // `bounds` every frame
  Fit,      // the finite extent of the data every frame, widened by `fit_margin` of it each side
};

// How ticks are placed: 1-2-5 steps, or calendar steps on Unix milliseconds.
enum class AxisTicks : uint8_t { Values, Time };

struct PlotAxis {
  AxisBounds rule = AxisBounds::Fit;
  AxisRange bounds;
  double fit_margin = 0.0;
  AxisTicks ticks = AxisTicks::Values;
  PlotTickFormatter format = nullptr;  // null: axis_number_formatter, axis_time_formatter for Time
};

// A polyline through the points, which must be ordered by X; the points are read in place.
// Points with a non-finite coordinate break the line.
struct PlotLine {
  std::string_view name;
  std::span<const PlotPoint> points;
  ImU32 colour = palette::kDefaultSeries;
  float width = 1.0f;
};

// A dashed vertical line across the plot area at X.
struct PlotMarker {
  double x = 0.0;
  ImU32 colour = palette::kRose;
  float width = 1.0f;
  float dash_length = 8.0f;  // 0 or less draws a solid line
  float gap_length = 5.0f;
};

struct PlotColours {
  ImU32 background = palette::kPanelFill;
  ImU32 border = palette::kBorder;
  ImU32 grid = palette::kBorder;
  ImU32 tick_label = palette::kSecondaryText;
  ImU32 cursor = palette::kEmerald;
  ImU32 hover_text = palette::kPrimaryText;
  ImU32 hover_fill = palette::with_alpha(palette::kPanelFill, 240);
};

struct PlotSpec {
  ImGuiID id = 0;  // the identity the view is remembered under; unique among this frame's items
  ImVec2 size{400.0f, 220.0f};
  // Plots that give the same non-zero id share one X range (a pan in one moves all of them)...
  ImGuiID x_link = 0;
  // ...or one hover cursor X, drawn in each of them while the pointer is over any of them.
  ImGuiID cursor_link = 0;
  PlotAxis x{AxisBounds::Fit, {}, 0.0, AxisTicks::Time, nullptr};
  PlotAxis y;
  bool pan_x = false;                  // dragging with the primary button moves X; Y never pans
  float min_y_axis_width = 0.0f;       // points, tick labels included
  PlotHoverFormatter hover = nullptr;  // null: no hover label, otherwise one wrapped to the width
  std::span<const PlotLine> lines;
  std::span<const PlotMarker> markers;
  PlotColours colours;
  const ImFont* font = nullptr;  // nullptr: the current font
  float font_size = 0.0f;        // 0: the current font size
};

// The mapping between screen points and values of the plot area drawn this frame, in 64-bit
// floats: X grows to the right from x.min at the left edge, Y upwards from y.min at the bottom.
// The ranges are finite and increasing (their spans may overflow); no step of the mapping
// overflows, and every finite input gives a finite result.
struct PlotTransform {
  ImRect area;
  AxisRange x;
  AxisRange y;

  // t = (screen_x - left) / (right - left); value = (1 - t) x.min + t x.max, within the range
  // for screen points inside the area and within the finite doubles outside it.
  double x_at(double screen_x) const;
  double y_at(double screen_y) const;
  // t = (value - x.min) / (x.max - x.min); screen_x = t right + (1 - t) left, with t kept
  // within +-kFarFraction, so a value far outside the range lies far outside the area. NaN
  // gives NaN.
  static constexpr double kFarFraction = 1e150;
  double screen_x(double value) const;
  double screen_y(double value) const;
  PlotPoint value_at(ImVec2 screen) const { return {x_at(screen.x), y_at(screen.y)}; }
};

// The pointer's dealings with the plot this frame. A press of the primary, secondary or
// middle button over the plot area starts a drag of that button at once (no threshold), which
// ends when the button is released, wherever the pointer is then. A drag that ends over the
// plot area without having moved past ImGui's drag threshold is also a click.
struct PlotInteraction {
  bool hovered = false;           // the pointer is over the plot area and nothing covers it
  std::optional<ImVec2> pointer;  // the pointer position, when there is one
  bool drag_started = false;      // the button went down this frame
  bool dragging = false;          // the button is held (from the start frame on)
  bool drag_ended = false;        // the button was released, or the drag was taken away
  ImGuiMouseButton drag_button = ImGuiMouseButton_Left;  // valid with any of the three above
  ImVec2 drag_origin;                                    // where the drag started
  std::optional<ImGuiMouseButton> clicked;
};

struct PlotFrame {
  ImRect frame;             // the whole widget
  PlotTransform transform;  // the plot area and the ranges it was drawn with
  PlotInteraction interaction;
};

// Lays out, evaluates the pointer for and draws one plot into the current window.
PlotFrame draw_line_plot(const PlotSpec& spec);

// How many plots and link groups the current ImGui context remembers. Entries that go
// undrawn for a while are dropped.
std::size_t remembered_plot_states();

}  // namespace morrowtide
