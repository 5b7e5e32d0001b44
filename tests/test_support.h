#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "observability/observability.h"

namespace morrowtide::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A fresh directory below the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The WARN records captured so far, in order.
std::vector<LogRecord> warnings(const LogCapture& capture);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The names in a directory, sorted.
std::vector<std::string> dir_names(const std::filesystem::path& dir);
// Checks that `dir` holds exactly one file, "<file_name>.corrupt-<ms>", stamped between the
// Unix milliseconds `before` and `after` and holding `text`.
void expect_single_corrupt_backup(const std::filesystem::path& dir, std::string_view file_name,
                                  int64_t before, int64_t after, std::string_view text);

// Runs `call` on a thread of its own and waits for it. A call still running after 30 s is
// blocked on the named pipe `fifo`: the test fails, and the pipe is opened from both ends for
// a moment, so that a blocked open returns and the call can end.
void run_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& call);

// Something at a path where a small regular file is expected, which a reader must refuse
// without blocking or reading without end, and the cause that the refusal gives (empty where
// the system's message differs between kernels).
struct RefusedFile {
  std::string what;
  std::function<void(const std::filesystem::path&)> make;
  std::string cause;
};
// A named pipe, links to /dev/zero and /dev/urandom, a directory, a link to a file whose read
// fails, and a file of `max_bytes` + 1 bytes.
std::vector<RefusedFile> refused_files(uint64_t max_bytes);

// Another process that holds an exclusive lock (flock) on a file, as another window holds
// its cache: "flock FILE sleep 600", started at construction and running until it is killed.
class LockHoldingProcess {
 public:
  // Returns once the child holds the lock (the test fails when it never does).
  explicit LockHoldingProcess(const std::filesystem::path& file);
  ~LockHoldingProcess();
  LockHoldingProcess(const LockHoldingProcess&) = delete;
  LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;

  // Kills it with SIGKILL, as a crash would end it, and waits until it has gone.
  void kill();

 private:
  void start(const std::filesystem::path& file);

  int pid_ = -1;
};

}  // namespace morrowtide::testing
