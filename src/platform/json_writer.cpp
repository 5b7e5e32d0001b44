/*
 * Builds indented JSON in one string as the calls arrive, without a document tree. Values and keys
 * alike pass through before_value, which places commas and line breaks from the member counts on a
 * stack of open containers. Invalid UTF-8 does not interrupt the calls: the first error is
 * remembered, and finish returns it in place of the text. Callers must balance the begin and end
 * calls.
 */
#include "platform/json_writer.h"

#include <cmath>

#include "platform/utf8.h"

namespace morrowtide {

JsonWriter::JsonWriter(FloatTextStyle float_style) : float_style_(float_style) {
  out_.reserve(128);
}

void JsonWriter::newline_and_indent(size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

// Places a value: after a key it follows on the key's line; inside an array it starts a new
// line, with a comma after the previous element.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value belongs to no container, so it gets neither a comma nor a line break.
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.members++ > 0) out_ += ',';
  newline_and_indent(levels_.size());
}

void JsonWriter::open(char bracket, bool array) {
  before_value();
  out_ += bracket;
  levels_.push_back({array, 0});
}

// Needs an open level. The level is popped before indenting, so the bracket lines up with the line
// that opened it.
void JsonWriter::close(char bracket) {
  const bool empty = levels_.back().members == 0;
  levels_.pop_back();
  if (!empty) newline_and_indent(levels_.size());
  out_ += bracket;
}

void JsonWriter::begin_object() {
  open('{', false);
}
void JsonWriter::end_object() {
  close('}');
}
void JsonWriter::begin_array() {
  open('[', true);
}
void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::key(std::string_view name) {
  // The key is what counts as the object's member; after_key_ then lets its value follow without
  // another comma.
  before_value();
  write_string(name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::write_string(std::string_view text) {
  if (!is_valid_utf8(text) && error_.empty()) error_ = "text contains invalid UTF-8 characters";
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out_ += "\\u00";
          out_ += kHex[(c >> 4) & 0xf];
          out_ += kHex[c & 0xf];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

void JsonWriter::string_value(std::string_view text) {
  before_value();
  write_string(text);
}

void JsonWriter::path_value(const std::filesystem::path& path) {
  // Checked before string_value because write_string keeps an error that is already set, so the
  // message naming the path wins.
  if (!is_valid_utf8(path.native()) && error_.empty()) {
    error_ = "path contains invalid UTF-8 characters";
  }
  string_value(path.native());
}

void JsonWriter::int_value(int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::uint_value(uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::float_value(double value) {
  before_value();
  out_ += std::isfinite(value) ? shortest_float_text(value, float_style_) : "null";
}

void JsonWriter::float_value(float value) {
  before_value();
  out_ += std::isfinite(value) ? shortest_float_text(value, float_style_) : "null";
}

void JsonWriter::bool_value(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

Result<std::string> JsonWriter::finish() && {
  if (!error_.empty()) return fail(std::move(error_));
  return std::move(out_);
}

}  // namespace morrowtide
