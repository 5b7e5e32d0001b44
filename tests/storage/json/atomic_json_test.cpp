#include "storage/json/atomic_json.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace morrowtide {

// A small record for the store: a name and a counter.
struct Sample {
  std::string name;
  uint64_t count = 0;
};

void write_json(JsonWriter& writer, const Sample& sample) {
  writer.begin_object();
  writer.key("name");
  writer.string_value(sample.name);
  writer.key("count");
  writer.uint_value(sample.count);
  writer.end_object();
}

namespace {

using testing::dir_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

const Sample kSample{"alpha", 7};
constexpr const char* kSampleText = "{\n  \"name\": \"alpha\",\n  \"count\": 7\n}";

std::string error_text(const Status& status) {
  return status ? "ok" : status.error().to_string();
}

TEST(AtomicJson, WritesThePrettyFormAndLeavesNoTemporaryFile) {
  TempDir temp;
  const fs::path target = temp / "state.json";
  ASSERT_TRUE(save_json_atomic(kSample, target).has_value());
  const std::string first = read_file(target);
  EXPECT_EQ(first, kSampleText);
  ASSERT_TRUE(save_json_atomic(kSample, target).has_value());
  EXPECT_EQ(read_file(target), first);
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicJson, ReusesALeftoverTemporaryFileAndRecreatesAMissingParent) {
  TempDir temp;
  const fs::path target = temp / "config/settings.json";
  fs::create_directories(target.parent_path());
  write_file(temp / "config/settings.json.tmp", std::string(4096, 'x'));
  ASSERT_TRUE(save_json_atomic(kSample, target).has_value());
  EXPECT_EQ(read_file(target), kSampleText);
  EXPECT_EQ(dir_names(temp / "config"), std::vector<std::string>{"settings.json"});

  fs::remove_all(temp / "config");
  ASSERT_TRUE(save_json_atomic(kSample, target).has_value());
  EXPECT_EQ(read_file(target), kSampleText);
}

TEST(AtomicJson, ReportsEachFailingStepAndLeavesTheTargetAlone) {
  TempDir temp;
  write_file(temp / "file", "");
  // A temporary path that is a directory cannot be opened for writing.
  fs::create_directories(temp / "tmp_blocked/layout.json.tmp");
  // A target that is a non-empty directory cannot be replaced.
  fs::create_directories(temp / "move_blocked/layout.json/inner");
  // A named pipe left where the temporary file goes: opening it for writing would wait for
  // a reader.
  fs::create_directories(temp / "tmp_pipe");
  ASSERT_EQ(::mkfifo((temp / "tmp_pipe/layout.json.tmp").c_str(), 0644), 0);
  const std::string t = temp.path().string();
  struct Case {
    fs::path target;
    std::string error;
  };
  const Case cases[] = {
      {"layout.json", "JSON path has no parent directory"},
      {temp / "file/sub/layout.json",
       "create JSON parent directory: " + t + "/file/sub: Not a directory (os error 20)"},
      {temp / "file/layout.json",
       "create JSON parent directory: " + t + "/file: Not a directory (os error 20)"},
      {temp / "tmp_blocked/layout.json",
       "create temporary JSON: " + t +
           "/tmp_blocked/layout.json.tmp: Is a directory (os error 21)"},
      {temp / "tmp_pipe/layout.json", "create temporary JSON: " + t +
                                          "/tmp_pipe/layout.json.tmp: it is a named pipe (FIFO), "
                                          "not a regular file"},
      {temp / "move_blocked/layout.json", "atomically replace JSON: " + t +
                                              "/move_blocked/layout.json.tmp to " + t +
                                              "/move_blocked/layout.json: Is a directory (os error "
                                              "21)"},
  };
  for (const Case& c : cases) {
    Status saved;
    testing::run_without_blocking(c.target.parent_path() / "layout.json.tmp",
                                  [&] { saved = save_json_atomic(kSample, c.target); });
    EXPECT_EQ(error_text(saved), c.error);
  }
  EXPECT_TRUE(fs::is_fifo(temp / "tmp_pipe/layout.json.tmp"));
  EXPECT_FALSE(fs::exists(temp / "tmp_pipe/layout.json"));
  // The failed move keeps both the old target and the written temporary file.
  EXPECT_TRUE(fs::is_directory(temp / "move_blocked/layout.json/inner"));
  EXPECT_EQ(read_file(temp / "move_blocked/layout.json.tmp"), kSampleText);
}

// A target that is a named pipe or a link to a device is replaced by the new file like any
// other: the save never opens it.
TEST(AtomicJson, ReplacesATargetThatIsNotARegularFile) {
  for (const testing::RefusedFile& refused : testing::refused_files(kMaxJsonFileBytes)) {
    TempDir temp;
    const fs::path target = temp / "settings.json";
    refused.make(target);
    if (fs::is_directory(target)) continue;  // a directory cannot be replaced by a rename
    Status saved;
    testing::run_without_blocking(target, [&] { saved = save_json_atomic(kSample, target); });
    EXPECT_EQ(error_text(saved), "ok") << refused.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << refused.what;
    EXPECT_EQ(read_file(target), kSampleText) << refused.what;
  }
}

TEST(AtomicJson, ReadsOnlyABoundedRegularFileAndNamesItsPath) {
  TempDir temp;
  const fs::path path = temp / "layout.json";
  write_file(path, kSampleText);
  ASSERT_TRUE(read_json_file(path).has_value());
  EXPECT_EQ(*read_json_file(path), kSampleText);
  fs::resize_file(path, kMaxJsonFileBytes);
  EXPECT_TRUE(read_json_file(path).has_value());
  for (const testing::RefusedFile& refused : testing::refused_files(kMaxJsonFileBytes)) {
    fs::remove(path);
    refused.make(path);
    Result<std::string> text;
    testing::run_without_blocking(path, [&] { text = read_json_file(path); });
    ASSERT_FALSE(text.has_value()) << refused.what;
    ASSERT_EQ(text.error().chain().size(), 2u) << refused.what;
    EXPECT_EQ(text.error().chain()[0], path.string()) << refused.what;
    if (!refused.cause.empty()) {
      EXPECT_EQ(text.error().chain()[1], refused.cause) << refused.what;
    }
  }
}

TEST(AtomicJson, SerializesBeforeTouchingAnyFile) {
  TempDir temp;
  const fs::path target = temp / "settings.json";
  write_file(target, "old");
  const Status saved = save_json_text_atomic(
      []() -> Result<std::string> { return fail("path contains invalid UTF-8 characters"); },
      target);
  EXPECT_EQ(error_text(saved), "serialize JSON: path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicJson, BacksUpACorruptFileUnderItsNameAndTheTime) {
  TempDir temp;
  const fs::path path = temp / "layout.json";
  EXPECT_TRUE(backup_corrupt_json(path, 1700000000123).has_value());
  EXPECT_TRUE(dir_names(temp.path()).empty());

  write_file(path, "first");
  ASSERT_TRUE(backup_corrupt_json(path, 1700000000123).has_value());
  write_file(path, "second");
  ASSERT_TRUE(backup_corrupt_json(path, 1700000000123).has_value());
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"layout.json.corrupt-1700000000123"});
  EXPECT_EQ(read_file(temp / "layout.json.corrupt-1700000000123"), "second");

