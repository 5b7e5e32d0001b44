/*
 * Places items along a horizontal row by moving ImGui's cursor, and hosts a sideways scrolling row
 * in a child window. RowLayout keeps the x where the next item starts; its placing methods only
 * set the cursor, so the caller draws each item straight after the call. SideScrollRow opens its
 * child in the constructor and closes it in the destructor, and hands the width measured there to
 * the next frame through the enclosing window's state storage.
 */
#include "gui/row_layout_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/look.h"
#include "gui/text_ui.h"

namespace morrowtide {

RowLayout::RowLayout(ImVec2 origin, float height) : x_(origin.x), top_(origin.y), height_(height) {}

RowLayout RowLayout::reserve(float height) {
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), height));
  RowLayout row(ImGui::GetItemRectMin(), height);
  row.restore_cursor_ = true;
  // Read before any item is placed: the Dummy has just moved the cursor below the row, and placing
  // items moves it away again.
  row.after_ = ImGui::GetCursorScreenPos();
  return row;
}

RowLayout::RowLayout(RowLayout&& other) noexcept
    : x_(other.x_),
      top_(other.top_),
      height_(other.height_),
      restore_cursor_(other.restore_cursor_),
      after_(other.after_) {
  // Only the new object may put the cursor back; otherwise the moved-from one would do so too when
  // it is destroyed.
  other.restore_cursor_ = false;
}

RowLayout::~RowLayout() {
  if (restore_cursor_) ImGui::SetCursorScreenPos(after_);
}

ImVec2 RowLayout::place(ImVec2 size) {
  const ImVec2 position(x_, top_ + std::floor((height_ - size.y) * 0.5f));
  ImGui::SetCursorScreenPos(position);
  x_ += size.x + ImGui::GetStyle().ItemSpacing.x;
  return position;
}

ImVec2 RowLayout::place_right(ImVec2 size, float right) const {
  const ImVec2 position(std::max(x_, right - size.x), top_ + std::floor((height_ - size.y) * 0.5f));
  ImGui::SetCursorScreenPos(position);
  return position;
}

void RowLayout::place_unsized(float height) {
  ImGui::SetCursorScreenPos(ImVec2(x_, top_ + std::floor((height_ - height) * 0.5f)));
}

void RowLayout::after_item() {
  x_ = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
}

SideScrollRow::SideScrollRow(const char* id, float width, float height) {
  width = std::max(width, 1.0f);
  // Kept by the enclosing window from the previous frame: how wide the items were.
  content_width_key_ = ImHashStr("side-scroll-content-width", 0, ImGui::GetID(id));
  const float content_width = ImGui::GetStateStorage()->GetFloat(content_width_key_, 0.0f);
  const bool scrolls = content_width > width + 0.5f;
  const float bar = scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  bottom_ = ImGui::GetCursorScreenPos().y + height + bar;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowContentSize(ImVec2(0.0f, height));
  ImGui::BeginChild(id, ImVec2(width, height + bar), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::PopStyleVar();
  right_ = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
}

SideScrollRow::~SideScrollRow() {
  const ImGuiWindow& row = *ImGui::GetCurrentWindow();
  // Measured before EndChild, while the child is still the current window. After it,
  // GetStateStorage is again the enclosing window's, where the constructor looks the width up.
  const float content_width = row.DC.CursorMaxPos.x - row.DC.CursorStartPos.x;
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(content_width_key_, content_width);
}

float row_height(float tallest) {
  return std::max(pt(kMinInteractHeightPoints), tallest);
}

}  // namespace morrowtide
