/*
 * Drives JsonWriter through its sequence of begin, key, value and end calls and compares the
 * complete text that finish() returns. The tests cover layout, number forms, escaping and text
 * that is not UTF-8. The value calls are made without looking at a result; a failure comes out of
 * finish(), which consumes the writer.
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace morrowtide {
namespace {

// Takes the writer as an rvalue because finish() is called on one. On an error the expectation
// fails and an empty string is returned, so the caller's comparison still runs without touching a
// missing value.
std::string finished(JsonWriter&& writer) {
  Result<std::string> text = std::move(writer).finish();
  EXPECT_TRUE(text.has_value()) << text.error().to_string();
  return text.value_or("");
}

TEST(JsonWriter, LaysOutNestedDocumentsWithTwoSpaceIndentAndNoFinalNewline) {
  JsonWriter w(kManifestFloatStyle);
  w.begin_object();
  w.key("name");
  w.string_value("x");
  w.key("big");
  w.uint_value(std::numeric_limits<uint64_t>::max());
  w.key("neg");
  w.int_value(std::numeric_limits<int64_t>::min());
  w.key("levels");
  w.begin_array();
  // 1e16 is large enough to need an exponent, which this style writes as 1e+16.
  for (const double ms : {12.0, 1e16}) {
    w.begin_object();
    w.key("level");
    w.uint_value(ms < 100 ? 1 : 2);
    w.key("ms");
    w.float_value(ms);
    w.end_object();
  }
  w.end_array();
  w.key("series");
  w.begin_array();
  w.end_array();
  w.key("metrics");
  w.begin_object();
  w.key("nan");
  // JSON has no notation for NaN or the infinities, so both are written as null and a reader
  // cannot tell them from a real null.
  w.float_value(std::nan(""));
  w.key("inf");
  w.float_value(-std::numeric_limits<double>::infinity());
  w.key("small");
  w.float_value(1.5e-7);
  w.end_object();
  w.key("flags");
  w.begin_array();
  w.bool_value(true);
  w.null_value();
  w.end_array();
  w.key("empty");
  // An empty object or array closes on the same line, with no line break or indent inside.
  w.begin_object();
  w.end_object();
  w.end_object();

  EXPECT_EQ(finished(std::move(w)),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"neg\": -9223372036854775808,\n"
            "  \"levels\": [\n"
            "    {\n"
            "      \"level\": 1,\n"
            "      \"ms\": 12.0\n"
            "    },\n"
            "    {\n"
            "      \"level\": 2,\n"
            "      \"ms\": 1e+16\n"
            "    }\n"
            "  ],\n"
            "  \"series\": [],\n"
            "  \"metrics\": {\n"
            "    \"nan\": null,\n"
            "    \"inf\": null,\n"
            "    \"small\": 1.5e-7\n"
            "  },\n"
            "  \"flags\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(JsonWriter, WritesThirtyTwoBitFloatsInTheirShortestForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1400.0f, "1400.0"}, {1400.7f, "1400.7"},   {0.1f, "0.1"},
      {1e16f, "1e16"},     {-2.5e-7f, "-2.5e-7"}, {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    // Built without a style, the writer puts no plus sign in the exponent: 1e16 here, against
    // 1e+16 in the manifest layout above. 1400.7f keeps its short float digits, which it would
    // lose if it were widened to a double.
    JsonWriter w;
    w.begin_array();
    w.float_value(c.value);
    w.end_array();
    EXPECT_EQ(finished(std::move(w)), std::string("[\n  ") + c.text + "\n]") << c.text;
  }
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The explicit length of 3 keeps the leading zero byte; without it the string would end there
  // and be empty. The byte 0x7F, the slash and non-ASCII text pass through unescaped.
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b \x7f", "\"a/b \x7f\""},
      {"Gr\u00fc\u00dfe \u6e29\u5ea6", "\"Gr\u00fc\u00dfe \u6e29\u5ea6\""},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.begin_object();
    // The same text serves as key and value, so both have to be escaped alike.
    w.key(c.text);
    w.string_value(c.text);
    w.end_object();
    EXPECT_EQ(finished(std::move(w)), "{\n  " + c.json + ": " + c.json + "\n}");
  }
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  JsonWriter strings;
  strings.begin_array();
  // The array is still closed after the bad string, so the error has to survive later calls until
  // finish() reports it.
  strings.string_value("ok\xff");
  strings.end_array();
  EXPECT_EQ(std::move(strings).finish().error().to_string(),
            "text contains invalid UTF-8 characters");

  JsonWriter paths;
  paths.begin_array();
  // 0xC3 opens a two-byte sequence, but the parenthesis after it is no continuation byte. Paths
  // are refused here with wording of their own, not repaired with a replacement character.
  paths.path_value(std::filesystem::path("/data/\xc3("));
  paths.end_array();
  EXPECT_EQ(std::move(paths).finish().error().to_string(),
            "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace morrowtide
