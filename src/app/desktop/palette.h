#pragma once

#include <cstdint>

namespace morrowtide {

// A colour as a 32-bit word whose lowest byte is red, then green, blue and alpha: the word
// FFA86325 is RGB (37, 99, 168), opaque. The GUI toolkit packs its colours the same way.
using Rgba = uint32_t;

constexpr Rgba rgb(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
  return static_cast<Rgba>(red) | static_cast<Rgba>(green) << 8 | static_cast<Rgba>(blue) << 16 |
         static_cast<Rgba>(alpha) << 24;
}

// The colours used throughout the interface.
namespace palette {
inline constexpr Rgba kPrimaryText = rgb(15, 23, 42);
inline constexpr Rgba kSecondaryText = rgb(100, 116, 139);
inline constexpr Rgba kAccent = rgb(14, 165, 233);
inline constexpr Rgba kBorder = rgb(226, 232, 240);
inline constexpr Rgba kHeaderFill = rgb(241, 245, 249);
inline constexpr Rgba kAlternateRow = rgb(248, 250, 252);
inline constexpr Rgba kBusy = rgb(217, 119, 6);
inline constexpr Rgba kReady = rgb(5, 150, 105);
inline constexpr Rgba kError = rgb(220, 38, 38);
inline constexpr Rgba kPanelFill = rgb(255, 255, 255);
inline constexpr Rgba kCentralBackground = rgb(244, 246, 248);
// The default colour of a column and its chart.
inline constexpr Rgba kDefaultSeries = rgb(37, 99, 168);
}  // namespace palette

}  // namespace morrowtide
