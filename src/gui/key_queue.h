#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morrowtide {

// One key press as GLFW reported it: the key code (GLFW_KEY_*), the modifier bits held with
// it (GLFW_MOD_*) and whether it was a repeat of a held key.
struct KeyPress {
  int key = 0;
  int mods = 0;
  bool repeat = false;
};

// Every key press and typed character between two frames. ImGui's GLFW back end keeps only
// whether a key is down, so a key pressed and released before the next frame is lost, and
// letters have no ImGui key codes; the runner feeds this queue from its own GLFW callbacks,
// chained with the back end's, and each frame reads what arrived since the previous one.
class KeyQueue {
 public:
  // From the GLFW key callback: presses and repeats are queued; Alt is tracked.
  void on_key(int key, int action, int mods);
  // From the GLFW character callback.
  void on_char(char32_t code_point);

  // Starts a frame: what was queued since the last call becomes this frame's input.
  void begin_frame();

  // This frame's presses of `key`, repeats included.
  int pressed_count(int key) const;
  bool pressed(int key) const { return pressed_count(key) > 0; }
  std::span<const KeyPress> presses() const { return frame_presses_; }
  // The characters typed this frame.
  std::u32string_view typed() const { return frame_typed_; }
  // Whether an Alt key is held now.
  bool alt_down() const { return left_alt_down_ || right_alt_down_; }

 private:
  std::vector<KeyPress> queued_presses_;
  std::u32string queued_typed_;
  std::vector<KeyPress> frame_presses_;
  std::u32string frame_typed_;
  bool left_alt_down_ = false;
  bool right_alt_down_ = false;
};

}  // namespace morrowtide
