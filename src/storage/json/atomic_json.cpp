/*
 * Replaces JSON files as a whole, reads them and moves bad ones aside. A save creates the parent
 * directory, builds the text, takes the directory lock, writes and syncs a sibling temporary file
 * and renames it over the target. Each step returns early on failure, so the rename is reached
 * only with the complete text synced. Reading and moving aside take no lock.
 */
#include "storage/json/atomic_json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/fs.h"

namespace morrowtide {
namespace {

// Writes and syncs the whole text into the open temporary file.
Status write_and_flush(int fd, std::string_view text, const std::filesystem::path& temporary) {
  if (Status written = write_all(fd, text); !written) {
    return fail(path_error(std::move(written.error()), "write temporary JSON", temporary));
  }
  // Synced before the caller renames: if the rename reached the disk ahead of the data, a crash
  // could leave the target's name on an empty or partial file.
  if (Status synced = sync_fd(fd); !synced) {
    return fail(path_error(std::move(synced.error()), "flush temporary JSON", temporary));
  }
  return {};
}

// An exclusive lock on a directory, held while the object lives. Every save of this program
// takes it on the target's directory, so that two running instances never write and rename
// the same temporary file at once.
class DirectoryLock {
 public:
  static Result<DirectoryLock> take(const std::filesystem::path& dir) {
    // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a program
    // started meanwhile would inherit the descriptor and could keep the directory locked.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(Error::last_os());
    // Owns the descriptor from here on, so the error return below closes it too.
    DirectoryLock lock(fd);
    // Waits until the current holder lets go; a signal may interrupt the wait with EINTR, which
    // just starts it again.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return fail(Error::last_os());
    }
    return lock;
  }
  // The source is left with -1, so its destructor does not close the descriptor and drop the lock
  // under the new owner.
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

Status save_json_text_atomic(const std::function<Result<std::string>()>& serialize,
                             const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return fail("JSON path has no parent directory");
  if (Status created = create_dir_all(parent); !created) {
    return fail(path_error(std::move(created.error()), "create JSON parent directory", parent));
  }
  std::filesystem::path temporary = target;
  temporary.replace_extension("json.tmp");

  // Serialized before the lock and the temporary file, so a failing serializer leaves no file
  // behind and a slow one does not hold up other instances.
  Result<std::string> text = serialize();
  if (!text) return fail(std::move(text.error()).context("serialize JSON"));

  Result<DirectoryLock> lock = DirectoryLock::take(parent);
  if (!lock) return fail(path_error(std::move(lock.error()), "lock JSON directory", parent));
  Result<int> fd = create_regular_file(temporary);
  if (!fd) return fail(path_error(std::move(fd.error()), "create temporary JSON", temporary));
  const Status flushed = write_and_flush(*fd, *text, temporary);
  ::close(*fd);
  if (!flushed) return flushed;

  if (Status moved = replace_file(temporary, target); !moved) {
    return fail(move_error(std::move(moved.error()), "atomically replace JSON", temporary, target));
  }
  return {};
}

Result<std::string> read_json_file(const std::filesystem::path& path) {
  Result<std::string> text = read_regular_file(path, kMaxJsonFileBytes);
  if (!text) return fail(std::move(text.error()).context(path_text(path)));
  return text;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_durable(from, to);
}

Status backup_corrupt_json(const std::filesystem::path& path, int64_t now_ms) {
  if (!metadata_readable(path)) return {};
  const std::filesystem::path name = path.filename();
  if (name.empty()) return fail("corrupt path has no file name");
  const std::filesystem::path backup =
      path.parent_path() / (path_text(name) + ".corrupt-" + std::to_string(now_ms));
  if (std::rename(path.c_str(), backup.c_str()) != 0) {
    return fail(move_error(Error::last_os(), "backup corrupt JSON", path, backup));
  }
  return {};
}

}  // namespace morrowtide
