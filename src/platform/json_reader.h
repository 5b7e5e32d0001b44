#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/error.h"

namespace morrowtide {

// Supplies the bytes of one JSON text piece by piece (for example from a network stream).
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  // The next piece of input; an empty piece marks the end. A failure ends the input, and
  // the reader reports it with its position when the document was not complete yet.
  virtual Result<std::string_view> next() = 0;
};

// A JSON text held in memory, handed out as one piece.
class TextJsonSource final : public JsonSource {
 public:
  explicit TextJsonSource(std::string_view text) : text_(text) {}
  Result<std::string_view> next() override { return std::exchange(text_, std::string_view()); }

 private:
  std::string_view text_;
};

// Where a field's value goes, and so which JSON values it accepts:
// - uint32_t: an integer from 0 to 4294967295 (no fraction, exponent or minus sign);
// - int64_t: an integer in the signed 64-bit range (no fraction or exponent);
// - float: any number, rounded to the nearest 32-bit float (infinite beyond its range);
// - bool: true or false; std::optional<bool>: also null;
// - std::string: a string; std::optional<std::string>: also null.
using JsonFieldTarget = std::variant<uint32_t*, int64_t*, float*, bool*, std::optional<bool>*,
                                     std::string*, std::optional<std::string>*>;

struct JsonField {
  std::string_view key;
  JsonFieldTarget target;
  bool required = false;
};

// Reads one JSON object into the given fields, strictly: only whitespace (space, tab, line
// feed, carriage return) around the object, no byte-order mark, every key at most once,
// every required key present and every known value of its field's type. Keys not among the
// fields are skipped with their values. Targets of absent keys keep their values.
// Failures carry the reader's message with " at line {} column {}" for the place where it
// stopped ("missing field `{}`", "duplicate field `{}`", "invalid type: ...", "trailing
// characters", ...). `record_name` names what a non-object value was expected to be.
Status read_json_object(std::string_view text, std::string_view record_name,
                        std::span<const JsonField> fields);
Status read_json_object(JsonSource& source, std::string_view record_name,
                        std::span<const JsonField> fields);

}  // namespace morrowtide
