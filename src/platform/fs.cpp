/*
 * Wraps POSIX calls and std::filesystem so that system failures come back as Error values in a
 * Result or Status. Openers that must not hang on a named pipe use O_NONBLOCK, check the held
 * descriptor where only a regular file will do, and then clear the flag. FdGuard owns a descriptor
 * until the last check has passed; release then hands it to a FileLock, or to the caller as a
 * plain int that the caller must close. The whole-file readers share read_at_most, which fills one
 * growing buffer up to a limit.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/utf8.h"

namespace morrowtide {

namespace {

// Closes a descriptor when it goes out of scope, unless it was released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor closes nothing and the receiver becomes the sole owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The error of a failed open. A named pipe that no process reads, and a socket, refuse a
// non-blocking open with "No such device or address"; they are named instead.
Error open_error(int err, const std::filesystem::path& path) {
  struct stat info {};
  // The error number comes in as an argument because this stat may overwrite errno. If the stat
  // fails or finds another kind of file, the plain system error is returned.
  if (err == ENXIO && ::stat(path.c_str(), &info) == 0 &&
      (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    return not_a_regular_file(info.st_mode);
  }
  return Error::os(err);
}

// Opening without blocking was only for the open itself; reads and writes wait as usual.
Status clear_nonblocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first; this keeps
  // O_APPEND in force for open_append.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Error::last_os());
  return {};
}

// The opened file itself, not whatever its path names by now, must be a regular file.
Status expect_regular(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(Error::last_os());
  if (!S_ISREG(info.st_mode)) return fail(not_a_regular_file(info.st_mode));
  return clear_nonblocking(fd);
}

std::unexpected<Error> too_large(uint64_t max_bytes) {
  return fail("holds more than " + std::to_string(max_bytes) + " bytes");
}

// Reads until the end of the file, or until more than `max_bytes` bytes arrived.
Result<std::string> read_at_most(int fd, uint64_t max_bytes, size_t expected) {
  std::string bytes;
  size_t used = 0;
  // One byte more than allowed, to tell a file that just fits from one that is too large: with
  // max_bytes 10 the limit is 11, a 10-byte file ends in a read of 0, and an 11th byte is refused.
  // Capping at SIZE_MAX - 1 first keeps the addition from wrapping to 0.
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(max_bytes, SIZE_MAX - 1)) + 1;
  // The spare byte over the expected size leaves room for the read that reports the end of the
  // file, so a file of 100000 bytes is read into 100001 without growing the buffer.
  size_t capacity = std::min(limit, std::max<size_t>(expected + 1, 16384));
  for (;;) {
    // True on the first pass, when both are 0, and again whenever the buffer is full. It then
    // doubles up to the limit; since reaching the limit returns below, each resize adds room and
    // read is not asked for 0 bytes, whose result would look like the end of the file.
    if (used == bytes.size()) bytes.resize(std::min(limit, std::max(capacity, bytes.size() * 2)));
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::last_os());
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used == limit) return too_large(max_bytes);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

Error not_a_regular_file(mode_t mode) {
  std::string_view kind = "not a file";
  if (S_ISDIR(mode)) kind = "a directory";
  if (S_ISFIFO(mode)) kind = "a named pipe (FIFO)";
  if (S_ISCHR(mode)) kind = "a character device";
  if (S_ISBLK(mode)) kind = "a block device";
  if (S_ISSOCK(mode)) kind = "a socket";
  return Error("it is " + std::string(kind) + ", not a regular file");
}

Error path_error(Error cause, std::string context, const std::filesystem::path& path) {
  // Contexts are put in front one by one, so the path goes on first and the caller's context last
  // to end up outermost.
  return std::move(cause.context(path_text(path)).context(std::move(context)));
}

Error move_error(Error cause, std::string context, const std::filesystem::path& from,
                 const std::filesystem::path& to) {
  return std::move(
      cause.context(path_text(from) + " to " + path_text(to)).context(std::move(context)));
}

ReadOnlyFile::ReadOnlyFile(int fd) : fd_(fd), proc_path_("/proc/self/fd/" + std::to_string(fd)) {}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::last_os());
  return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), proc_path_(std::move(other.proc_path_)) {
  // A moved-from string has an unspecified value; clearing it keeps the rule that a closed object
  // has an empty proc_path_.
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

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  constexpr std::string_view kContext = "take file lock";
  // The guard closes the descriptor on every early return below, which also covers a lock file
  // that turns out not to be regular.
  FdGuard fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(path_error(open_error(errno, path), std::string(kContext), path));
  if (Status regular = expect_regular(fd.get()); !regular) {
    return fail(path_error(std::move(regular).error(), std::string(kContext), path));
  }
  int rc = 0;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return std::optional<FileLock>(FileLock(fd.release()));
  const int err = errno;
  // Being held elsewhere is an expected outcome, not an error: the caller gets a success holding
  // an empty optional and must test both layers.
  if (err == EWOULDBLOCK) return std::optional<FileLock>();
  Error cause = Error::os(err);
  // A file system without locks would let two holders in at once: that is refused, never
  // taken for a lock.
  if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
    cause.context("its file system does not support file locks");
  }
  return fail(path_error(std::move(cause), std::string(kContext), path));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file releases its lock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

Status create_dir_all(const std::filesystem::path& dir) {
  // A bare file name has an empty parent_path, which means the current directory, so there is
  // nothing to create.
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
  const FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::last_os());
  // Sized from the file's length (a file that grows or a length the system does not know
  // still reads to its end).
  struct stat info {};
  size_t expected = 0;
  // The length is only a hint for the first buffer size. Files under /proc, for example, report 0
  // and are still read to their end.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    expected = static_cast<size_t>(info.st_size);
  }
  return read_at_most(fd.get(), std::numeric_limits<uint64_t>::max(), expected);
}

Result<int> open_regular_file(const std::filesystem::path& path) {
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(open_error(errno, path));
  if (Status regular = expect_regular(fd.get()); !regular) return fail(regular.error());
  return fd.release();
}

Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes) {
  Result<int> opened = open_regular_file(path);
  if (!opened) return fail(opened.error());
  const FdGuard fd(*opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(Error::last_os());
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // Spares reading a file already known to be too large; read_at_most checks again, as the file
  // may grow after this fstat.
  if (size > max_bytes) return too_large(max_bytes);
  return read_at_most(fd.get(), max_bytes, static_cast<size_t>(size));
}

Result<int> create_truncate(const std::filesystem::path& path) {
  // O_TRUNC empties an existing regular file during the open itself, so its old content is gone
  // even if a later step fails.
  FdGuard fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(open_error(errno, path));
  if (Status blocking = clear_nonblocking(fd.get()); !blocking) return fail(blocking.error());
  return fd.release();
}

Result<int> create_regular_file(const std::filesystem::path& path) {
  // Truncated only once it is known to be a regular file.
  FdGuard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(open_error(errno, path));
  if (Status regular = expect_regular(fd.get()); !regular) return fail(regular.error());
  // Comes after expect_regular so that a refused file keeps its content.
  if (::ftruncate(fd.get(), 0) != 0) return fail(Error::last_os());
  return fd.release();
}

Result<int> open_append(const std::filesystem::path& path) {
  FdGuard fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0644));
  if (fd.get() < 0) return fail(open_error(errno, path));
  if (Status blocking = clear_nonblocking(fd.get()); !blocking) return fail(blocking.error());
  return fd.release();
}

Status write_all(int fd, std::string_view bytes) {
  // Each pass drops the bytes already written, so after a failure part of the data may be in the
  // file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::last_os());
    }
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_fd(int fd) {
  if (::fsync(fd) != 0) return fail(Error::last_os());
  return {};
}

// Only the directory entry is synced here. A caller that needs the file's content to survive a
// crash as well has to call sync_fd on it before the rename.
Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(Error::last_os());
  std::filesystem::path dir = to.parent_path();
  // A target such as "out.txt" has no parent part; its directory is the current one.
  if (dir.empty()) dir = ".";
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail(Error::last_os());
  const int rc = ::fsync(dir_fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(dir_fd);
  // The rename has already taken effect at this point: an error means that its durability is
  // unknown, not that the file is still at its old path.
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
