#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/error.h"

namespace morrowtide {

// The path as UTF-8 text, every invalid part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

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

// Creates the directory and its missing parents; an existing directory is success.
Status create_dir_all(const std::filesystem::path& dir);

// Size of the file at `path`, following links.
Result<uint64_t> file_size(const std::filesystem::path& path);

// Whether the metadata of `path` can be read (something exists there; links followed).
bool metadata_readable(const std::filesystem::path& path);

// Reads the whole file.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates a file for writing; returns its descriptor.
Result<int> create_truncate(const std::filesystem::path& path);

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
