#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morrowtide {
namespace {

TEST(Utf8DebugQuoted, EscapesControlsAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      // C1 controls are escaped as characters; their encoded bytes are not taken one by one.
      {"\xC2\x80\xC2\x9F", "\"\\u{80}\\u{9f}\""},
      {"\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Invalid bytes stay as they are, also where a lax decoder would see a control.
      {"a\xFFz", "\"a\xFFz\""},
      {"\xC0\x80\xE2\x82", "\"\xC0\x80\xE2\x82\""},
      {"\xE2\x82\n", "\"\xE2\x82\\n\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace morrowtide
