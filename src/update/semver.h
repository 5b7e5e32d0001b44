#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace morrowtide {

// A semantic version (Semantic Versioning 2.0.0). Versions are totally ordered: by major,
// minor and patch; then by pre-release precedence (none ranks above any); then, as a final
// tie-break, by build metadata (none ranks below any).
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;     // dot-separated identifiers; empty when absent
  std::string build_metadata;  // dot-separated identifiers; empty when absent

  // Strict: three numeric components without leading zeros, then optionally "-" and the
  // pre-release and "+" and the build metadata; no surrounding whitespace.
  static Result<SemVer> parse(std::string_view text);

  // The canonical text: "major.minor.patch[-pre_release][+build_metadata]".
  std::string text() const;

  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return a <=> b == 0; }
};

}  // namespace morrowtide
