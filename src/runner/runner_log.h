#pragma once

#include <string_view>

namespace morrowtide {

// Log target of the window: the frame loop, the host and the file dialog.
inline constexpr std::string_view kRunnerTarget = "morrowtide_demo::runner";

}  // namespace morrowtide
