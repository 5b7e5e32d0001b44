// The line-chart widget: draw_line_plot and the state it keeps per ImGui context.
//
// Index of this file:
// - Constants
// - Widget state: plots, linked X ranges and cursors, kept on the context and swept
// - Ranges: the drawable, fitted and remembered range of an axis
// - Mapping: values to screen points and back, free of overflow at every magnitude
// - Text: tick labels, their spacing and the plot layout
// - Pointer: hover, drags, the pan and the linked cursor
// - Lines: clipping and polylines
// - Hover label
// - Drawing: axes and plot contents
// - Public functions: PlotTransform, draw_line_plot, remembered_plot_states

#include "gui/plot_widget_ui.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/chart_format.h"
#include "gui/chart_ticks.h"

namespace morrowtide {
namespace {

// ---- Constants

// Frames a plot or link group may go undrawn before its state is dropped.
constexpr int kKeepFrames = 120;
// Points per polyline call. A thick anti-aliased polyline takes 4 vertices per point, so one
// call stays far below the 65,536 vertices that 16-bit indices reach; ImGui starts a new
// vertex offset between calls when the list fills up.
constexpr size_t kChunkPoints = 4096;
// A line point within this distance (points) of the pointer names its line in the hover label.
constexpr double kHoverRadius = 8.0;
// Lines are clipped to the plot area widened by this margin (points) before their positions
// become 32-bit floats, so points far outside the view never distort the visible part.
constexpr float kClipMargin = 4096.0f;
// A point with no neighbour shows as a dot of twice the line's width, at least this radius.
constexpr float kMinDotRadius = 2.0f;

constexpr float kPad = 4.0f;
constexpr float kLabelGap = 4.0f;        // between tick labels and the plot area
constexpr float kXLabelSpacing = 20.0f;  // free space between neighbouring X labels
constexpr float kYLabelSpacing = 16.0f;  // and between neighbouring Y labels
constexpr float kHoverOffset = 14.0f;    // hover label from the pointer
constexpr float kHoverPadding = 5.0f;

// ---- Widget state

// ImVec2 arithmetic without ImGui's optional operators.
ImVec2 add_points(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 add_points(ImVec2 a, float d) {
  return ImVec2(a.x + d, a.y + d);
}

// A drag with the primary button that pans an X range. The range moves by the pointer's
// travel since the last update, which happens when the first plot sharing the range is drawn
// in a frame: every plot of a linked group then shows the same range in the same frame,
// whichever of them holds the drag.
struct Pan {
  ImGuiID owner = 0;  // the plot holding the drag; 0 when no pan runs
  float last_x = 0.0f;
  float width = 1.0f;  // the owner's plot area width
};

// An X range with the pan that moves it: a plot's own, or shared by a linked group.
struct XView {
  AxisRange range;
  Pan pan;
};

struct PlotState {
  XView x_view;  // used when the plot is not linked
  AxisRange x;   // the X range drawn last
  AxisRange y;
  int last_frame = 0;
  ImRect area;
  ImGuiID window_id = 0;
  bool drag_active = false;
  bool drag_moved = false;  // past the drag threshold, so it is no click
  ImGuiMouseButton drag_button = ImGuiMouseButton_Left;
  ImVec2 drag_origin;
};

struct XLink {
  XView view;
  int last_frame = 0;
};

struct CursorLink {
  int last_frame = 0;
  int computed_frame = -1;
  std::optional<double> x;
  std::vector<ImGuiID> members;
};

// The tick labels of one axis with their sizes on screen.
struct AxisLabels {
  TickList ticks;
  std::array<ImVec2, kMaxTicks> sizes;
};

// Everything the widget keeps per ImGui context. The buffers are reused by every plot drawn,
// one plot at a time, so that steady frames allocate nothing.
struct WidgetContext {
  std::unordered_map<ImGuiID, PlotState> plots;
  std::unordered_map<ImGuiID, XLink> x_links;
  std::unordered_map<ImGuiID, CursorLink> cursor_links;
  int swept_frame = -1;
  std::vector<ImVec2> run;  // polyline points
  AxisLabels x_labels;
  AxisLabels y_labels;
  std::array<char, kHoverTextCapacity> hover_text;
};

// The widget state lives as long as its ImGui context: it hangs on a shutdown hook of the
// context, which deletes it when the context is destroyed. The hook is told apart from other
// hooks of the context by this owner id, "PLOT" in ASCII.
constexpr ImGuiID kPlotStateHookOwner = 0x504C4F54;

void delete_widget_context(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<WidgetContext*>(hook->UserData);
  hook->UserData = nullptr;
}

WidgetContext* find_widget_context() {
  for (const ImGuiContextHook& hook : GImGui->Hooks) {
    if (hook.Owner == kPlotStateHookOwner && hook.Type == ImGuiContextHookType_Shutdown &&
        hook.UserData != nullptr) {
      return static_cast<WidgetContext*>(hook.UserData);
    }
  }
  return nullptr;
}

WidgetContext& widget_context() {
  if (WidgetContext* found = find_widget_context()) return *found;
  auto created = std::make_unique<WidgetContext>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = kPlotStateHookOwner;
  hook.Callback = delete_widget_context;
  hook.UserData = created.get();
  ImGui::AddContextHook(GImGui, &hook);
  return *created.release();
}

void sweep(WidgetContext& ctx, int frame) {
  if (ctx.swept_frame == frame) return;
  ctx.swept_frame = frame;
  const auto stale = [frame](const auto& entry) {
    return frame - entry.second.last_frame > kKeepFrames;
  };
  std::erase_if(ctx.plots, stale);
  std::erase_if(ctx.x_links, stale);
  std::erase_if(ctx.cursor_links, stale);
  for (auto& [id, link] : ctx.cursor_links) {
    std::erase_if(link.members, [&](ImGuiID member) { return !ctx.plots.contains(member); });
  }
}

// ---- Ranges

constexpr double kMaxDouble = DBL_MAX;

double finite_or_limit(double value) {
  return std::clamp(value, -kMaxDouble, kMaxDouble);
}

// A drawable range: finite and increasing; infinite bounds become the largest doubles. NaN
// gives [0, 1]; a single value v gets 5% of |v| (at least 0.5) on each side, as far as the
// doubles reach.
AxisRange usable_range(AxisRange range) {
  if (std::isnan(range.min) || std::isnan(range.max)) return {0.0, 1.0};
  const double low = finite_or_limit(std::min(range.min, range.max));
  const double high = finite_or_limit(std::max(range.min, range.max));
  if (low < high) return {low, high};
  const double half = std::max(0.5, std::fabs(low) * 0.05);
  return {finite_or_limit(low - half), finite_or_limit(high + half)};
}

// The extent of the points whose coordinates are both finite, on X or on Y.
std::optional<AxisRange> data_extent(std::span<const PlotLine> lines, bool on_x) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const PlotLine& line : lines) {
    for (const auto& [x, y] : line.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      const double v = on_x ? x : y;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (low > high) return std::nullopt;
  return AxisRange{low, high};
}

// The data's extent widened by `margin` of its span on each side, as far as the doubles
// reach; the margin of a span that overflows is taken from its halves.
AxisRange fitted_range(std::span<const PlotLine> lines, bool on_x, double margin) {
  const std::optional<AxisRange> extent = data_extent(lines, on_x);
  if (!extent) return {0.0, 1.0};
  if (!(std::isfinite(margin) && margin > 0)) return usable_range(*extent);
  const double span = extent->span();
  const double pad = std::isfinite(span) ? span * margin
                                         : (extent->max * 0.5 - extent->min * 0.5) * (2.0 * margin);
  return usable_range({extent->min - pad, extent->max + pad});
}

// Brings the remembered range up to date with the axis rule; `fresh` when it has none yet.
void apply_rule(const PlotAxis& axis, std::span<const PlotLine> lines, bool on_x, bool fresh,
                AxisRange& remembered) {
  switch (axis.rule) {
    case AxisBounds::Initial:
      if (fresh) remembered = usable_range(axis.bounds);
      break;
    case AxisBounds::Fixed:
      remembered = usable_range(axis.bounds);
      break;
    case AxisBounds::Fit:
      remembered = fitted_range(lines, on_x, axis.fit_margin);
      break;
  }
  remembered = usable_range(remembered);
}

// ---- Mapping

// Where `value` lies along `range` (finite, increasing), 0 at min and 1 at max, within
// +-kFarFraction. A span that overflows is taken from halves; a subnormal one divides
// exactly. NaN stays NaN.
double fraction_along(double value, AxisRange range) {
  const double span = range.span();
  const double t = std::isfinite(span)
                       ? (value - range.min) / span
                       : (value * 0.5 - range.min * 0.5) / (range.max * 0.5 - range.min * 0.5);
  return std::clamp(t, -PlotTransform::kFarFraction, PlotTransform::kFarFraction);
}

// The value at fraction t along `range`: (1 - t) min + t max, or min + t span where a product
// of that overflows; within the range for t in [0, 1] and within the finite doubles otherwise.
double value_along(double t, AxisRange range) {
  double value = (1.0 - t) * range.min + t * range.max;
  if (!std::isfinite(value)) value = range.min + t * (range.max * 0.5 - range.min * 0.5) * 2.0;
  if (t >= 0.0 && t <= 1.0) return std::clamp(value, range.min, range.max);
  return finite_or_limit(value);
}

// One axis mapped onto screen points for many values: start + (value - min) * scale, as long
// as that is finite and not far outside, else start + fraction_along * length.
class AxisToScreen {
 public:
  AxisToScreen(AxisRange range, double start, double length)
      : range_(range),
        start_(start),
        length_(length),
        scale_(length / range.span()),
        far_(PlotTransform::kFarFraction * std::fabs(length)) {
    if (!std::isfinite(range.span())) scale_ = NAN;
  }

  double operator()(double value) const {
    const double screen = start_ + (value - range_.min) * scale_;
    if (std::fabs(screen - start_) <= far_) return screen;  // false for NaN and infinities
    return start_ + fraction_along(value, range_) * length_;
  }

 private:
  AxisRange range_;
  double start_;
  double length_;
  double scale_;
  double far_;
};

// ---- Text

struct LabelFont {
  const ImFont* font;
  float size;

  ImVec2 measure(std::string_view text, float wrap_width = 0.0f) const {
    return font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  }
};

PlotTickFormatter label_writer(const PlotAxis& axis) {
  if (axis.format != nullptr) return axis.format;
  return axis.ticks == AxisTicks::Time ? axis_time_formatter : axis_number_formatter;
}

// Ticks spaced so that no two labels touch: a first guess from the label of the range start,
// then once more with the widest label when a label came out wider.
void tick_labels(const PlotAxis& axis, AxisRange range, float length, const LabelFont& font,
                 bool horizontal, AxisLabels& out) {
  const auto extent = [&](ImVec2 size) { return horizontal ? size.x : size.y; };
  const float gap = horizontal ? kXLabelSpacing : kYLabelSpacing;
  const PlotTickFormatter writer = label_writer(axis);
  std::array<char, kTickLabelCapacity> first;
  TextSink first_label(first);
  writer(first_label, range.min, TickAxis{range});
  float spacing = extent(font.measure(first_label.text())) + gap;
  for (int pass = 0; pass < 2; ++pass) {
    if (axis.ticks == AxisTicks::Time) {
      time_ticks(range, length, spacing, writer, out.ticks);
    } else {
      value_ticks(range, length, spacing, writer, out.ticks);
    }
    float widest = 0.0f;
    for (size_t i = 0; i < out.ticks.size(); ++i) {
      out.sizes[i] = font.measure(out.ticks.ticks()[i].label());
      widest = std::max(widest, extent(out.sizes[i]));
    }
    if (widest + gap <= spacing) break;
    spacing = widest + gap;
  }
}

int line_count(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Draws each line of `text` aligned within a column: align 0 left, 0.5 centred, 1 right of x.
void draw_lines(ImDrawList* list, const LabelFont& font, ImVec2 top_left_of_column,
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

// The plot area inside the frame, below room for half a line and above the X labels, right of
// the Y labels, which it lays out into `y_labels`.
ImRect lay_out(const PlotSpec& spec, const ImRect& frame, AxisRange x, AxisRange y,
               const LabelFont& font, AxisLabels& y_labels) {
  std::array<char, kTickLabelCapacity> first;
  TextSink first_label(first);
  label_writer(spec.x)(first_label, x.min, TickAxis{x});
  const int x_lines = line_count(first_label.text());
  const float top = frame.Min.y + std::ceil(font.size * 0.5f);
  const float bottom = std::max(top + 1.0f, frame.Max.y - kLabelGap - x_lines * font.size - kPad);
  tick_labels(spec.y, y, bottom - top, font, false, y_labels);
  float label_width = 0.0f;
  for (size_t i = 0; i < y_labels.ticks.size(); ++i) {
    label_width = std::max(label_width, y_labels.sizes[i].x);
  }
  const float axis_width = std::max(spec.min_y_axis_width, kPad + label_width + kLabelGap);
  const float left = std::floor(frame.Min.x + axis_width);
  const float right = std::max(left + 1.0f, frame.Max.x - kPad);
  return ImRect(left, top, right, bottom);
}

// ---- Pointer

// Whether the pointer is over the plot area the state last recorded, in the window it was
// drawn in, with no other window over it.
bool pointer_over(const PlotState& state) {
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
  const double shift = std::isfinite(range.span())
                           ? fraction * range.span()
                           : fraction * (range.max * 0.5 - range.min * 0.5) * 2.0;
  const AxisRange moved{range.min + shift, range.max + shift};
  if (std::isfinite(moved.min) && std::isfinite(moved.max) && moved.min < moved.max) {
    view.range = moved;
  }
  pan.last_x = pointer_x;
}

// Starts, follows and ends the drag of one button, and the pan of `view` by a primary drag
// while panning is on.
PlotInteraction interact(const PlotSpec& spec, PlotState& state, ImGuiWindow* window,
                         const ImRect& area, XView& view) {
  ImGuiContext& g = *GImGui;
  PlotInteraction result;
  if (ImGui::IsMousePosValid()) result.pointer = g.IO.MousePos;
  result.hovered = ImGui::ItemHoverable(area, spec.id);

  if (view.pan.owner == spec.id && !spec.pan_x) view.pan.owner = 0;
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

// The cursor X of the plot's link group this frame: the value under the pointer in whichever
// member plot the pointer is over. Plots not yet drawn this frame count with their area and
// range of the last frame, so every member draws the same cursor in the same frame.
std::optional<double> cursor_x(WidgetContext& ctx, const PlotSpec& spec, int frame) {
  const auto value_over = [&](const PlotState& state) -> std::optional<double> {
    if (!pointer_over(state)) return std::nullopt;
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
      if (it == ctx.plots.end() || it->second.last_frame < frame - 1) continue;
      if ((link.x = value_over(it->second))) break;
    }
  }
  return link.x;
}

// ---- Lines

struct ScreenPoint {
  double x;
  double y;
};

// The part of the segment a-b inside the rectangle (Liang-Barsky), as entry and exit points.
std::optional<std::pair<ScreenPoint, ScreenPoint>> clip_segment(ScreenPoint a, ScreenPoint b,
                                                                const ImRect& box) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  double t0 = 0.0;
  double t1 = 1.0;
  const auto edge = [&](double p, double q) {  // keeps the t where p t <= q
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, a.x - box.Min.x) || !edge(dx, box.Max.x - a.x) || !edge(-dy, a.y - box.Min.y) ||
      !edge(dy, box.Max.y - a.y)) {
    return std::nullopt;
  }
  return std::pair{ScreenPoint{a.x + t0 * dx, a.y + t0 * dy},
                   ScreenPoint{a.x + t1 * dx, a.y + t1 * dy}};
}

// Collects one line's screen points into polylines of at most kChunkPoints points. A chunk
// that fills up is drawn and the next one starts at its last point; a point with no
// neighbour on either side is drawn as a dot. ImGui joins two segments along their averaged
// normal, which thins the line towards nothing as the turn between them nears 180 degrees, as
// it does at nearly every point of a reduced noisy series; the polyline therefore ends at a
// turn sharper than 120 degrees and the next one starts there.
class PolylineWriter {
 public:
  PolylineWriter(ImDrawList* list, std::vector<ImVec2>& run, const PlotLine& line)
      : list_(list), run_(run), colour_(line.colour), width_(line.width) {
    run_.clear();
  }
  ~PolylineWriter() { flush(); }

  void add(ScreenPoint p) {
    const ImVec2 point(static_cast<float>(p.x), static_cast<float>(p.y));
    if (!run_.empty()) {
      const ImVec2 last = run_.back();
      if (point.x == last.x && point.y == last.y) return;  // no direction to join by
      if (run_.size() >= 2 && sharp_turn(run_[run_.size() - 2], last, point)) break_run();
    }
    run_.push_back(point);
    if (run_.size() >= kChunkPoints) break_run();
  }

  void flush() {
    if (run_.size() >= 2) {
      draw_run();
    } else if (run_.size() == 1 && !continued_) {
      list_->AddCircleFilled(run_.front(), std::max(2.0f * width_, kMinDotRadius), colour_, 12);
    }
    run_.clear();
    continued_ = false;
  }

 private:
  static bool sharp_turn(ImVec2 a, ImVec2 b, ImVec2 c) {
    const ImVec2 u(b.x - a.x, b.y - a.y);
    const ImVec2 v(c.x - b.x, c.y - b.y);
    const float dot = u.x * v.x + u.y * v.y;
    // cos(turn) < -1/2, squared to stay free of roots.
    return dot < 0.0f && 4.0f * dot * dot > (u.x * u.x + u.y * u.y) * (v.x * v.x + v.y * v.y);
  }

  // Draws the run and starts the next one at its last point.
  void break_run() {
    draw_run();
    run_.erase(run_.begin(), run_.end() - 1);
    continued_ = true;
  }

  void draw_run() {
    list_->AddPolyline(run_.data(), static_cast<int>(run_.size()), colour_, ImDrawFlags_None,
                       width_);
  }

  ImDrawList* list_;
  std::vector<ImVec2>& run_;
  ImU32 colour_;
  float width_;
  bool continued_ = false;
};

// Draws the points from one before the visible X range to one after it. Screen positions are
// finite for every finite point, so a point far outside the view still sets the direction of
// its segments; a non-finite point breaks the line.
void draw_line(ImDrawList* list, std::vector<ImVec2>& run, const PlotLine& line,
               const PlotTransform& t) {
  const auto by_x = [](const PlotPoint& p, double x) { return p.first < x; };
  const auto x_below = [](double x, const PlotPoint& p) { return x < p.first; };
  auto begin = std::lower_bound(line.points.begin(), line.points.end(), t.x.min, by_x);
  auto end = std::upper_bound(begin, line.points.end(), t.x.max, x_below);
  if (begin != line.points.begin()) --begin;
  if (end != line.points.end()) ++end;

  const ImRect box(add_points(t.area.Min, -kClipMargin), add_points(t.area.Max, kClipMargin));
  const AxisToScreen to_x(t.x, t.area.Min.x, t.area.GetWidth());
  const AxisToScreen to_y(t.y, t.area.Max.y, -static_cast<double>(t.area.GetHeight()));

  PolylineWriter writer(list, run, line);
  std::optional<ScreenPoint> previous;
  bool previous_inside = false;
  for (auto it = begin; it != end; ++it) {
    if (!std::isfinite(it->first) || !std::isfinite(it->second)) {
      writer.flush();
      previous.reset();
      continue;
    }
    const ScreenPoint p{to_x(it->first), to_y(it->second)};
    const bool inside =
        p.x >= box.Min.x && p.x <= box.Max.x && p.y >= box.Min.y && p.y <= box.Max.y;
    if (inside) {
      if (previous && !previous_inside) {
        if (const auto part = clip_segment(*previous, p, box)) writer.add(part->first);
      }
      writer.add(p);
    } else {
      if (previous) {
        if (const auto part = clip_segment(*previous, p, box)) {
          if (!previous_inside) writer.add(part->first);
          writer.add(part->second);
        }
      }
      writer.flush();  // the line leaves the box here
    }
    previous = p;
    previous_inside = inside;
  }
}

void draw_marker(ImDrawList* list, const PlotMarker& marker, const PlotTransform& t) {
  if (!std::isfinite(marker.x)) return;
  const double x = t.screen_x(marker.x);
  if (!(x >= t.area.Min.x && x <= t.area.Max.x)) return;
  const auto fx = static_cast<float>(x);
  if (marker.dash_length <= 0.0f) {
    list->AddLine(ImVec2(fx, t.area.Min.y), ImVec2(fx, t.area.Max.y), marker.colour, marker.width);
    return;
  }
  const float step = std::max(marker.dash_length + std::max(marker.gap_length, 0.0f), 1.0f);
  for (float y = t.area.Min.y; y < t.area.Max.y; y += step) {
    list->AddLine(ImVec2(fx, y), ImVec2(fx, std::min(y + marker.dash_length, t.area.Max.y)),
                  marker.colour, marker.width);
  }
}

// ---- Hover label

struct NearPoint {
  std::string_view name;
  PlotPoint point;
};

// The line point closest to the pointer within kHoverRadius; the first line wins a tie.
std::optional<NearPoint> nearest_point(std::span<const PlotLine> lines, const PlotTransform& t,
                                       ImVec2 pointer) {
  const double low = t.x_at(pointer.x - kHoverRadius);
  const double high = t.x_at(pointer.x + kHoverRadius);
  std::optional<NearPoint> best;
  double best_distance = kHoverRadius * kHoverRadius;
  for (const PlotLine& line : lines) {
    auto it = std::lower_bound(line.points.begin(), line.points.end(), low,
                               [](const PlotPoint& p, double x) { return p.first < x; });
    for (; it != line.points.end() && it->first <= high; ++it) {
      if (!std::isfinite(it->first) || !std::isfinite(it->second)) continue;
      const double dx = t.screen_x(it->first) - pointer.x;
      const double dy = t.screen_y(it->second) - pointer.y;
      const double distance = dx * dx + dy * dy;
      if (distance <= best_distance && (!best || distance < best_distance)) {
        best = NearPoint{line.name, *it};
        best_distance = distance;
      }
    }
  }
  return best;
}

// The label beside the pointer, wrapped to the frame's width and kept inside the frame.
void draw_hover_label(ImDrawList* list, WidgetContext& ctx, const PlotSpec& spec,
                      const LabelFont& font, const PlotTransform& t, const ImRect& frame,
                      ImVec2 pointer) {
  const std::optional<NearPoint> near = nearest_point(spec.lines, t, pointer);
  TextSink sink(ctx.hover_text);
  if (near) {
    spec.hover(sink, near->name, near->point.first, near->point.second);
  } else {
    spec.hover(sink, std::nullopt, t.x_at(pointer.x), t.y_at(pointer.y));
  }
  const std::string_view text = sink.text();
  const float wrap_width = std::max(1.0f, frame.GetWidth() - 2 * kHoverPadding);
  const ImVec2 size = add_points(font.measure(text, wrap_width), 2 * kHoverPadding);
  ImVec2 pos = add_points(pointer, kHoverOffset);
  if (pos.x + size.x > frame.Max.x) pos.x = pointer.x - kHoverOffset - size.x;
  if (pos.y + size.y > frame.Max.y) pos.y = pointer.y - kHoverOffset - size.y;
  pos = ImFloor(ImMax(pos, frame.Min));
  list->AddRectFilled(pos, add_points(pos, size), spec.colours.hover_fill, 3.0f);
  list->AddRect(pos, add_points(pos, size), spec.colours.border, 3.0f);
  list->AddText(font.font, font.size, add_points(pos, kHoverPadding), spec.colours.hover_text,
                text.data(), text.data() + text.size(), wrap_width);
}

// ---- Drawing

// The centre of the pixel at screen coordinate v, kept where 32-bit floats still count pixels.
float pixel_centre(double v) {
  constexpr double kFarPixel = 1e7;
  return std::floor(static_cast<float>(std::clamp(v, -kFarPixel, kFarPixel))) + 0.5f;
}

void draw_axes(ImDrawList* list, const PlotSpec& spec, const LabelFont& font,
               const PlotTransform& t, const AxisLabels& x_labels, const AxisLabels& y_labels,
               const ImRect& frame) {
  const ImRect& area = t.area;
  list->AddRectFilled(area.Min, area.Max, spec.colours.background);
  float last_label_right = -FLT_MAX;
  for (size_t i = 0; i < x_labels.ticks.size(); ++i) {
    const Tick& tick = x_labels.ticks.ticks()[i];
    const ImVec2 size = x_labels.sizes[i];
    const float x = pixel_centre(t.screen_x(tick.value));
    list->AddLine(ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), spec.colours.grid);
    float left = std::clamp(x - size.x * 0.5f, frame.Min.x, frame.Max.x - size.x);
    if (left < last_label_right + kLabelGap) continue;  // pushed onto its neighbour at an edge
    last_label_right = left + size.x;
    draw_lines(list, font, ImVec2(left, area.Max.y + kLabelGap), size.x, 0.5f,
               spec.colours.tick_label, tick.label());
  }
  for (size_t i = 0; i < y_labels.ticks.size(); ++i) {
    const Tick& tick = y_labels.ticks.ticks()[i];
    const ImVec2 size = y_labels.sizes[i];
    const float y = pixel_centre(t.screen_y(tick.value));
    list->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), spec.colours.grid);
    draw_lines(list, font, ImVec2(area.Min.x - kLabelGap - size.x, y - size.y * 0.5f), size.x, 1.0f,
               spec.colours.tick_label, tick.label());
  }
}

