#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>

#include "test_support.h"

namespace morrowtide {
namespace {

using testing::read_file;
using testing::TempDir;

// Runs the command and waits until the reaper thread has collected it.
Result<int> run(std::vector<std::string> argv) {
  std::promise<Result<int>> done;
  auto status = done.get_future();
  Status spawned = spawn_detached(std::move(argv), [&done](Result<int> wait_status) {
    done.set_value(std::move(wait_status));
  });
  EXPECT_TRUE(spawned.has_value());
  return status.get();
}

TEST(SpawnDetached, PassesEachArgumentUnchangedWithoutAShell) {
  TempDir temp;
  const std::string out = (temp / "args").string();
  const std::string url = "https://example.invalid/a b?x=1&y='2';$(touch pwned) \"q\" *";
  auto status = run({"sh", "-c", "printf '%s\\n' \"$#\" \"$1\" > \"$2\"", "sh", url, out});
  ASSERT_TRUE(status.has_value()) << status.error().to_string();
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(read_file(out), "2\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(SpawnDetached, ReapsTheChildSoNoZombieRemains) {
  auto status = run({"sh", "-c", "exit 7"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 7);
  // Every child of this test process has been collected already.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnDetached, AProgramNotOnThePathReportsTheStartFailure) {
  auto status = run({"morrowtide-no-such-program"});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain().front(), "start morrowtide-no-such-program");
  EXPECT_FALSE(spawn_detached({}).has_value());
}

TEST(SpawnDetached, TheChildInheritsNoOtherDescriptors) {
  TempDir temp;
  const std::string out = (temp / "fds").string();
  // A descriptor opened without close-on-exec, as a library might leave one; numbered well
  // above those the shell and ls open for themselves.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int fd = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(fd, 100);
  auto status = run({"sh", "-c", "ls /proc/self/fd > \"$1\"", "sh", out});
  ::close(fd);
  ASSERT_TRUE(status.has_value());
  const std::string listed = read_file(out);
  EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace morrowtide
