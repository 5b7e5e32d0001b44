/*
 * Exercises the 24-hour schedule of the automatic update check and the thread that carries a check
 * out. The schedule tests keep update-state.json in a temporary directory and pass a FakeSpawner
 * instead of starting a thread, so they can see whether the start was recorded and whether the
 * spawn step was reached. The thread tests supply their own check function and read the channel,
 * where a finished check leaves one result before the channel closes. Repaint counters show
 * whether the window would have been asked to draw. The schedule receives its time as an argument,
 * so these tests do not depend on the clock.
 */
#include "update/update_schedule.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "observability/observability.h"
#include "storage/json/atomic_json.h"
#include "test_support.h"
#include "update/https_test_server.h"

namespace morrowtide {
namespace {

using testing::dir_names;
using testing::HttpsTestServer;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The same instant is written out as 1750000000000 in the JSON texts below; change them together.
constexpr int64_t kNow = 1'750'000'000'000;
using testing::kMax;
using testing::kMin;

// Writes the state on one line, unlike the indented form the automatic check saves. A test can
// therefore tell an untouched file from a rewritten one.
std::string state(int64_t last_checked_at_ms) {
  return R"({"schema_version": 1, "last_checked_at_ms": )" + std::to_string(last_checked_at_ms) +
         "}";
}

TEST(UpdateSchedule, ACheckIsDueAfterTwentyFourHoursOrWithoutAUsableState) {
  struct Case {
    std::optional<std::string> file;
    int64_t now_ms;
    bool due;
  };
  // A day is 86,400,000 ms: exactly that age is due, one millisecond less is not. A start in the
  // future is not due either. The kMin and kMax rows use extreme distances, where a difference
  // that wrapped around would flip the answer. An unusable state counts as no state: another
  // schema version, a missing or repeated field, a string, a float, a number one above the int64_t
  // maximum, empty text or trailing characters. An unknown key such as "note" does no harm.
  const Case cases[] = {
      {std::nullopt, kNow, true},
      {state(kNow - 86'400'000), kNow, true},
      {state(kNow - 86'399'999), kNow, false},
      {state(kNow + 5'000), kNow, false},
      {state(kMin), kNow, true},
      {state(kMin), kMax, true},
      {state(kMax), kMin, false},
      {R"({"schema_version": 2, "last_checked_at_ms": 1750000000000})", kNow, true},
      {R"({"schema_version": 1})", kNow, true},
      {R"({"schema_version": 1, "last_checked_at_ms": "1750000000000"})", kNow, true},
      {R"({"schema_version": 1, "last_checked_at_ms": 1.75e12})", kNow, true},
      {R"({"schema_version": 1, "last_checked_at_ms": 9223372036854775808})", kNow, true},
      {R"({"schema_version": 1, "last_checked_at_ms": 1, "last_checked_at_ms": 1})", kNow, true},
      {"", kNow, true},
      {state(kNow) + " x", kNow, true},
      {R"({"note": "kept", "schema_version": 1, "last_checked_at_ms": 1750000000000})", kNow,
       false},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path path = temp / "update-state.json";
    // Without a text no file is written, which is the first run of the program.
    if (c.file) write_file(path, *c.file);
    EXPECT_EQ(is_update_check_due(path, c.now_ms), c.due) << c.file.value_or("(none)");
  }
}

// Records the automatic sequence's calls to the spawn step.
struct FakeSpawner {
  int calls = 0;
  bool fails = false;
  // Holds the sending end after the spawn step returns, so the receiver handed out is not cut off
  // at once.
  std::optional<Sender<UpdateCheckResult>> sender;

  // The returned function points back to this object, which must outlive it. A call is counted and
  // the repaint callback run even when the spawn is set to fail.
  UpdateSpawner spawner() {
    return [this](UpdateRepaintCallback repaint) -> Result<Receiver<UpdateCheckResult>> {
      ++calls;
      if (repaint) repaint();
      if (fails) return fail(Error::os(EAGAIN).context("spawn update check thread"));
      auto [tx, rx] = unbounded_channel<UpdateCheckResult>();
      sender = std::move(tx);
      // A structured binding is not moved implicitly on return, so the move has to be written out.
      return std::move(rx);
    };
  }
};

TEST(UpdateSchedule, TheAutomaticCheckRecordsItsStartAndSpawnsWhenDue) {
  TempDir temp;
  const fs::path config = temp / "config";
  // Three starting points that are all due: no config directory at all, a file that is not JSON,
  // and a start in the distant past.
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>("{broken"),
        std::optional<std::string>(state(kMin))}) {
    // Each round starts without the directory, so in the first one the check has to create it.
    fs::remove_all(config);
    if (before) {
      fs::create_directories(config);
      write_file(config / "update-state.json", *before);
    }
    FakeSpawner spawner;
    int repaints = 0;
    auto receiver = start_automatic_update_check(
        true, config, kNow, [&repaints] { ++repaints; }, spawner.spawner());
    EXPECT_TRUE(receiver.has_value());
    EXPECT_EQ(spawner.calls, 1);
    EXPECT_EQ(repaints, 1) << "the repaint callback reaches the check";
    // Compared byte for byte, including the two-space indentation and the missing newline at the
    // end.
    EXPECT_EQ(read_file(config / "update-state.json"),
              "{\n  \"schema_version\": 1,\n  \"last_checked_at_ms\": 1750000000000\n}");
  }
}

// Anything but a small regular file makes the check due, unread, and the automatic check
// replaces it with its state.
TEST(UpdateSchedule, AStateThatIsNotASmallRegularFileMakesTheCheckDue) {
  for (const testing::RefusedFile& refused : testing::refused_files(kMaxJsonFileBytes)) {
    TempDir temp;
    const fs::path path = temp / "update-state.json";
    // Puts the refused kind of file in the place of the state.
    refused.make(path);
    bool due = false;
    testing::run_without_blocking(path, [&] { due = is_update_check_due(path, kNow); });
    EXPECT_TRUE(due) << refused.what;
    if (fs::is_directory(path)) continue;  // a directory cannot be replaced by a rename
    FakeSpawner spawner;
    testing::run_without_blocking(path, [&] {
      EXPECT_TRUE(start_automatic_update_check(true, temp.path(), kNow, {}, spawner.spawner()));
    });
    EXPECT_EQ(read_file(path),
              "{\n  \"schema_version\": 1,\n  \"last_checked_at_ms\": 1750000000000\n}")
        << refused.what;
  }
}

TEST(UpdateSchedule, TheAutomaticCheckDoesNothingWhenSwitchedOffOrNotDue) {
  TempDir temp;
  FakeSpawner spawner;
  // Switched off: the state is neither read nor written, whatever it holds.
  EXPECT_FALSE(start_automatic_update_check(false, temp.path(), kNow, {}, spawner.spawner()));
  // A missing state would be due, so the empty directory shows that the switch is looked at before
  // anything is written.
  EXPECT_TRUE(dir_names(temp.path()).empty());
  write_file(temp / "update-state.json", "{broken");
  EXPECT_FALSE(start_automatic_update_check(false, temp.path(), kNow, {}, spawner.spawner()));
  EXPECT_EQ(read_file(temp / "update-state.json"), "{broken");

  // One second old, so not due. The file keeping its one-line form shows that a skipped check does
  // not move the recorded start forward.
  write_file(temp / "update-state.json", state(kNow - 1000));
  EXPECT_FALSE(start_automatic_update_check(true, temp.path(), kNow, {}, spawner.spawner()));
  EXPECT_EQ(read_file(temp / "update-state.json"), state(kNow - 1000));
  // Covers all three calls above, since they share one spawner.
  EXPECT_EQ(spawner.calls, 0);
}

TEST(UpdateSchedule, AnAutomaticCheckThatCannotStartIsAWarningOnly) {
  TempDir temp;
  // A regular file where a parent directory is needed makes creating "not-a-dir/config" fail.
  write_file(temp / "not-a-dir", "");
  FakeSpawner unwritable;
  FakeSpawner failing;
  failing.fails = true;
  struct Case {
    fs::path config_dir;
    FakeSpawner* spawner;
    std::string error;
    int spawns;
  };
  // The number of spawns shows the order: the state is saved first, and a failure there means the
  // spawn step is never reached. In the second case saving succeeds and the spawn itself fails.
  const Case cases[] = {
      {temp / "not-a-dir/config", &unwritable, "create JSON parent directory", 0},
      {temp / "config", &failing, "spawn update check thread", 1},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the count of one record belongs to that case alone.
    LogCapture capture;
    EXPECT_FALSE(start_automatic_update_check(true, c.config_dir, kNow, {}, c.spawner->spawner()));
    EXPECT_EQ(c.spawner->calls, c.spawns);
    const std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Warn);
    EXPECT_EQ(records[0].target, "morrowtide_demo::app::desktop");
    EXPECT_EQ(records[0].message, "failed to start automatic update check");
    // The field holds just the outermost context of the error; the EAGAIN beneath it does not
    // appear.
    EXPECT_EQ(*records[0].field("error"), c.error);
  }
  // The start was recorded before the spawn failed: the next start waits a day.
  EXPECT_FALSE(is_update_check_due(temp / "config/update-state.json", kNow + 1));
}

TEST(UpdateSchedule, TheCheckRunsOnItsOwnNamedThreadAndReportsOnce) {
  HttpsTestServer server([](const std::string&) {
    return HttpsTestServer::Reply{HttpsTestServer::response(
        200, R"({"product": "m", "version": "1.0.1", "download_url": "https://d.invalid/m",
                 "release_notes": "notes"})")};
  });
  UpdateRequestOptions options;
  options.ca_file = server.ca_file();
  options.bypass_proxy = true;
  std::promise<std::string> thread_name;
  std::atomic<int> repaints = 0;
  const std::thread::id caller = std::this_thread::get_id();
  // The check function and the callback refer to locals of this test, so they must have finished
  // before it returns. Waiting below for the channel to close takes care of that.
  auto receiver = spawn_update_check_using(
      [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // A promise accepts one value, so running the check function a second time would throw
        // here.
        thread_name.set_value(std::this_thread::get_id() == caller ? "caller" : name);
        return check_for_update(server.url("/download/morrowtide/version"), APP_VERSION, options);
      },
      [&repaints] { ++repaints; });
  ASSERT_TRUE(receiver.has_value());
  // Linux keeps at most 15 characters of a thread name, and this is exactly 15.
  EXPECT_EQ(thread_name.get_future().get(), "morrowtide-upda");
  const std::optional<UpdateCheckResult> result = receiver->recv();
  ASSERT_TRUE(result.has_value());
  const UpdateInfo expected{SemVer::parse("1.0.1").value(), "https://d.invalid/m",
                            "Morrowtide v1.0.1", "notes", false};
  EXPECT_EQ(result->value, (UpdateCheckResult{UpdateCheckResult::Available{expected}}.value));
  // The second recv comes back empty once the sender is gone. The repaint count is read after
  // that, so the thread has to ask for its repaint before it lets go of the sender.
  EXPECT_FALSE(receiver->recv().has_value()) << "one result per check";
  EXPECT_EQ(repaints.load(), 1);
}

// Calls run_update_check directly on the test's thread, so the result is already in the channel
// when recv is called. An error arrives as its full text, context first and cause after it.
TEST(UpdateSchedule, EachOutcomeBecomesOneResult) {
  using R = UpdateCheckResult;
  struct Case {
    Result<std::optional<UpdateInfo>> outcome;
    R expected;
  };
  const Case cases[] = {
      {std::optional<UpdateInfo>(), R{R::UpToDate{}}},
      {fail(Error("http status: 404").context("request version check API")),
       R{R::Failed{"request version check API: http status: 404"}}},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = unbounded_channel<UpdateCheckResult>();
    int repaints = 0;
    run_update_check([&] { return c.outcome; }, std::move(sender), [&repaints] { ++repaints; });
    EXPECT_EQ(receiver.recv(), c.expected);
    EXPECT_EQ(repaints, 1);
  }
}

// Waits until the thread that held `token` has let it go.
bool released(const std::weak_ptr<int>& token) {
  for (int i = 0; i < 5000 && !token.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return token.expired();
}

TEST(UpdateSchedule, AReplacedCheckAsksForNoRepaint) {
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = token;
  std::atomic<int> repaints = 0;
  auto receiver = spawn_update_check_using(
      [started, token = std::move(token)]() -> Result<std::optional<UpdateInfo>> {
        started.wait();
        return std::optional<UpdateInfo>();
      },
      [&repaints] { ++repaints; });
  ASSERT_TRUE(receiver.has_value());
  { Receiver<UpdateCheckResult> replaced = std::move(*receiver); }  // a newer check took over
  // The check may finish only now that the receiver is gone. Opened earlier, it could still
  // deliver its result and rightly ask for a repaint.
  go.set_value();
  ASSERT_TRUE(released(watch));
  EXPECT_EQ(repaints.load(), 0);
}

// An exception leaving a std::thread function would end the whole process. Here it must stop
// inside the check thread: the sender goes away without a result, recv returns empty, and no
// repaint is asked for.
TEST(UpdateSchedule, AnEscapingFailureEndsOnlyTheCheckThread) {
  std::atomic<int> repaints = 0;
  auto receiver = spawn_update_check_using(
      []() -> Result<std::optional<UpdateInfo>> { throw std::runtime_error("broken check"); },
      [&repaints] { ++repaints; });
  ASSERT_TRUE(receiver.has_value());
  EXPECT_FALSE(receiver->recv().has_value());
  EXPECT_EQ(repaints.load(), 0);
}

}  // namespace
}  // namespace morrowtide
