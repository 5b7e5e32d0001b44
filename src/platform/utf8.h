#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morrowtide {

// Length of the longest valid UTF-8 prefix of `bytes` (the whole length when valid).
size_t utf8_valid_prefix(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) {
  return utf8_valid_prefix(bytes) == bytes.size();
}

// The text with every maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace morrowtide
