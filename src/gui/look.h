#pragma once

#include <imgui.h>

#include "gui/palette.h"

namespace morrowtide {

// The minimum height of interactive widgets, in points. ImGui sizes a frame from its text
// and padding alone, so drawing code gives buttons this height itself (button() in
// text_ui.h does).
inline constexpr float kMinInteractHeightPoints = 30.0f;

// The states an interactive widget is drawn in.
enum class WidgetState { Inactive, Hovered, Active, Selected };

// A widget's colours in one state: its fill, the 1-point stroke of its frame and its text.
// A selected item has no frame; its stroke colour is the colour of its text.
struct WidgetLook {
  ImU32 fill;
  ImU32 stroke;
  ImU32 text;
};

// The theme's colours of each widget state: every button, framed field, tick box, combo box,
// menu entry and selectable item is drawn in these.
constexpr WidgetLook widget_look(WidgetState state) {
  switch (state) {
    case WidgetState::Hovered:
      return {palette::kBorder, palette::kAccent, palette::kSecondaryText};
    case WidgetState::Active:
      return {palette::kSkyPale, palette::kSkyDeep, palette::kSecondaryText};
    case WidgetState::Selected:
      return {palette::kAccent, palette::kPanelFill, palette::kPanelFill};
    case WidgetState::Inactive:
      break;
  }
  return {palette::kHeaderFill, palette::kSlate, palette::kSecondaryText};
}

// Text fields (and a drag field while a number is typed into it) keep this fill in every
// state; only their stroke follows the state.
inline constexpr ImU32 kTextFieldFill = palette::kCentralBackground;

// The interface's look in points: ImGui's light colours with the widget states above mapped
// onto every ImGui colour that fills a button, frame, header, menu entry or selectable, the
// interface's panel fills and text colour, its spacing, and 1-point strokes. ImGui strokes
// every frame in the one border colour, the stroke at rest; the widgets of text_ui.h stroke
// their frames in the colour of their state.
ImGuiStyle light_style_points();

}  // namespace morrowtide
