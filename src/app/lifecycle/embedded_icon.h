#pragma once

#include <cstdint>
#include <span>

namespace morrowtide {

// The application icon's PNG file (assets/morrowtide-icon.png), compiled into the program.
std::span<const uint8_t> embedded_icon_png();

}  // namespace morrowtide
