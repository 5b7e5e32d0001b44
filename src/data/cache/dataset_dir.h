#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"

namespace morrowtide {

// The file that marks a directory as one the build created, so that a later build may
// delete it. It is not part of the cache's content.
inline constexpr std::string_view kDatasetMarkerName = ".morrowtide-dataset";

// The lock file of a dataset directory: beside it, named after it with ".lock" ("datasets.lock"
// for "datasets"), so the directory's replacement never deletes it and it is no part of the
// cache. It is left in place when its holder ends.
std::filesystem::path dataset_lock_path(const std::filesystem::path& dir);

// Takes the lock that keeps every other holder from building into `dir` or reading it,
// creating the directory's missing parents first. Nothing: another holder has it. An error
// names the lock file.
Result<std::optional<FileLock>> lock_dataset_dir(const std::filesystem::path& dir);

// Whether anything, a dangling link included, is at `dir`.
bool dataset_dir_present(const std::filesystem::path& dir);

// Creates the dataset directory with its missing parents and puts the marker in it. A failure
// names the directory or the marker.
Status create_marked_dataset_dir(const std::filesystem::path& dir);

// Fails unless `dir` is a real directory (not a link, dangling or not) that is empty or holds
// the marker; the error names the path, says why, and that it was left untouched.
Status check_dataset_dir_removable(const std::filesystem::path& dir);

// Deletes a directory that passed check_dataset_dir_removable, without following links.
// The marker goes last, so a removal that fails halfway leaves a directory still marked. A
// failure names the entry that could not be removed.
Status remove_dataset_dir(const std::filesystem::path& dir);

// Deletes a dataset directory that a build left unfinished (without "manifest.json"), when
// check_dataset_dir_removable allows it; a finished cache, or anything else at the path, is
// left alone. A missing directory is success.
Status remove_unfinished_dataset(const std::filesystem::path& dir);

}  // namespace morrowtide
