#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace morrowtide {

// What the loader of one state file logs, under the file's own target.
struct StateFileWarnings {
  std::string_view target;
  std::string_view load_failed;    // the file is unusable; the defaults are used
  std::string_view backup_failed;  // it could not be moved aside
};

// After a state file failed to read with `error`: nothing when nothing is at the path (a
// missing file is no fault); otherwise a warning with the error and the path, and the file
// moved aside by backup_corrupt_json, with a second warning when that fails.
void set_aside_unusable_state_file(const std::filesystem::path& path, const Error& error,
                                   const StateFileWarnings& warnings);

// The record `read(path)` gives, or the defaults (`Record{}`) once the unusable file has been
// set aside. Never writes the file.
template <class Record, class Read>
Record load_state_file(const std::filesystem::path& path, Read&& read,
                       const StateFileWarnings& warnings) {
  Result<Record> record = std::forward<Read>(read)(path);
  if (record) return *std::move(record);
  set_aside_unusable_state_file(path, record.error(), warnings);
  return Record{};
}

}  // namespace morrowtide
