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

// The colour a column and its chart have until the user picks another.
inline constexpr Rgba kDefaultSeriesColour = rgb(37, 99, 168);

}  // namespace morrowtide