void draw_plot_contents(ImDrawList* list, WidgetContext& ctx, const PlotSpec& spec,
                        const PlotTransform& t, std::optional<double> cursor,
                        const PlotInteraction& interaction) {
  list->PushClipRect(t.area.Min, t.area.Max, true);
  for (const PlotLine& line : spec.lines) draw_line(list, ctx.run, line, t);
  for (const PlotMarker& marker : spec.markers) draw_marker(list, marker, t);
  if (cursor) {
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

// ---- Public functions

double PlotTransform::x_at(double screen_x) const {
  const double t = (screen_x - area.Min.x) / (static_cast<double>(area.Max.x) - area.Min.x);
  return value_along(t, x);
}

double PlotTransform::y_at(double screen_y) const {
  const double t = (area.Max.y - screen_y) / (static_cast<double>(area.Max.y) - area.Min.y);
  return value_along(t, y);
}

double PlotTransform::screen_x(double value) const {
  const double t = fraction_along(value, x);
  return t * area.Max.x + (1.0 - t) * area.Min.x;
}

double PlotTransform::screen_y(double value) const {
  const double t = fraction_along(value, y);
  return t * area.Min.y + (1.0 - t) * area.Max.y;
}

PlotFrame draw_line_plot(const PlotSpec& spec) {
  WidgetContext& ctx = widget_context();
  const int frame_number = ImGui::GetFrameCount();
  sweep(ctx, frame_number);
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
    fresh_x = new_link;
  }
  apply_rule(spec.x, spec.lines, true, fresh_x, x_view->range);
  advance_pan(*x_view);
  x_view->range = usable_range(x_view->range);
  apply_rule(spec.y, spec.lines, false, new_plot, state.y);
  state.x = x_view->range;

  PlotFrame out;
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
  const ImRect area = lay_out(spec, out.frame, x, state.y, font, ctx.y_labels);
  out.interaction = interact(spec, state, window, area, *x_view);
  state.area = area;
  state.window_id = window->ID;
  out.transform = PlotTransform{area, x, state.y};
  const std::optional<double> cursor = cursor_x(ctx, spec, frame_number);
  if (!visible) return out;

  tick_labels(spec.x, x, area.GetWidth(), font, true, ctx.x_labels);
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
  const WidgetContext* ctx = find_widget_context();
  if (ctx == nullptr) return 0;
  return ctx->plots.size() + ctx->x_links.size() + ctx->cursor_links.size();
}

}  // namespace morrowtide
