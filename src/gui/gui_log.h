#pragma once

#include <string_view>

namespace morrowtide {

// Log target of the drawing toolkit.
inline constexpr std::string_view kGuiTarget = "morrowtide_demo::gui";

}  // namespace morrowtide
