#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "gui/fonts.h"
#include "gui/look.h"
#include "gui/palette.h"
#include "gui/tool_icons.h"

namespace morrowtide {

// The toolbar buttons' colours.
namespace toolbar_colours {
inline constexpr ImU32 kPlainFill = palette::kPanelFill;
inline constexpr ImU32 kActiveFill = palette::kSkyLight;
inline constexpr ImU32 kHoverFill = palette::kHeaderFill;
inline constexpr ImU32 kPlainBorder = palette::kSlateLight;
inline constexpr ImU32 kHoverBorder = palette::kSlate;
inline constexpr ImU32 kDisabledIcon = palette::kSlate;
inline constexpr ImU32 kDisabledBorder = palette::kBorder;
inline constexpr ImU32 kActiveBorder = palette::kSkyStrong;
inline constexpr ImU32 kActiveIcon = palette::kSkyStrong;
inline constexpr ImU32 kPlainIcon = palette::kSlateDark;
inline constexpr ImU32 kPlainLabel = palette::kPrimaryText;
inline constexpr ImU32 kActiveLabel = palette::kSkyDeep;
}  // namespace toolbar_colours

// The toolbar labels' font, and the height of every toolbar item in points.
inline constexpr FontSpec kToolbarLabelFont{FontFamily::Proportional, 12.5f};
inline constexpr float kToolbarItemHeight = kMinInteractHeightPoints;

// What a toolbar button reports for this frame.
struct ToolbarResponse {
  bool clicked = false;  // primary-button click
  bool hovered = false;
  ImRect rect;  // screen pixels
};

// Paints an icon's primitives centred in `rect` (screen pixels), stroked 1.3 points wide.
void paint_tool_icon(ImDrawList& list, const ImRect& rect, ToolIcon icon, ImU32 colour);

// A labelled button (label width + 35) x 30 points: the icon in a 14-point box 8 points from
// the left edge, the label 27 points from it, in 12.5-point text. `label` and `tooltip` are
// the interface's own texts; `label` also names the widget within the current ID scope.
ToolbarResponse toolbar_toggle_button(bool active, ToolIcon icon, std::string_view label,
                                      std::string_view tooltip);

// A 30 x 30-point button showing only an icon in a 20-point box. A disabled button is faded
// and never reports a click. `tooltip` also names the widget within the current ID scope.
ToolbarResponse icon_tool_button(bool enabled, bool active, ToolIcon icon,
                                 std::string_view tooltip);

}  // namespace morrowtide
