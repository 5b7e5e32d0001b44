/*
 * Exercises the file helpers on real files, pipes, devices and directories in temporary
 * directories, then the FileLock built on a lock file. Opening a named pipe can wait forever for
 * its other end, so the calls that might do so run inside run_without_blocking and hand their
 * result out through a captured variable. The lock tests look at the same lock from this process,
 * from the flock command and from a second process that is killed. Error texts are compared word
 * for word.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::LockHoldingProcess;
using testing::read_file;
using testing::run_without_blocking;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Folds both outcomes into one string, so that a single table can hold successes and failures.
std::string error_text(const Result<std::string>& result) {
  return result ? "read " + std::to_string(result->size()) + " bytes" : result.error().to_string();
}

TEST(Fs, ReadsOnlyRegularFilesUpToTheirBound) {
  TempDir temp;
  // The bound is inclusive: with a limit of 64, a file of 64 bytes is read whole and one of 65 is
  // refused rather than cut short.
  write_file(temp / "exact", std::string(64, 'a'));
  write_file(temp / "over", std::string(65, 'a'));
  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {temp / "exact", "read 64 bytes"},
      {temp / "over", "holds more than 64 bytes"},
      // Its size shows 0; it is cut off as it is read.
      {"/proc/self/maps", "holds more than 64 bytes"},
      {temp / "missing", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(read_regular_file(c.path, 64)), c.expected) << c.path;
  }
  const Result<std::string> exact = read_regular_file(temp / "exact", 64);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, std::string(64, 'a'));
}

TEST(Fs, RefusesPipesDevicesAndDirectoriesWithoutBlocking) {
  for (const testing::RefusedFile& refused : testing::refused_files(1024)) {
    // Each round gets its own directory, so the path is free for the next kind of file.
    TempDir temp;
    const fs::path path = temp / "state.json";
    refused.make(path);
    Result<std::string> read;
    run_without_blocking(path, [&] { read = read_regular_file(path, 1024); });
    ASSERT_FALSE(read.has_value()) << refused.what;
    // An empty cause means that the read has to fail but its wording is left open.
    if (!refused.cause.empty()) {
      EXPECT_EQ(read.error().to_string(), refused.cause) << refused.what;
    }
  }
}

TEST(Fs, CreatesOrTruncatesOnlyRegularFilesOnRequestAndNeverBlocks) {
  TempDir temp;
  write_file(temp / "leftover", "old content");
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
  // The link is followed before the type is judged, so the expected error speaks of a character
  // device and not of a symbolic link.
  fs::create_symlink("/dev/null", temp / "null");
  fs::create_directory(temp / "dir");
  struct Case {
    fs::path path;
    std::string error;  // empty: created
  };
  const Case cases[] = {
      {temp / "new", ""},
      {temp / "leftover", ""},
      {temp / "pipe", "it is a named pipe (FIFO), not a regular file"},
      {temp / "null", "it is a character device, not a regular file"},
      {temp / "dir", "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    Result<int> fd;
    run_without_blocking(c.path, [&] { fd = create_regular_file(c.path); });
    if (c.error.empty()) {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a success.
      ASSERT_TRUE(fd.has_value()) << c.path << ": " << fd.error().to_string();
      EXPECT_EQ(::write(*fd, "new", 3), 3);
      ::close(*fd);
      // Shows that the old content was dropped: writing three bytes over "old content" without
      // truncation would leave "new content".
      EXPECT_EQ(read_file(c.path), "new");
    } else {
      ASSERT_FALSE(fd.has_value()) << c.path;
      EXPECT_EQ(fd.error().to_string(), c.error) << c.path;
    }
  }
  EXPECT_TRUE(fs::is_fifo(temp / "pipe"));  // left as it was

  // A pipe that a process reads is refused too, and that reader sees the end of it.
  const int reader = ::open((temp / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  // Opening the read end with O_NONBLOCK succeeds at once even though nobody writes. The pipe then
  // has a reader, so a plain open for writing would succeed, and the refusal below has to come
  // from the file's type.
  ASSERT_GE(reader, 0);
  const Result<int> fd = create_regular_file(temp / "pipe");
  ::close(reader);
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(fd.error().to_string(), "it is a named pipe (FIFO), not a regular file");

  // Without that request a device is written to, and only a pipe without a reader fails.
  Result<int> any;
  // The reader above is closed by now, so an open that waits for one would hang here.
  run_without_blocking(temp / "pipe", [&] { any = create_truncate(temp / "pipe"); });
  ASSERT_FALSE(any.has_value());
  EXPECT_EQ(any.error().to_string(), "it is a named pipe (FIFO), not a regular file");
  any = create_truncate(temp / "null");
  ASSERT_TRUE(any.has_value());
  ::close(*any);
}

TEST(Fs, AppendsToAnyFileButDoesNotWaitForAPipeReader) {
  TempDir temp;
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
  Result<int> fd;
  run_without_blocking(temp / "pipe", [&] { fd = open_append(temp / "pipe"); });
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(fd.error().to_string(), "it is a named pipe (FIFO), not a regular file");

  // The log does not exist yet, so this also shows that open_append creates it. The device takes
  // the write although it is not a regular file.
  for (const fs::path& path : {temp / "log", fs::path("/dev/null")}) {
    Result<int> opened = open_append(path);
    ASSERT_TRUE(opened.has_value()) << path << ": " << opened.error().to_string();
    EXPECT_EQ(::write(*opened, "line\n", 5), 5);
    ::close(*opened);
  }
  EXPECT_EQ(read_file(temp / "log"), "line\n");
}

TEST(Fs, PutsThePathBetweenTheStepAndTheCause) {
  // chain() lists the messages from the outermost to the root cause, with the path as a link of
  // its own.
  EXPECT_EQ(path_error(Error::os(ENOTDIR), "create JSON parent directory", "/c/config").chain(),
            (std::vector<std::string>{"create JSON parent directory", "/c/config",
                                      "Not a directory (os error 20)"}));
  // Both paths share one link, joined by "to", so a move adds as many links as an error on a
  // single path.
  EXPECT_EQ(move_error(Error::os(EISDIR), "atomically replace JSON", "/c/a.json.tmp", "/c/a.json")
                .to_string(),
            "atomically replace JSON: /c/a.json.tmp to /c/a.json: Is a directory (os error 21)");
  // The byte 0xFF cannot occur in UTF-8, so the path shows U+FFFD, encoded as EF BF BD, in its
  // place. The message stays valid text, but it no longer gives the exact file name.
  EXPECT_EQ(path_error(Error::os(ENOENT), "stat source CSV", fs::path("/d/\xff.csv")).chain()[1],
            "/d/\xEF\xBF\xBD.csv");
}

// The exit status of "flock -n -E 42 PATH true": 42 when another holder has the lock.
int flock_status(const fs::path& path) {
  std::vector<std::string> words = {"flock", "-n", "-E", "42", path.string(), "true"};
  // These pointers lead into the strings of `words`, so that vector must stay alive and unchanged
  // until the spawn call returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A -1 means that the command could not be run or did not exit normally. It matches neither 0
  // nor 42, so a missing flock program fails the test instead of passing for a free or a held
  // lock.
  if (::posix_spawnp(&pid, "flock", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only then is it tried again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a lock on `path` can be taken at this moment (it is let go at once).
bool lock_free(const fs::path& path) {
  // The result has two layers: an error means that the attempt itself failed, while an empty
  // optional means that someone else holds the lock. Only the first is reported as a test failure
  // here; both return false.
  Result<std::optional<FileLock>> lock = FileLock::try_take(path);
  EXPECT_TRUE(lock.has_value()) << lock.error().to_string();
  return lock && lock->has_value();
}

TEST(FileLock, OneHolderAtATimeUntilItGoes) {
  TempDir temp;
  const fs::path path = temp / "cache.lock";
  Result<std::optional<FileLock>> first = FileLock::try_take(path);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(fs::is_regular_file(path));
  // A second open of the file, in this process or another, is refused while it is held.
  EXPECT_FALSE(lock_free(path));
  EXPECT_EQ(flock_status(path), 42);
  // A move hands the lock on; the moved-from object releases nothing.
  FileLock moved = std::move(**first);
  // The optional still contains the moved-from object, so reset() runs its destructor while
  // `moved` holds the lock.
  first->reset();
  EXPECT_FALSE(lock_free(path));
  // Moving the object onto itself must not close the descriptor it is about to keep.
  moved = std::move(moved);
  EXPECT_FALSE(lock_free(path));
  { FileLock gone = std::move(moved); }
  EXPECT_TRUE(lock_free(path));
  EXPECT_EQ(flock_status(path), 0);
  EXPECT_TRUE(fs::exists(path));  // the file stays for the next holder
}

TEST(FileLock, AHolderThatDiesReleasesIt) {
  TempDir temp;
  const fs::path path = temp / "cache.lock";
  LockHoldingProcess other(path);
  EXPECT_FALSE(lock_free(path));
  // A killed process runs no destructors. The lock goes because the kernel closes the descriptors
  // of a dead process, so no stale lock is left although the file remains.
  other.kill();
  EXPECT_TRUE(lock_free(path));
}

TEST(FileLock, AFileThatCannotBeLockedIsAnErrorNamingIt) {
  TempDir temp;
  fs::create_directory(temp / "dir");
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0644), 0);
  struct Case {
    fs::path path;
    std::string cause;
  };
  // The first case shows that a lock file's parent directory is not created for it. Each of these
  // is an error and not an empty optional, so a caller can tell an unusable path from a lock that
  // is merely busy.
  const Case cases[] = {
      {temp / "missing" / "cache.lock", "No such file or directory (os error 2)"},
      {temp / "dir", "Is a directory (os error 21)"},
      {temp / "pipe", "it is a named pipe (FIFO), not a regular file"},
  };
  for (const Case& c : cases) {
    Result<std::optional<FileLock>> lock;
    run_without_blocking(temp / "pipe", [&] { lock = FileLock::try_take(c.path); });
    ASSERT_FALSE(lock.has_value()) << c.path;
    EXPECT_EQ(lock.error().chain(),
              (std::vector<std::string>{"take file lock", c.path.string(), c.cause}));
  }
}

}  // namespace
}  // namespace morrowtide
