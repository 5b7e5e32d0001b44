/*
 * Reserves the row with a single ImGui::Dummy, then steers the cursor inside it: next() or
 * next_at_right() before an item, advance() after it.
 */
#include "ui/table/row_layout_ui.h"

#include <algorithm>
#include <cmath>

namespace morrowtide {

RowLayout::RowLayout(float height) {
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), height));
  min_ = ImGui::GetItemRectMin();
  max_ = ImGui::GetItemRectMax();
  after_ = ImGui::GetCursorScreenPos();
  x_ = min_.x;
}

RowLayout::~RowLayout() {
  ImGui::SetCursorScreenPos(after_);
}

void RowLayout::next(float height) {
  // Rounded down to whole pixels: in a row from 10 to 40, an item 15 high starts at 17, not 17.5.
  ImGui::SetCursorScreenPos(ImVec2(x_, std::floor(min_.y + (max_.y - min_.y - height) * 0.5f)));
}

void RowLayout::next_at_right(float width, float height) {
  x_ = std::max(x_, max_.x - width);
  next(height);
}

void RowLayout::advance() {
  x_ = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
}

}  // namespace morrowtide
