#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/channel.h"
#include "platform/error.h"
#include "platform/json_writer.h"
#include "update/update_check.h"

namespace morrowtide {

inline constexpr std::string_view kUpdateStateFileName = "update-state.json";
inline constexpr int64_t kUpdateCheckIntervalMs = 86'400'000;
// "morrowtide-update" cut to the 15 bytes that Linux allows for a thread name.
inline constexpr std::string_view kUpdateThreadName = "morrowtide-upda";

// The record of "update-state.json".
struct UpdateCheckState {
  uint32_t schema_version = 1;
  int64_t last_checked_at_ms = 0;  // Unix milliseconds at which the last automatic check started

  friend bool operator==(const UpdateCheckState&, const UpdateCheckState&) = default;
};

void write_json(JsonWriter& writer, const UpdateCheckState& state);

// Whether the automatic check is due at `now_ms`: a state that cannot be read (a named pipe,
// a device or a file over 16 MiB is not read), parsed or has another schema version makes it
// due; otherwise 24 hours or more since the last check.
bool is_update_check_due(const std::filesystem::path& state_path, int64_t now_ms);

// Starts the check on its own detached thread with its own unbounded result channel and
// returns the receiving end. Fails with "spawn update check thread".
Result<Receiver<UpdateCheckResult>> spawn_update_check(std::string current_version,
                                                       UpdateRepaintCallback repaint);
// The same with the check given, so that a caller decides what the thread asks and where.
Result<Receiver<UpdateCheckResult>> spawn_update_check_using(UpdateCheck check,
                                                             UpdateRepaintCallback repaint);

using UpdateSpawner =
    std::function<Result<Receiver<UpdateCheckResult>>(UpdateRepaintCallback repaint)>;

// The automatic check at start: nothing when `check_updates` is off or no check is due;
// otherwise "update-state.json" in `config_dir` records `now_ms` and a check of APP_VERSION
// starts. A failure is logged as a warning and yields no receiver.
std::optional<Receiver<UpdateCheckResult>> start_automatic_update_check(
    bool check_updates, const std::filesystem::path& config_dir, int64_t now_ms,
    UpdateRepaintCallback repaint);
// The same with the spawn step given.
std::optional<Receiver<UpdateCheckResult>> start_automatic_update_check(
    bool check_updates, const std::filesystem::path& config_dir, int64_t now_ms,
    UpdateRepaintCallback repaint, const UpdateSpawner& spawn);

}  // namespace morrowtide
