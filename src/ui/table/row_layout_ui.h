#pragma once

#include <imgui.h>

namespace morrowtide {

// One row of items of different heights, each centred vertically in the row. The row's full
// width is reserved first; items are then placed left to right, or against the right edge,
// and afterwards the cursor continues below the row.
class RowLayout {
 public:
  explicit RowLayout(float height);
  ~RowLayout();
  RowLayout(const RowLayout&) = delete;
  RowLayout& operator=(const RowLayout&) = delete;

  // Puts the cursor where the next item, `height` pixels high, goes from the left.
  void next(float height);
  // Puts the cursor where an item `width` by `height` pixels goes against the right edge, or
  // right after the items so far when the row is too narrow.
  void next_at_right(float width, float height);
  // Moves past the item just drawn.
  void advance();

 private:
  ImVec2 min_;
  ImVec2 max_;
  ImVec2 after_;
  float x_;
};

}  // namespace morrowtide
