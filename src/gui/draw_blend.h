#pragma once

#include <imgui.h>

namespace morrowtide {

// ImGui blends every vertex colour as straight alpha. Shapes whose colour is premultiplied
// (each pixel becomes the colour plus (1 - alpha) of what was there) are drawn between these
// two calls: the first switches the renderer's blend function, the second hands the renderer
// its own state back. Without a renderer (a test's context) the switch is only recorded.
void begin_premultiplied_blend(ImDrawList& list);
void end_premultiplied_blend(ImDrawList& list);

// The callback that begin_premultiplied_blend records, for tests that look at draw lists.
void premultiplied_blend_callback(const ImDrawList* list, const ImDrawCmd* command);

}  // namespace morrowtide
