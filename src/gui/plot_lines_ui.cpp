#include "gui/plot_lines_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gui/plot_axes_ui.h"
#include "gui/plot_layout_ui.h"

namespace morrowtide {
namespace {

// Points per polyline call. A thick anti-aliased polyline takes 4 vertices per point, so one
// call stays far below the 65,536 vertices that 16-bit indices reach; ImGui starts a new
// vertex offset between calls when the list fills up.
constexpr size_t kChunkPoints = 4096;
// Lines are clipped to the plot area widened by this margin (points) before their positions
// become 32-bit floats, so points far outside the view never distort the visible part.
constexpr float kClipMargin = 4096.0f;
// A point with no neighbour shows as a dot of twice the line's width, at least this radius.
constexpr float kMinDotRadius = 2.0f;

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

}  // namespace

void draw_plot_line(ImDrawList* list, std::vector<ImVec2>& run, const PlotLine& line,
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

}  // namespace morrowtide
