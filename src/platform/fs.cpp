#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/utf8.h"

namespace morrowtide {

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

ReadOnlyFile::ReadOnlyFile(int fd) : fd_(fd), proc_path_("/proc/self/fd/" + std::to_string(fd)) {}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::last_os());
  return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), proc_path_(std::move(other.proc_path_)) {
  other.proc_path_.clear();
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    proc_path_ = std::move(other.proc_path_);
    other.proc_path_.clear();
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  close();
}

void ReadOnlyFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  proc_path_.clear();
}

Status create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(Error::os(ec));
  return {};
}

Result<uint64_t> file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(Error::last_os());
  return static_cast<uint64_t>(st.st_size);
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::last_os());
  // Read straight into the string, sized from the file's length (a file that grows or a
  // length the system does not know still reads to its end).
  struct stat info {};
  size_t capacity = 16384;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    capacity = static_cast<size_t>(info.st_size) + 1;
  }
  std::string bytes;
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(std::max(capacity, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(Error::os(err));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

Result<int> create_truncate(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(Error::last_os());
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::last_os());
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_fd(int fd) {
  if (::fsync(fd) != 0) return fail(Error::last_os());
  return {};
}

Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(Error::last_os());
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail(Error::last_os());
  const int rc = ::fsync(dir_fd);
  const int err = errno;
  ::close(dir_fd);
  if (rc != 0) return fail(Error::os(err));
  return {};
}

Status remove_tree(const std::filesystem::path& path) {
  // std::filesystem::remove_all removes symbolic links themselves, never their targets.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(Error::os(ec));
  return {};
}

}  // namespace morrowtide
