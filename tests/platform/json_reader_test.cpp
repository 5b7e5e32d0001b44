/*
 * Covers read_json_object, which fills caller-owned variables from one JSON object by way of a
 * table of field names and pointers. The tests take it through each kind of target, number
 * rounding, the strict refusals and input that arrives in pieces. Most go through read(), which
 * binds a Record to such a table; error_of() reduces the outcome to "ok" or the error text.
 * Positions are part of the expected messages, so a change in how far the reader looks ahead shows
 * up here.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morrowtide {
namespace {

// One field of every kind; only "n" is required.
struct Record {
  uint32_t n = 0;
  int64_t t = 0;
  float f = 0.0f;
  bool b = false;
  // The two optionals start with a value so that a key set to null, which clears them, can be told
  // from an absent key, which leaves them alone.
  std::optional<bool> ob = true;
  std::string s;
  std::optional<std::string> os = "preset";
};

Status read(std::string_view text, Record& record) {
  // The type of each pointer selects the accepted JSON type: a pointer to an optional also takes
  // null, a plain one refuses it. The entries point into `record`, which therefore has to outlive
  // the call.
  const JsonField fields[] = {
      {"n", &record.n, true}, {"t", &record.t}, {"f", &record.f},   {"b", &record.b},
      {"ob", &record.ob},     {"s", &record.s}, {"os", &record.os},
  };
  return read_json_object(text, "Record", fields);
}

std::string error_of(std::string_view text) {
  Record record;
  const Status status = read(text, record);
  return status ? "ok" : status.error().to_string();
}

TEST(JsonReader, ReadsEveryFieldKindAndSkipsUnknownKeys) {
  Record r;
  // The integers sit on the limits of their types. The skipped object has its own "n" holding a
  // string, which must be neither stored as the outer "n" nor counted as its duplicate.
  ASSERT_TRUE(read(R"( {"skip": {"deep": [1, {"n": "x"}, null]}, "n": 4294967295,
      "t": -9223372036854775808, "f": 1.4e3, "b": true, "ob": null, "s": "a\u00e9\n",
      "os": null, "n2": [] } )",
                   r));
  EXPECT_EQ(r.n, 4294967295u);
  EXPECT_EQ(r.t, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.f, 1400.0f);
  EXPECT_TRUE(r.b);
  EXPECT_EQ(r.ob, std::nullopt);
  EXPECT_EQ(r.s, "a\u00e9\n");
  EXPECT_EQ(r.os, std::nullopt);
}

TEST(JsonReader, AbsentOptionalKeysKeepTheirValues) {
  Record r;
  ASSERT_TRUE(read(R"({"n": 1})", r));
  EXPECT_EQ(r.ob, true);
  EXPECT_EQ(r.os, "preset");
}

TEST(JsonReader, RoundsNumbersToTheNearestFloatFromTheirText) {
  struct Case {
    const char* json;
    float expected;
  };
  // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even one, 16777216.
  // Out-of-range numbers are no error: 1e39 exceeds the largest float and becomes infinity, and
  // 1e-50 is too small for even a subnormal and becomes zero.
  const Case cases[] = {
      {"16777217", 16777216.0f},
      {"-3", -3.0f},
      // Just above the midpoint of 1 and the next float: through a 64-bit double it would be 1.0f.
      {"1.000000059604644775390625000001", 1.00000012f},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"1e-50", 0.0f},
  };
  for (const Case& c : cases) {
    Record r;
    // "n" is required, so it has to be present for the read to succeed.
    ASSERT_TRUE(read(std::string(R"({"n": 0, "f": )") + c.json + "}", r)) << c.json;
    EXPECT_EQ(r.f, c.expected) << c.json;
  }
}

TEST(JsonReader, RefusesWhatTheStrictRulesForbid) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Lines count from 1, and columns count the bytes read so far on the line. A number ends only
  // when the byte after it is seen, so the error for 1.0 in {"n": 1.0} names column 10, the
  // closing brace. A string ends at its own quote, so "1" in the same place is reported at column
  // 9. Duplicates are refused for unknown keys too, and a missing field is noticed at the closing
  // brace.
  const Case cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {" \n ",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or "
       "a literal at line 2 column 1"},
      {"\xEF\xBB\xBF{\"n\": 1}",
       "invalid byte 0xEF (byte-order marks are not allowed) at line 1 column 0"},
      {R"({"n": 1} {})", "trailing characters at line 1 column 10"},
      {R"({"n": 1}x)", "trailing characters at line 1 column 9"},
      {R"({"t": 1})", "missing field `n` at line 1 column 8"},
      {"{\"n\": 1,\n \"n\": 2}", "duplicate field `n` at line 2 column 4"},
      {R"({"n": 1, "x": 1, "x": 2})", "duplicate field `x` at line 1 column 20"},
      {R"("text")", "invalid type: string, expected struct Record at line 1 column 6"},
      {R"([1, 2])", "invalid type: array, expected struct Record at line 1 column 1"},
      {"null", "invalid type: null, expected struct Record at line 1 column 4"},
      {R"({"n": 1.0})",
       "invalid type: floating point `1.0`, expected an unsigned 32-bit integer "
       "at line 1 column 10"},
      {R"({"n": 1e0})",
       "invalid type: floating point `1e0`, expected an unsigned 32-bit integer "
       "at line 1 column 10"},
      {R"({"n": -1})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at line "
       "1 column 9"},
      {R"({"n": -0})",
       "invalid value: integer `0`, expected an unsigned 32-bit integer at line 1 "
       "column 9"},
      {R"({"n": 4294967296})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit "
       "integer at line 1 column 17"},
      {R"({"n": "1"})",
       "invalid type: string, expected an unsigned 32-bit integer at line 1 "
       "column 9"},
      {R"({"n": 1, "t": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, "
       "expected a signed 64-bit integer at line 1 "
       "column 34"},
      {R"({"n": 1, "b": null})", "invalid type: null, expected a boolean at line 1 column 18"},
      {R"({"n": 1, "b": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {R"({"n": 1, "ob": "yes"})",
       "invalid type: string, expected a boolean or null at line 1 "
       "column 20"},
      {R"({"n": 1, "s": null})", "invalid type: null, expected a string at line 1 column 18"},
      {R"({"n": 1, "os": {}})",
       "invalid type: object, expected a string or null at line 1 "
       "column 16"},
      {R"({"n": 1, "f": "1"})", "invalid type: string, expected a number at line 1 column 17"},
      {R"({"n": 1,})",
       "syntax error while parsing object key - unexpected '}'; expected string "
       "literal at line 1 column 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.json), c.error) << c.json;
}

// Hands out the text one byte at a time, then fails or ends.
class TricklingSource final : public JsonSource {
 public:
  TricklingSource(std::string text, std::optional<std::string> failure)
      : text_(std::move(text)), failure_(std::move(failure)) {}
  // The view points into text_, so it stays valid as long as the source does. An empty view marks
  // the end of the input. Single bytes split every longer token across calls, so the reader has to
  // carry its state from one piece to the next.
  Result<std::string_view> next() override {
    if (pos_ < text_.size()) return std::string_view(text_).substr(pos_++, 1);
    if (failure_) return fail(*failure_);
    return std::string_view();
  }

 private:
  std::string text_;
  std::optional<std::string> failure_;
  size_t pos_ = 0;
};

TEST(JsonReader, ReadsStreamsAndReportsTheirFailuresWithThePositionInsideTheDocument) {
  struct Case {
    std::string text;
    std::optional<std::string> failure;
    std::string result;
  };
  const Case cases[] = {
      {"{\"n\":\n 7}  \n", std::nullopt, "ok"},
      {"{\"n\":\n 7", "connection reset", "connection reset at line 2 column 2"},
      {"{\"n\": 7}\n", "limit reached", "limit reached"},
  };
  for (const Case& c : cases) {
    Record r;
    const JsonField fields[] = {{"n", &r.n, true}};
    TricklingSource source(c.text, c.failure);
    const Status status = read_json_object(source, "Record", fields);
    EXPECT_EQ(status ? "ok" : status.error().to_string(), c.result) << c.text;
  }
}

}  // namespace
}  // namespace morrowtide
