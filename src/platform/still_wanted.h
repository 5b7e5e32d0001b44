#pragma once

#include <functional>

#include "platform/error.h"

namespace morrowtide {

// Asked between the pieces of a long step, from the thread that runs it: false once the work
// is no longer wanted, and the step then ends with stopped_error(). An empty one never stops.
using StillWanted = std::function<bool()>;

inline bool is_wanted(const StillWanted& check) {
  return !check || check();
}

inline Error stopped_error() {
  return Error("stopped: no longer wanted");
}

}  // namespace morrowtide
