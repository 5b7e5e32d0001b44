/*
 * Derives one hexadecimal id from an ordered list of paths by feeding their resolved texts into a
 * single BLAKE3 hash. Only the paths count, not the contents of the files, and reordering or
 * repeating a path changes the hashed bytes.
 */
#include "data/source_id.h"

#include <system_error>

#include "blake3.h"
#include "platform/fs.h"
#include "platform/utf8.h"

namespace morrowtide {
namespace {

Result<std::filesystem::path> resolve_source_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (!ec) return canonical;
  // Reached when canonical() fails, for instance for a missing file; the id may then differ once
  // the file exists, if its path holds links or dot segments.
  if (path.is_absolute()) return path;
  std::filesystem::path current = std::filesystem::current_path(ec);
  if (ec) return fail(Error::os(ec).context("resolve current directory for relative source"));
  return current / path;
}

}  // namespace

Result<SourceId> compute_source_id(std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return fail("source_paths cannot be empty");
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (size_t i = 0; i < paths.size(); ++i) {
    Result<std::filesystem::path> resolved = resolve_source_path(paths[i]);
    if (!resolved) return fail(std::move(resolved).error());
    const std::string text = path_text(*resolved);
    const uint8_t separator = 0;
    // Without the separator the lists "a", "bc" and "ab", "c" would hash the same bytes.
    if (i > 0) blake3_hasher_update(&hasher, &separator, 1);
    blake3_hasher_update(&hasher, text.data(), text.size());
  }
  uint8_t hash[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, hash, BLAKE3_OUT_LEN);
  SourceId id;
  id.text.reserve(2 * BLAKE3_OUT_LEN);
  // The high half of each byte comes first: 0xA7 becomes "a7".
  for (const uint8_t byte : hash) {
    id.text += "0123456789abcdef"[byte >> 4];
    id.text += "0123456789abcdef"[byte & 15];
  }
  return id;
}

std::string debug_form(const SourceId& id) {
  return "SourceId(" + debug_quoted(id.text) + ")";
}

std::string pretty_debug_form(const SourceId& id) {
  return "SourceId(\n    " + debug_quoted(id.text) + ",\n)";
}

std::string debug_form(const std::optional<SourceId>& id) {
  return id ? "Some(" + debug_form(*id) + ")" : "None";
}

}  // namespace morrowtide
