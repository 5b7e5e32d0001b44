/*
 * GLFW events gather in queued buffers until begin_frame makes them the input that the frame's
 * queries read; Alt skips the queues and changes at once.
 */
#include "gui/key_queue.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace morrowtide {

void KeyQueue::on_key(int key, int action, int mods) {
  const bool down = action != GLFW_RELEASE;
  if (key == GLFW_KEY_LEFT_ALT) left_alt_down_ = down;
  if (key == GLFW_KEY_RIGHT_ALT) right_alt_down_ = down;
  if (action == GLFW_RELEASE || key == GLFW_KEY_UNKNOWN) return;
  queued_presses_.push_back({key, mods, action == GLFW_REPEAT});
}

void KeyQueue::on_char(char32_t code_point) {
  queued_typed_.push_back(code_point);
}

void KeyQueue::begin_frame() {
  // The swap and clear drop the previous frame's presses, so each counts in one frame only.
  frame_presses_.swap(queued_presses_);
  queued_presses_.clear();
  frame_typed_.swap(queued_typed_);
  queued_typed_.clear();
}

int KeyQueue::pressed_count(int key) const {
  return static_cast<int>(std::ranges::count(frame_presses_, key, &KeyPress::key));
}

}  // namespace morrowtide
