/*
 * Locks, marks, checks and deletes the directory that holds a dataset cache. The lock file lies
 * beside the directory and the marker inside it, so the lock outlives a replacement while the
 * marker goes with the contents. The functions that create or delete do not take the lock
 * themselves; that is left to the caller. remove_dataset_dir does not check what it deletes, so
 * check_dataset_dir_removable has to pass first, as remove_unfinished_dataset arranges.
 */
#include "data/cache/dataset_dir.h"

#include <fmt/format.h>
#include <unistd.h>

#include <vector>

#include "platform/fs.h"

namespace morrowtide {

namespace {

constexpr std::string_view kMarkerText =
    "Morrowtide dataset cache: deleted and rebuilt by every build\n";

Error untouched(const std::filesystem::path& dir, std::string_view why) {
  return Error(fmt::format("{} {}; left untouched", path_text(dir), why));
}

}  // namespace

std::filesystem::path dataset_lock_path(const std::filesystem::path& dir) {
  // "cache/datasets/" names the same directory as "cache/datasets".
  const std::filesystem::path named = dir.has_filename() ? dir : dir.parent_path();
  std::filesystem::path lock = named;
  // `+=` extends the text of the last part; `/=` would put the lock inside the directory that gets
  // deleted.
  lock += ".lock";
  return lock;
}

Result<std::optional<FileLock>> lock_dataset_dir(const std::filesystem::path& dir) {
  const std::filesystem::path lock = dataset_lock_path(dir);
  if (Status created = create_dir_all(lock.parent_path()); !created) {
    return fail(
        path_error(std::move(created).error(), "create cache directory", lock.parent_path()));
  }
  return FileLock::try_take(lock);
}

bool dataset_dir_present(const std::filesystem::path& dir) {
  std::error_code ec;
  // symlink_status looks at the link itself, not its target. A status that cannot be determined
  // counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(dir, ec));
}

Status create_marked_dataset_dir(const std::filesystem::path& dir) {
  if (Status created = create_dir_all(dir); !created) {
    return fail(std::move(created).error().context(path_text(dir)));
  }
  const std::filesystem::path marker = dir / kDatasetMarkerName;
  Result<int> fd = create_regular_file(marker);
  if (!fd) return fail(std::move(fd).error().context(path_text(marker)));
  // The result is checked only after the close, so that a failed write does not leak the
  // descriptor.
  Status written = write_all(*fd, kMarkerText);
  ::close(*fd);
  if (!written) return fail(std::move(written).error().context(path_text(marker)));
  return {};
}

Status check_dataset_dir_removable(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(dir, ec);
  if (ec) return fail(Error::os(ec).context(path_text(dir)));
  if (std::filesystem::is_symlink(status)) {
    // exists() follows the link, unlike symlink_status, so false here means that the target is
    // missing.
    if (!std::filesystem::exists(dir, ec)) {
      const std::filesystem::path target = std::filesystem::read_symlink(dir, ec);
      return fail(untouched(
          dir, fmt::format("is a symbolic link to {}, which does not exist", path_text(target))));
    }
    return fail(untouched(dir, "is a symbolic link, not a Morrowtide dataset directory"));
  }
  if (!std::filesystem::is_directory(status)) {
    return fail(untouched(dir, "is not a directory"));
  }
  const std::filesystem::file_status marker =
      std::filesystem::symlink_status(dir / kDatasetMarkerName, ec);
  // A link or a directory with the marker's name does not count. The lookup's error is not
  // examined, because a missing marker is an ordinary case that is_empty decides next.
  if (std::filesystem::is_regular_file(marker)) return {};
  const bool empty = std::filesystem::is_empty(dir, ec);
  if (ec) return fail(Error::os(ec).context(path_text(dir)));
  if (empty) return {};
  return fail(untouched(
      dir, fmt::format("is neither empty nor marked by \"{}\" as a Morrowtide dataset directory",
                       kDatasetMarkerName)));
}

Status remove_dataset_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // Entries are collected before the first deletion, as it is unspecified what an iterator returns
  // once its directory changes.
  std::vector<std::filesystem::path> contents;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != kDatasetMarkerName) contents.push_back(it->path());
  }
  if (ec) return fail(Error::os(ec).context(path_text(dir)));
  for (const std::filesystem::path& entry : contents) {
    if (Status removed = remove_tree(entry); !removed) {
      return fail(std::move(removed).error().context(path_text(entry)));
    }
  }
  // Only the marker is left by now, so this removes it together with the directory.
  if (Status removed = remove_tree(dir); !removed) {
    return fail(std::move(removed).error().context(path_text(dir)));
  }
  return {};
}

Status remove_unfinished_dataset(const std::filesystem::path& dir) {
  if (!dataset_dir_present(dir)) return {};
  std::error_code ec;
  const auto manifest = std::filesystem::symlink_status(dir / "manifest.json", ec);
  // Whatever has this name, even a dangling link, makes the cache count as finished, since a build
  // writes the manifest last.
  if (std::filesystem::exists(manifest)) return {};
  if (Status removable = check_dataset_dir_removable(dir); !removable) return removable;
  return remove_dataset_dir(dir);
}

}  // namespace morrowtide
