#pragma once

#include <imgui.h>

namespace morrowtide {

// One horizontal row of items of different heights, each centred vertically in the row,
// placed left to right with the style's horizontal item spacing between them, or against the
// right edge. Positions are screen pixels.
class RowLayout {
 public:
  // A row `height` pixels high whose top left corner is `origin`; the caller moves the cursor
  // on once the row is drawn.
  RowLayout(ImVec2 origin, float height);
  // A row `height` pixels high at the cursor, taken as one item of the content width; the
  // cursor continues below it when the layout ends.
  static RowLayout reserve(float height);
  ~RowLayout();
  RowLayout(const RowLayout&) = delete;
  RowLayout& operator=(const RowLayout&) = delete;
  RowLayout(RowLayout&& other) noexcept;
  RowLayout& operator=(RowLayout&&) = delete;

  // Moves the cursor to where the next item of `size` goes and takes its width.
  ImVec2 place(ImVec2 size);
  // Moves the cursor to where an item of `size` goes so that it ends at `right`, or right
  // after the items so far when the row is too narrow for that.
  ImVec2 place_right(ImVec2 size, float right) const;
  // For an item whose width is known only once drawn: the cursor goes where an item `height`
  // pixels high starts, and after_item() takes the width the item drawn there took.
  void place_unsized(float height);
  void after_item();

  // Where the next item would start.
  float next_x() const { return x_; }
  float top() const { return top_; }
  float height() const { return height_; }

 private:
  float x_;
  float top_;
  float height_;
  bool restore_cursor_ = false;
  ImVec2 after_;
};

// One row of items that scrolls sideways when they are wider than the row: a child window
// `width` x `height` pixels at the cursor whose items are drawn between the constructor and
// the destructor. When the items were wider than the row in the previous frame, a scroll
// bar runs below them and the row is taller by the bar. The row never scrolls vertically.
class SideScrollRow {
 public:
  SideScrollRow(const char* id, float width, float height);
  ~SideScrollRow();
  SideScrollRow(const SideScrollRow&) = delete;
  SideScrollRow& operator=(const SideScrollRow&) = delete;

  // Where the row's first page ends, in the coordinates its items are laid out in: items
  // placed against it sit at the right edge while the row is not scrolled.
  float right() const { return right_; }
  // The bottom edge of the row, its scroll bar included, in screen pixels.
  float bottom() const { return bottom_; }

 private:
  ImGuiID content_width_key_;
  float right_;
  float bottom_;
};

// The height of a row whose tallest item is `tallest`: at least the minimum interactive
// height, as the toolkit's rows are.
float row_height(float tallest);

}  // namespace morrowtide