  write_file(path, "third");
  fs::create_directories(temp / "layout.json.corrupt-5/inner");
  EXPECT_EQ(error_text(backup_corrupt_json(path, 5)),
            "backup corrupt JSON: " + path.string() + " to " + path.string() +
                ".corrupt-5: Is a directory (os error 21)");
  EXPECT_EQ(error_text(backup_corrupt_json(temp.path() / "", 5)), "corrupt path has no file name");
}

// A child process saves two alternating records as fast as it can and is killed at a random
// moment; the target must always hold one of them whole.
TEST(AtomicJson, AKilledWriterLeavesEitherTheOldOrTheNewFile) {
  TempDir temp;
  const fs::path target = temp / "settings.json";
  const Sample records[] = {{"short", 1}, {std::string(3000, 'L'), 2}};
  ASSERT_TRUE(save_json_atomic(records[0], target).has_value());
  const std::string texts[] = {read_file(target),
                               "{\n  \"name\": \"" + records[1].name + "\",\n  \"count\": 2\n}"};

  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (uint64_t i = 0;; ++i) {
        if (!save_json_atomic(records[i % 2], target)) ::_exit(2);
        if (i == 1) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    const std::string text = read_file(target);
    EXPECT_TRUE(text == texts[0] || text == texts[1]) << "round " << round << ": " << text.size();
    EXPECT_TRUE(nlohmann::json::accept(text));
  }
}

// Whether a lock request on the file with inode `inode` waits, as /proc/locks lists it.
bool lock_request_waits(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> ") != std::string::npos && line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Another running instance half-way through its own save (it holds the directory's lock and
// has written part of "settings.json.tmp") makes a save wait until it has moved its file:
// the save neither truncates nor moves the other's partial file.
TEST(AtomicJson, SavesOfTwoInstancesFollowEachOther) {
  TempDir temp;
  const fs::path target = temp / "settings.json";
  const fs::path temporary = temp / "settings.json.tmp";
  const std::string partial = "{\n  \"name\": \"oth";
  const int other = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  write_file(temporary, partial);

  std::atomic<bool> saved = false;
  Status ours;
  std::thread save([&] {
    ours = save_json_atomic(kSample, target);
    saved = true;
  });
  struct stat dir {};
  ASSERT_EQ(::fstat(other, &dir), 0);
  // Until the save waits for the lock, or has gone ahead without it.
  for (int i = 0; i < 60000 && !saved && !lock_request_waits(dir.st_ino); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(saved.load()) << "the save did not wait for the other instance";
  EXPECT_EQ(read_file(temporary), partial);

  write_file(temporary, "{\n  \"name\": \"other\",\n  \"count\": 1\n}");
  fs::rename(temporary, target);
  ::close(other);  // the other instance's save is done
  save.join();
  ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
  EXPECT_EQ(read_file(target), kSampleText);
  EXPECT_EQ(dir_names(temp.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace morrowtide
