#pragma once

#include <string_view>

namespace morrowtide {

// Log target of the window platform layer.
inline constexpr std::string_view kGuiTarget = "morrowtide_demo::platform::gui";

}  // namespace morrowtide
