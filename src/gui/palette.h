#pragma once

#include <array>
#include <cstdint>

#include "platform/colour.h"

namespace morrowtide {

// Every colour of the interface, named once. Drawing code takes its colours from here (the
// toolkit packs its colours as Rgba words too); no other file writes a colour's channels.
namespace palette {

// The base colours used throughout.
inline constexpr Rgba kPrimaryText = rgb(15, 23, 42);
inline constexpr Rgba kSecondaryText = rgb(100, 116, 139);
inline constexpr Rgba kAccent = rgb(14, 165, 233);   // sky: selections, progress, focus
inline constexpr Rgba kBorder = rgb(226, 232, 240);  // borders, grid lines and tracks
inline constexpr Rgba kHeaderFill = rgb(241, 245, 249);
inline constexpr Rgba kAlternateRow = rgb(248, 250, 252);
inline constexpr Rgba kBusy = rgb(217, 119, 6);
inline constexpr Rgba kReady = rgb(5, 150, 105);
inline constexpr Rgba kError = rgb(220, 38, 38);
inline constexpr Rgba kPanelFill = rgb(255, 255, 255);
inline constexpr Rgba kCentralBackground = rgb(244, 246, 248);

// Shades of the accent and of the greys, for widget states.
inline constexpr Rgba kSkyLight = rgb(224, 242, 254);
inline constexpr Rgba kSkyPale = rgb(186, 230, 253);
inline constexpr Rgba kSkyStrong = rgb(2, 132, 199);
inline constexpr Rgba kSkyDeep = rgb(3, 105, 161);
inline constexpr Rgba kSlateLight = rgb(203, 213, 225);
inline constexpr Rgba kSlate = rgb(148, 163, 184);
inline constexpr Rgba kSlateDark = rgb(71, 85, 105);

// Colours of single marks.
inline constexpr Rgba kEmerald = rgb(16, 185, 129);  // the charts' hover cursor
inline constexpr Rgba kAmber = rgb(245, 158, 11);    // box selections on a chart
inline constexpr Rgba kRose = rgb(244, 63, 94);      // the selected row's marker
inline constexpr Rgba kTeal = rgb(25, 124, 114);     // a column grip in use
inline constexpr Rgba kGripGrey = rgb(173, 186, 192);
inline constexpr Rgba kLinkRed = rgb(185, 28, 28);
inline constexpr Rgba kErrorFill = rgb(254, 242, 242);
inline constexpr Rgba kWarningFill = rgb(254, 243, 199);

// The default colour of a column and its chart, and the ten colours of a chart's colour menu,
// in menu order.
inline constexpr Rgba kDefaultSeries = kDefaultSeriesColour;
inline constexpr std::array<Rgba, 10> kSeriesPalette = {
    kDefaultSeriesColour,
    rgb(37, 99, 235),
    rgb(6, 182, 212),
    kEmerald,
    kAmber,
    rgb(249, 115, 22),
    kRose,
    rgb(236, 72, 153),
    rgb(139, 92, 246),
    rgb(0, 0, 0),
};

// A colour with another alpha.
constexpr Rgba with_alpha(Rgba colour, uint8_t alpha) {
  return (colour & 0x00FFFFFFu) | static_cast<Rgba>(alpha) << 24;
}

}  // namespace palette

}  // namespace morrowtide
