/*
 * Checks that key events, which arrive at any time, are handed out frame by frame. on_key and
 * on_char collect, begin_frame makes the collected events the current ones and drops those of the
 * frame before, and the queries read only the current ones. The state of the Alt keys is separate
 * and changes at once, without begin_frame.
 */
#include "gui/key_queue.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace morrowtide {
namespace {

TEST(KeyQueue, APressReleasedBeforeTheFrameStillCountsOnce) {
  KeyQueue keys;
  keys.on_key(GLFW_KEY_S, GLFW_PRESS, 0);
  keys.on_key(GLFW_KEY_S, GLFW_RELEASE, 0);
  keys.begin_frame();
  EXPECT_EQ(keys.pressed_count(GLFW_KEY_S), 1);
  EXPECT_FALSE(keys.pressed(GLFW_KEY_H));
  keys.begin_frame();
  EXPECT_EQ(keys.pressed_count(GLFW_KEY_S), 0) << "each press belongs to one frame";
}

TEST(KeyQueue, CountsRepeatsAndKeepsModifiersInOrder) {
  KeyQueue keys;
  keys.on_key(GLFW_KEY_EQUAL, GLFW_PRESS, GLFW_MOD_SHIFT);
  keys.on_key(GLFW_KEY_EQUAL, GLFW_REPEAT, GLFW_MOD_SHIFT);
  keys.on_key(GLFW_KEY_EQUAL, GLFW_REPEAT, 0);
  // GLFW reports a key it has no code for this way; it must not appear among the presses.
  keys.on_key(GLFW_KEY_UNKNOWN, GLFW_PRESS, 0);
  keys.on_char(U'+');
  keys.on_char(U'温');
  keys.begin_frame();
  EXPECT_EQ(keys.pressed_count(GLFW_KEY_EQUAL), 3);
  ASSERT_EQ(keys.presses().size(), 3u) << "keys without a code are left out";
  EXPECT_FALSE(keys.presses()[0].repeat);
  EXPECT_EQ(keys.presses()[0].mods, GLFW_MOD_SHIFT);
  EXPECT_TRUE(keys.presses()[2].repeat);
  EXPECT_EQ(keys.typed(), U"+温");
  // What arrives after the frame started waits for the next one.
  keys.on_key(GLFW_KEY_0, GLFW_PRESS, 0);
  EXPECT_FALSE(keys.pressed(GLFW_KEY_0));
  keys.begin_frame();
  EXPECT_TRUE(keys.pressed(GLFW_KEY_0));
  EXPECT_TRUE(keys.typed().empty());
}

TEST(KeyQueue, AltIsHeldWhileEitherAltKeyIsDown) {
  KeyQueue keys;
  EXPECT_FALSE(keys.alt_down());
  keys.on_key(GLFW_KEY_LEFT_ALT, GLFW_PRESS, 0);
  keys.on_key(GLFW_KEY_RIGHT_ALT, GLFW_PRESS, GLFW_MOD_ALT);
  // Each Alt key needs its own state. The modifier bits cannot replace it: the last release below
  // still carries GLFW_MOD_ALT.
  keys.on_key(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, GLFW_MOD_ALT);
  EXPECT_TRUE(keys.alt_down());
  keys.on_key(GLFW_KEY_RIGHT_ALT, GLFW_RELEASE, GLFW_MOD_ALT);
  EXPECT_FALSE(keys.alt_down());
}

}  // namespace
}  // namespace morrowtide
