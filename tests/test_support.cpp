#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/fs.h"

namespace morrowtide::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "morrowtide-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<LogRecord> warnings(const LogCapture& capture) {
  std::vector<LogRecord> found;
  for (LogRecord& record : capture.records()) {
    if (record.level == LogLevel::Warn) found.push_back(std::move(record));
  }
  return found;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> dir_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void expect_single_corrupt_backup(const std::filesystem::path& dir, std::string_view file_name,
                                  int64_t before, int64_t after, std::string_view text) {
  const std::vector<std::string> names = dir_names(dir);
  ASSERT_EQ(names.size(), 1u) << text;
  const std::string prefix = std::string(file_name) + ".corrupt-";
  ASSERT_TRUE(names[0].starts_with(prefix)) << names[0];
  const int64_t millis = std::stoll(names[0].substr(prefix.size()));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_EQ(read_file(dir / names[0]), text);
}

void run_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& call) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return done.get();
  ADD_FAILURE() << "the call blocks on " << fifo;
  std::signal(SIGPIPE, SIG_IGN);  // a writer let through may find the reader gone
  // Both ends at once: an open blocked for reading or for writing returns.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (fd >= 0) ::close(fd);
  done.get();
}

std::vector<RefusedFile> refused_files(uint64_t max_bytes) {
  namespace fs = std::filesystem;
  return {
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a named pipe (FIFO), not a regular file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a character device, not a regular file"},
      {"link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); },
       "it is a character device, not a regular file"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      // A regular file whose every read fails, whoever runs the test.
      {"unreadable file", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }, ""},
      {"oversized file",
       [max_bytes](const fs::path& p) {
         write_file(p, "");
         fs::resize_file(p, max_bytes + 1);
       },
       "holds more than " + std::to_string(max_bytes) + " bytes"},
  };
}

LockHoldingProcess::LockHoldingProcess(const std::filesystem::path& file) {
  start(file);
}

void LockHoldingProcess::start(const std::filesystem::path& file) {
  // One process, so that killing it ends the only holder: the shell opens the file, flock(1)
  // locks that open file, and the shell becomes sleep with the file still open.
  std::string shell = "sh";
  std::string option = "-c";
  std::string script = "exec 9>>\"$1\" && flock -x 9 && exec sleep 600";
  std::string name = "sh";
  std::string path = file.string();
  char* argv[] = {shell.data(), option.data(), script.data(), name.data(), path.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ);
  ASSERT_EQ(rc, 0) << "start sh: " << std::strerror(rc);
  pid_ = pid;
  // Held once a lock of our own is refused, and by this process alone once it has become
  // sleep: until then flock(1), which shares the open file, may still be alive and would keep
  // the lock past a kill. A lock taken meanwhile is let go at once.
  const std::filesystem::path comm = std::filesystem::path("/proc") / std::to_string(pid) / "comm";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    Result<std::optional<FileLock>> mine = FileLock::try_take(file);
    ASSERT_TRUE(mine.has_value()) << mine.error().to_string();
    std::ifstream stream(comm);
    std::string name;
    std::getline(stream, name);
    if (!*mine && name == "sleep") return;
    mine->reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "flock never took the lock on " << file;
}

LockHoldingProcess::~LockHoldingProcess() {
  kill();
}

void LockHoldingProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace morrowtide::testing
