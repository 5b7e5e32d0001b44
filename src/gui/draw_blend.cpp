/*
 * Blend switches are recorded as callbacks in the draw list, so they take effect between the
 * shapes recorded before and after them.
 */
#include "gui/draw_blend.h"

#include <GL/gl.h>

namespace morrowtide {

void premultiplied_blend_callback(const ImDrawList*, const ImDrawCmd*) {
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void begin_premultiplied_blend(ImDrawList& list) {
  list.AddCallback(premultiplied_blend_callback, nullptr);
}

void end_premultiplied_blend(ImDrawList& list) {
  list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace morrowtide
