#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"

namespace morrowtide {

// The path as UTF-8 text, every invalid part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The refusal of a file of type `mode` (st_mode) where a regular file is needed: "it is a
// named pipe (FIFO), not a regular file", and likewise for the other kinds.
Error not_a_regular_file(mode_t mode);

// Puts the path that a failed file-system step concerns over its error, then the step's
// context over that: "context: path: cause".
Error path_error(Error cause, std::string context, const std::filesystem::path& path);
// The same for a move: "context: from to to: cause".
Error move_error(Error cause, std::string context, const std::filesystem::path& from,
                 const std::filesystem::path& to);

// A file opened read-only (close-on-exec), closed with its owner; movable, not copyable.
// DuckDB's Parquet reader takes "*", "?" or "[" in a path as a glob pattern, so files whose
// path may hold them are handed to it as proc_path(), the path of this descriptor.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  static Result<ReadOnlyFile> open(const std::filesystem::path& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();

  bool is_open() const { return fd_ >= 0; }
  // "/proc/self/fd/N": opening it opens this same file, whatever its own path holds.
  const std::string& proc_path() const { return proc_path_; }

 private:
  explicit ReadOnlyFile(int fd);
  void close();

  int fd_ = -1;
  std::string proc_path_;
};

// An advisory exclusive lock (flock) on a file, held from a successful try_take until the
// object goes. The lock belongs to this open file: another process, or another FileLock of
// this process, that tries the same file is refused meanwhile. The kernel drops it when the
// process ends, however it ends, so a crashed holder never leaves it taken. Movable, not
// copyable.
class FileLock {
 public:
  // Opens the lock file, creating a missing one (its content is never read or written), and
  // takes the lock without waiting. Nothing: someone else holds it. An error names the file:
  // it cannot be opened, is not a regular file, or its file system does not support locks.
  static Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the directory and its missing parents; an existing directory is success.
Status create_dir_all(const std::filesystem::path& dir);

// Size of the file at `path`, following links.
Result<uint64_t> file_size(const std::filesystem::path& path);

// Whether the metadata of `path` can be read (something exists there; links followed).
bool metadata_readable(const std::filesystem::path& path);

// Reads the whole file.
Result<std::string> read_file(const std::filesystem::path& path);

// Opens a regular file for reading (close-on-exec); returns its descriptor. The open never
// blocks, so a named pipe without a writer cannot stall the caller, and the opened file's
// type is checked: a pipe, a device, a socket or a directory fails (not_a_regular_file), as
// a pipe or a device may never end.
Result<int> open_regular_file(const std::filesystem::path& path);

// Reads a whole regular file (open_regular_file) of at most `max_bytes` bytes; a larger one
// fails with "holds more than N bytes", unread when its size shows it.
Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// Creates or truncates a file for writing; returns its descriptor. A device is accepted; a
// named pipe that no process reads fails instead of blocking.
Result<int> create_truncate(const std::filesystem::path& path);

// Creates or truncates a regular file for writing; returns its descriptor. Never blocks: a
// named pipe, a device or a socket at the path fails (not_a_regular_file) and is left as it
// is, untruncated.
Result<int> create_regular_file(const std::filesystem::path& path);

// Opens a file for appending, creating a missing one; returns its descriptor. Any kind of
// file is accepted, but a named pipe that no process reads fails instead of blocking.
Result<int> open_append(const std::filesystem::path& path);

// Writes every byte, retrying interrupted and partial writes.
Status write_all(int fd, std::string_view bytes);

// Forces the file's data to the device.
Status sync_fd(int fd);

// Renames `from` over `to` (replacing it) and syncs the directory of `to`, so the move has
// reached the disk when this returns.
Status rename_durable(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a directory tree without following symbolic links: a link is removed as a link.
Status remove_tree(const std::filesystem::path& path);

}  // namespace morrowtide
