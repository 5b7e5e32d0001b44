#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/float_format.h"

namespace morrowtide {

// Writes pretty JSON into memory: two spaces of indent per level, every member and array
// element on its own line, empty containers as "{}" and "[]", no line break at the end.
// Strings are escaped (quotation mark, backslash, control characters) and otherwise written
// unchanged as UTF-8. Non-finite floats are written as null.
//
// Usage mirrors the document: begin_object(), key("a"), int_value(1), ..., end_object().
// Text that is not valid UTF-8 is not written; finish() then reports it.
class JsonWriter {
 public:
  explicit JsonWriter(FloatTextStyle float_style = kJsonFloatStyle);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string_value(std::string_view text);
  // A path as a JSON string; a path that is not valid UTF-8 makes finish() fail.
  void path_value(const std::filesystem::path& path);
  void int_value(int64_t value);
  void uint_value(uint64_t value);
  void float_value(double value);
  void float_value(float value);
  void bool_value(bool value);
  void null_value();

  // The finished text, or the first failure.
  Result<std::string> finish() &&;

 private:
  struct Level {
    bool array;
    size_t members;
  };
  void before_value();
  void open(char bracket, bool array);
  void close(char bracket);
  void write_string(std::string_view text);
  void newline_and_indent(size_t depth);

  FloatTextStyle float_style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::string error_;
};

}  // namespace morrowtide
