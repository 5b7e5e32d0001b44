#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/json_writer.h"

namespace morrowtide {

// Writes the JSON text made by `serialize` to `target` so that the target always holds either
// its old or its new content, whole: the text goes to "<name>.json.tmp" beside the target, is
// forced to disk, then renamed over the target and the directory synced. From the creation of
// the temporary file to the rename the save holds an exclusive lock on the target's directory
// ("lock JSON directory" when it cannot be taken), so that saves of several running instances
// follow each other. A failure after the temporary file was created leaves it in place (the
// next save truncates it) and the target untouched. Every file-system failure names its path
// under the step's context, "create temporary JSON: {path}: {cause}"; a temporary path that
// holds anything but a regular file (a named pipe, say) fails and is left as it is.
Status save_json_text_atomic(const std::function<Result<std::string>()>& serialize,
                             const std::filesystem::path& target);

// save_json_text_atomic of `record` in the pretty JSON form, written by the record's
// `write_json(JsonWriter&, const Record&)`.
template <class Record>
Status save_json_atomic(const Record& record, const std::filesystem::path& target) {
  return save_json_text_atomic(
      [&record]() -> Result<std::string> {
        JsonWriter writer;
        write_json(writer, record);
        return std::move(writer).finish();
      },
      target);
}

// The most bytes a JSON file of the store may hold when it is read; its files hold a few
// hundred.
inline constexpr uint64_t kMaxJsonFileBytes = 16 * 1024 * 1024;

// Reads a JSON file of the store without ever blocking or reading without end: anything but
// a regular file of at most kMaxJsonFileBytes bytes fails, its path in the chain
// ("{path}: it is a named pipe (FIFO), not a regular file").
Result<std::string> read_json_file(const std::filesystem::path& path);

// Moves `from` over `to` (replacing it) and returns once the move has reached the disk.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file that failed to load aside, to "{name}.corrupt-{now_ms}" in its directory (an
// existing backup of that name is replaced). Nothing there to move is success.
Status backup_corrupt_json(const std::filesystem::path& path, int64_t now_ms);

}  // namespace morrowtide
