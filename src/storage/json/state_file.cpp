/*
 * Reports a state file that could not be used and tries to move it out of the way.
 */
#include "storage/json/state_file.h"

#include "observability/observability.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "storage/json/atomic_json.h"

namespace morrowtide {

void set_aside_unusable_state_file(const std::filesystem::path& path, const Error& error,
                                   const StateFileWarnings& warnings) {
  if (!metadata_readable(path)) return;
  const std::string shown_path = path_text(path);
  // Logged before the move, so the load error is on record even when the backup fails.
  log_event(LogLevel::Warn, warnings.target, warnings.load_failed,
            {{"error", LogValue::error(error)}, {"path", LogValue::shown(shown_path)}});
  // A failed backup is only logged: the function returns nothing, and load_state_file goes on to
  // the defaults.
  if (Status backed_up = backup_corrupt_json(path, unix_now_ms()); !backed_up) {
    log_event(
        LogLevel::Warn, warnings.target, warnings.backup_failed,
        {{"error", LogValue::error(backed_up.error())}, {"path", LogValue::shown(shown_path)}});
  }
}

}  // namespace morrowtide
