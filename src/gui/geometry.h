#pragma once

namespace morrowtide {

// Screen geometry in points, independent of the GUI toolkit.
struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PointF&, const PointF&) = default;
};
// A point in plot values (X in Unix milliseconds), which need 64-bit floats.
struct PointD {
  double x = 0.0;
  double y = 0.0;
};
struct RectF {
  PointF min;
  PointF max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  friend bool operator==(const RectF&, const RectF&) = default;
};

}  // namespace morrowtide
