/*
 * Spaces automatic update checks by a fixed interval and runs each check on a detached thread of
 * its own. The time of the last start is kept in a small JSON file, which is read to decide
 * whether a check is due and rewritten before the thread starts. The thread owns the sending end
 * of a channel and the caller keeps the receiving end. The automatic start takes its spawn step as
 * a parameter, so its decisions can be exercised without a real thread.
 */
#include "update/update_schedule.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "observability/observability.h"
#include "platform/fs.h"
#include "platform/json_reader.h"
#include "platform/saturating.h"
#include "storage/json/atomic_json.h"

namespace morrowtide {
namespace {

constexpr std::string_view kDesktopTarget = "morrowtide_demo::app::desktop";

// Reads the record without judging its schema version; is_update_check_due compares that.
Result<UpdateCheckState> read_state(const std::filesystem::path& path) {
  Result<std::string> text = read_json_file(path);
  if (!text) return fail(std::move(text.error()));
  UpdateCheckState state;
  const JsonField fields[] = {
      {"schema_version", &state.schema_version, true},
      {"last_checked_at_ms", &state.last_checked_at_ms, true},
  };
  if (Status read = read_json_object(*text, "UpdateCheckState", fields); !read) {
    return fail(std::move(read.error()));
  }
  return state;
}

void warn_not_started(const Error& error) {
  log_event(LogLevel::Warn, kDesktopTarget, "failed to start automatic update check",
            {{"error", LogValue::error(error)}});
}

// Starts a detached thread that runs `body` with the sending end of a new result channel.
Result<Receiver<UpdateCheckResult>> start_update_thread(
    std::function<void(Sender<UpdateCheckResult>)> body) {
  auto [sender, receiver] = unbounded_channel<UpdateCheckResult>();
  try {
    // Nothing joins this thread and the calling frame may be gone first, so the lambda owns body
    // and sender. It is mutable because the sender is moved out of the capture.
    std::thread thread([body = std::move(body), sender = std::move(sender)]() mutable {
      // pthread_setname_np needs a terminated string, which a string_view does not promise, hence
      // the copy.
      const std::string name(kUpdateThreadName);
      pthread_setname_np(pthread_self(), name.c_str());
      run_thread_body([&] { body(std::move(sender)); });
    });
    // Destroying a std::thread that is still joinable would end the program, so it is detached
    // before it leaves scope.
    thread.detach();
  } catch (const std::system_error& e) {
    return fail(Error::os(e.code()).context("spawn update check thread"));
  }
  // A structured binding is not moved implicitly on return, so the move is written out.
  return std::move(receiver);
}

}  // namespace

// The keys must match those in read_state, or the record written at one start would not be
// understood at the next.
void write_json(JsonWriter& writer, const UpdateCheckState& state) {
  writer.begin_object();
  writer.key("schema_version");
  writer.uint_value(state.schema_version);
  writer.key("last_checked_at_ms");
  writer.int_value(state.last_checked_at_ms);
  writer.end_object();
}

bool is_update_check_due(const std::filesystem::path& state_path, int64_t now_ms) {
  const Result<UpdateCheckState> state = read_state(state_path);
  if (!state || state->schema_version != 1) return true;
  // A last check at 1'000 becomes due again at 86'401'000. A recorded time later than now_ms gives
  // a negative difference, which is not due, and extreme values from the file saturate instead of
  // overflowing.
  return saturating_sub(now_ms, state->last_checked_at_ms) >= kUpdateCheckIntervalMs;
}

Result<Receiver<UpdateCheckResult>> spawn_update_check(std::string current_version,
                                                       UpdateRepaintCallback repaint) {
  return start_update_thread([version = std::move(current_version),
                              repaint = std::move(repaint)](Sender<UpdateCheckResult> sender) {
    // The captures are const in this lambda, so version and repaint are passed on as copies, while
    // the sender is moved.
    update_check_thread(std::move(sender), version, repaint);
  });
}

Result<Receiver<UpdateCheckResult>> spawn_update_check_using(UpdateCheck check,
                                                             UpdateRepaintCallback repaint) {
  return start_update_thread(
      [check = std::move(check), repaint = std::move(repaint)](Sender<UpdateCheckResult> sender) {
        run_update_check(check, std::move(sender), repaint);
      });
}

std::optional<Receiver<UpdateCheckResult>> start_automatic_update_check(
    bool check_updates, const std::filesystem::path& config_dir, int64_t now_ms,
    UpdateRepaintCallback repaint) {
  return start_automatic_update_check(
      check_updates, config_dir, now_ms, std::move(repaint), [](UpdateRepaintCallback callback) {
        return spawn_update_check(std::string(APP_VERSION), std::move(callback));
      });
}

std::optional<Receiver<UpdateCheckResult>> start_automatic_update_check(
    bool check_updates, const std::filesystem::path& config_dir, int64_t now_ms,
    UpdateRepaintCallback repaint, const UpdateSpawner& spawn) {
  // Tested first, so with checks off the state file is neither read nor written.
  if (!check_updates) return std::nullopt;
  const std::filesystem::path state_path = config_dir / kUpdateStateFileName;
  if (!is_update_check_due(state_path, now_ms)) return std::nullopt;
  // The start is recorded before the check runs: a failing check still waits 24 hours.
  const UpdateCheckState state{.schema_version = 1, .last_checked_at_ms = now_ms};
  // Without a saved record no check starts; otherwise every program start would find one due and
  // ask the server again.
  if (Status saved = save_json_atomic(state, state_path); !saved) {
    warn_not_started(saved.error());
    return std::nullopt;
  }
  // The new time is already on disk here, so a failed spawn also waits out the interval.
  Result<Receiver<UpdateCheckResult>> receiver = spawn(std::move(repaint));
  if (!receiver) {
    warn_not_started(receiver.error());
    return std::nullopt;
  }
  return std::move(*receiver);
}

}  // namespace morrowtide
