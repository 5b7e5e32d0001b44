#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

// Runs `argv[0]`, looked up on PATH, with `argv` as its arguments: no shell reads them, so
// each one reaches the program exactly as given. The child inherits only standard input,
// output and error. A detached thread starts it and waits for it, so the caller never
// blocks and no zombie remains; `on_exit`, when given, runs on that thread with the wait
// status, or with the error when the program could not be started. Fails only when the
// thread cannot be created (nothing is started then).
Status spawn_detached(std::vector<std::string> argv,
                      std::function<void(Result<int> wait_status)> on_exit = {});

}  // namespace morrowtide
