#pragma once

#include <imgui.h>

namespace morrowtide {

// The minimum height of interactive widgets, in points. ImGui sizes a frame from its text
// and padding alone, so drawing code gives buttons this height itself (button() in
// text_ui.h does).
inline constexpr float kMinInteractHeightPoints = 30.0f;

// The interface's look in points: ImGui's light colours with the interface's own fills,
// strokes and text colour, its spacing, and 1-point strokes.
ImGuiStyle light_style_points();

}  // namespace morrowtide
