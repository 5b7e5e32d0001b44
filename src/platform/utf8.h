#pragma once

#include <cstddef>
#include <cstdint>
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

// Decodes the UTF-8 sequence at `pos` and moves `pos` past it; a byte that starts no valid
// sequence gives -1 and moves `pos` on by one.
int32_t decode_utf8(std::string_view text, size_t& pos);

// The text in double quotes as a debug rendering of a string shows it: double quote and
// backslash escaped with a backslash, tab, CR, LF and NUL as \t, \r, \n and \0, the other
// control characters (U+0001 to U+001F, U+007F to U+009F) as \u{hex}; every other
// character, and every invalid byte, as it stands.
std::string debug_quoted(std::string_view text);

}  // namespace morrowtide
