/*
 * Validates, repairs, decodes and escapes UTF-8. All of it rests on sequence_length, which checks
 * one sequence at a time; the callers differ in how they treat a bad one: utf8_valid_prefix stops,
 * utf8_lossy substitutes, and decode_utf8 reports -1, which debug_quoted takes as a byte to copy
 * unchanged.
 */
#include "platform/utf8.h"

#include <cstdint>

#include <fmt/format.h>

namespace morrowtide {
namespace {

// Length of the valid sequence starting at `pos`, or 0 when the bytes there are invalid;
// `invalid_length` receives the length of the maximal invalid prefix in that case.
size_t sequence_length(std::string_view s, size_t pos, size_t& invalid_length) {
  const auto at = [&](size_t i) -> uint8_t {
    return i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
  };
  const uint8_t b0 = at(pos);
  invalid_length = 1;
  if (b0 < 0x80) return 1;
  int need;
  uint8_t lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII. The narrowed
  // second-byte ranges below shut out other overlong forms (after 0xe0 and 0xf0), surrogates
  // (after 0xed) and values above U+10FFFF (after 0xf4).
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  for (int i = 1; i <= need; ++i) {
    const uint8_t b = at(pos + i);
    const bool ok =
        pos + i < s.size() && (i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf));
    if (!ok) {
      // The failing byte is not counted, since it may start a sequence of its own: E2 82 41 fails
      // at i = 2, so utf8_lossy replaces two bytes with one U+FFFD and keeps the "A".
      invalid_length = static_cast<size_t>(i);
      return 0;
    }
  }
  return static_cast<size_t>(need) + 1;
}

}  // namespace

size_t utf8_valid_prefix(std::string_view bytes) {
  size_t pos = 0;
  // Fast path over ASCII.
  while (pos < bytes.size()) {
    if (static_cast<uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t invalid = 0;
    const size_t length = sequence_length(bytes, pos, invalid);
    if (length == 0) return pos;
    pos += length;
  }
  return pos;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t invalid = 0;
    const size_t length = sequence_length(bytes, pos, invalid);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      pos += invalid;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

// Needs pos < text.size(): past the end sequence_length sees a zero byte and reports length 1.
int32_t decode_utf8(std::string_view text, size_t& pos) {
  size_t invalid = 0;
  const size_t length = sequence_length(text, pos, invalid);
  if (length == 0) {
    ++pos;
    return -1;
  }
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  // The mask keeps the payload bits of the lead byte, and each later byte adds six: E2 82 AC gives
  // 2, then 130, then 8364, which is U+20AC.
  int32_t code = length == 1 ? byte(0) : byte(0) & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3f);
  pos += length;
  return code;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const int32_t code = decode_utf8(text, pos);
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if ((code >= 0 && code < 0x20) || (code >= 0x7f && code <= 0x9f)) {
          out += fmt::format("\\u{{{:x}}}", code);
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace morrowtide
