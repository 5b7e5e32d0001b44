#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/error.h"

namespace morrowtide {

// The identity of a list of source files: 64 lowercase hexadecimal digits of a BLAKE3 hash.
// Equal ids have equal texts.
struct SourceId {
  std::string text;
  friend bool operator==(const SourceId&, const SourceId&) = default;
};

// Hashes the paths, in the given order, each resolved to its canonical form (or, when that
// fails, kept when absolute, else joined to the current directory without normalising) and
// written as UTF-8 with U+FFFD for invalid parts, with one NUL byte between paths.
// Fails with "source_paths cannot be empty" for no paths, and with "resolve current
// directory for relative source" over the system's error when a relative path needs the
// current directory and it cannot be read.
Result<SourceId> compute_source_id(std::span<const std::filesystem::path> paths);

// Debug forms for log fields: SourceId("<hex>"); the pretty form with the quoted id on its
// own line, indented by four spaces and followed by a comma; an optional id as None or
// Some(<debug form>).
std::string debug_form(const SourceId& id);
std::string pretty_debug_form(const SourceId& id);
std::string debug_form(const std::optional<SourceId>& id);

}  // namespace morrowtide
