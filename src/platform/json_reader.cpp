/*
 * Reads one flat JSON object straight into caller-supplied field targets, without building a
 * document tree. JsonInput pulls pieces from the source and counts lines and columns;
 * JsonInputIterator feeds its bytes to nlohmann's event parser, which calls ObjectHandler for each
 * value, key and bracket. The handler tracks the nesting depth and the current field, stores
 * matching values and skips those under unknown keys. It also reads its error positions from the
 * same JsonInput, so that object must outlive both. The parser's result is final only after
 * finish, which decides which of several possible errors is reported.
 */
#include "platform/json_reader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include <fmt/format.h>

namespace morrowtide {
namespace {

// The reader's view of a JsonSource: one byte at a time, with the line and column of the
// bytes taken so far. A byte-order mark ends the input with an error before anything is read.
class JsonInput {
 public:
  explicit JsonInput(JsonSource& source) : source_(source) {}

  // Does the fetching for the whole class: peek and advance index piece_ unchecked and are valid
  // only after this returned false. It loops because, once whitespace is being skipped, a new
  // piece may consist of nothing else.
  bool at_end() {
    for (;;) {
      if (skip_whitespace_) skip_whitespace_in_piece();
      if (pos_ < piece_.size()) return false;
      if (!refill()) return true;
    }
  }

  char peek() const { return piece_[pos_]; }

  void advance() {
    // Lines start at 1 and columns at 0, so the column is the number of bytes taken on the current
    // line, not of characters.
    if (piece_[pos_++] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++taken_;
  }

  // After the document only whitespace may follow; it is passed over here in bulk rather
  // than byte by byte through the reader, which matters for long padded bodies.
  void skip_whitespace_from_now() { skip_whitespace_ = true; }

  std::string position() const { return fmt::format(" at line {} column {}", line_, column_); }
  const std::optional<Error>& error() const { return error_; }

 private:
  // Takes the next piece of input; false once the input has ended.
  bool refill() {
    // Once the input has ended or failed, the source is not asked again, however often the parser
    // tests for the end.
    if (ended_) return false;
    Result<std::string_view> piece = source_.next();
    if (!piece) return fail_input(std::move(piece.error()));
    // An empty piece means the end, so a source must not return one while more data is to come.
    if (piece->empty()) return end_input();
    // Only a view is kept: the source's bytes have to stay valid until its next piece is
    // requested.
    piece_ = *piece;
    pos_ = 0;
    // Nothing has been taken yet only when this is the first piece, so the byte 0xEF stays allowed
    // later, where it can begin a UTF-8 character inside a string.
    if (taken_ == 0 && piece_.front() == '\xEF') {
      return fail_input(Error("invalid byte 0xEF (byte-order marks are not allowed)"));
    }
    return true;
  }

  void skip_whitespace_in_piece() {
    const char* const begin = piece_.data() + pos_;
    const char* const end = piece_.data() + piece_.size();
    const char* p = begin;
    const char* last_newline = nullptr;
    uint64_t newlines = 0;
    for (; p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'); ++p) {
      if (*p == '\n') {
        ++newlines;
        last_newline = p;
      }
    }
    pos_ += static_cast<size_t>(p - begin);
    taken_ += static_cast<uint64_t>(p - begin);
    line_ += newlines;
    // After a newline the column counts from that newline, otherwise it goes on from the old one:
    // from column 5, a space, a newline and two spaces lead to column 2 of the next line, while
    // four spaces lead to column 9.
    column_ = newlines > 0 ? static_cast<uint64_t>(p - last_newline - 1)
                           : column_ + static_cast<uint64_t>(p - begin);
  }

  bool end_input() {
    ended_ = true;
    piece_ = {};
    pos_ = 0;
    return false;
  }
  // To the parser a failed source looks like an ordinary end of input; the stored error lets the
  // handler tell the two apart.
  bool fail_input(Error error) {
    error_.emplace(std::move(error));
    return end_input();
  }

  JsonSource& source_;
  std::string_view piece_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool skip_whitespace_ = false;
  uint64_t taken_ = 0;
  uint64_t line_ = 1;
  uint64_t column_ = 0;
  std::optional<Error> error_;
};

// An input iterator over a JsonInput; the default-constructed one is the end.
class JsonInputIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  JsonInputIterator() = default;
  explicit JsonInputIterator(JsonInput* input) : input_(input) {}

  char operator*() const { return input_->peek(); }
  JsonInputIterator& operator++() {
    input_->advance();
    return *this;
  }
  JsonInputIterator operator++(int) {
    JsonInputIterator before = *this;
    input_->advance();
    return before;
  }
  // Compares only whether both are at the end, which is all the parser's test against the end
  // iterator needs. The comparison may fetch the next piece from the source.
  friend bool operator==(const JsonInputIterator& a, const JsonInputIterator& b) {
    return a.done() == b.done();
  }

 private:
  bool done() const { return input_ == nullptr || input_->at_end(); }
  JsonInput* input_ = nullptr;
};

using Json = nlohmann::json;

// What the document holds where a value was found, for "invalid type" messages.
std::string integer_text(int64_t v) {
  return fmt::format("integer `{}`", v);
}
std::string unsigned_text(uint64_t v) {
  return fmt::format("integer `{}`", v);
}

const char* expected_text(const JsonFieldTarget& target) {
  // Indexed by the variant's active alternative, so these texts must stay in the order in which
  // JsonFieldTarget lists its types, and a new type needs a text here.
  static constexpr const char* kTexts[] = {"an unsigned 32-bit integer",
                                           "a signed 64-bit integer",
                                           "a number",
                                           "a boolean",
                                           "a boolean or null",
                                           "a string",
                                           "a string or null"};
  return kTexts[target.index()];
}

// Collects one object's fields from the reader's events. Depth 0 is outside the object,
// 1 inside it; deeper values belong to skipped keys.
class ObjectHandler {
 public:
  ObjectHandler(JsonInput& input, std::string_view record_name, std::span<const JsonField> fields)
      : input_(input), record_name_(record_name), fields_(fields), seen_(fields.size(), false) {}

  // Null fits only the optional targets, which it empties. The field then counts as seen, so a
  // required optional field is satisfied by an explicit null.
  bool null() {
    return scalar("null", [](auto* target) -> bool {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, std::optional<bool>> ||
                    std::is_same_v<T, std::optional<std::string>>) {
        target->reset();
        return true;
      }
      return false;
    });
  }

  bool boolean(bool value) {
    return scalar(fmt::format("boolean `{}`", value), [&](auto* target) -> bool {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
        *target = value;
        return true;
      }
      return false;
    });
  }

  bool number_integer(int64_t value) {  // negative integers
    return number(integer_text(value), [&](auto* target) -> NumberFit {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, int64_t>) {
        *target = value;
        return NumberFit::Taken;
      } else if constexpr (std::is_same_v<T, float>) {
        *target = static_cast<float>(value);
        return NumberFit::Taken;
      } else if constexpr (std::is_same_v<T, uint32_t>) {
        // A negative number is still an integer, so it is reported as an invalid value rather than
        // an invalid type: -5 gives "invalid value: integer `-5`, expected an unsigned 32-bit
        // integer".
        return NumberFit::OutOfRange;
      }
      return NumberFit::WrongType;
    });
  }

  bool number_unsigned(uint64_t value) {
    return number(unsigned_text(value), [&](auto* target) -> NumberFit {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t>) {
        // Compared as uint64_t before the narrowing cast: 4294967295 still fits a uint32_t target,
        // while 4294967296 is out of range instead of wrapping to 0.
        if (value > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          return NumberFit::OutOfRange;
        }
        *target = static_cast<T>(value);
        return NumberFit::Taken;
      } else if constexpr (std::is_same_v<T, float>) {
        *target = static_cast<float>(value);
        return NumberFit::Taken;
      }
      return NumberFit::WrongType;
    });
  }

  bool number_float(double value, const std::string& text) {
    return number(fmt::format("floating point `{}`", text), [&](auto* target) -> NumberFit {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, float>) {
        *target = nearest_float(value, text);
        return NumberFit::Taken;
      }
      // Integer targets refuse anything written as a floating-point number, even 1.0.
      return NumberFit::WrongType;
    });
  }

  bool string(std::string& value) {
    return scalar("string", [&](auto* target) -> bool {
      using T = std::remove_pointer_t<decltype(target)>;
      if constexpr (std::is_same_v<T, std::string> ||
                    std::is_same_v<T, std::optional<std::string>>) {
        *target = std::move(value);
        return true;
      }
      return false;
    });
  }

  bool binary(Json::binary_t&) { return true; }  // never produced by JSON text

  bool start_object(size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open_container("object");
  }

  bool key(std::string& name) {
    // Keys of nested objects are ignored: they may repeat names of the outer object, and they must
    // not change current_.
    if (depth_ > 1) return true;
    // Unknown keys are recorded too, so a repeated one is an error even though its values would be
    // skipped.
    if (!keys_.insert(name).second) return stop(fmt::format("duplicate field `{}`", name));
    current_ = -1;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == name) current_ = static_cast<int>(i);
    }
    return true;
  }

  bool end_object() {
    // Also runs for objects nested under skipped keys; only the outermost closing brace goes on to
    // the final checks.
    if (--depth_ > 0) return true;
    done_ = true;
    input_.skip_whitespace_from_now();
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen_[i]) {
        return stop(fmt::format("missing field `{}`", fields_[i].key));
      }
    }
    return true;
  }

  bool start_array(size_t) { return open_container("array"); }
  bool end_array() {
    --depth_;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The parser saw only a sudden end of input; its syntax error would hide the real cause.
    if (input_.error()) return false;  // reported by finish()
    // The object was already complete, so the parser can only be objecting to something after it.
    if (done_) return stop("trailing characters");
    return stop(reader_message(ex.what()));
  }

  // Called last: an input failure is reported in place of the reader's end-of-input error.
  Status finish(bool parsed) {
    // This is checked even when parsing succeeded: a source that fails after the closing brace
    // looks like a normal end to the parser. The position is added only if the object was still
    // incomplete.
    if (const auto& error = input_.error(); error && !message_) {
      return fail(error->to_string() + (done_ ? std::string() : input_.position()));
    }
    if (message_) return fail(*message_);
    if (!parsed) return fail("invalid JSON" + input_.position());
    return {};
  }

 private:
  enum class NumberFit { Taken, WrongType, OutOfRange };

  template <class Assign>
  bool scalar(const std::string& found, Assign assign) {
    if (depth_ == 0) return wrong_top_level(found);
    // Values inside nested containers or under an unknown key are accepted and dropped; returning
    // true lets the parser carry on.
    if (depth_ > 1 || current_ < 0) return true;
    const JsonField& field = fields_[static_cast<size_t>(current_)];
    if (!std::visit(assign, field.target)) {
      return stop(fmt::format("invalid type: {}, expected {}", found, expected_text(field.target)));
    }
    // Set only after the target took the value, as end_object relies on it to find missing
    // required fields.
    seen_[static_cast<size_t>(current_)] = true;
    return true;
  }

  // Like scalar, but with three outcomes, so that a number of the right kind but the wrong size
  // gets its own message.
  template <class Assign>
  bool number(const std::string& found, Assign assign) {
    if (depth_ == 0) return wrong_top_level(found);
    if (depth_ > 1 || current_ < 0) return true;
    const JsonField& field = fields_[static_cast<size_t>(current_)];
    switch (std::visit(assign, field.target)) {
      case NumberFit::Taken:
        seen_[static_cast<size_t>(current_)] = true;
        return true;
      case NumberFit::OutOfRange:
        return stop(
            fmt::format("invalid value: {}, expected {}", found, expected_text(field.target)));
      case NumberFit::WrongType:
        break;
    }
    return stop(fmt::format("invalid type: {}, expected {}", found, expected_text(field.target)));
  }

  bool open_container(const char* found) {
    if (depth_ == 0) return wrong_top_level(found);
    // No target can hold a container, so one under a known key is an error. Under an unknown key
    // it is entered and counted in depth_, and the matching end event takes the count back down.
    if (depth_ == 1 && current_ >= 0) {
      const JsonField& field = fields_[static_cast<size_t>(current_)];
      return stop(fmt::format("invalid type: {}, expected {}", found, expected_text(field.target)));
    }
    ++depth_;
    return true;
  }

  bool wrong_top_level(const std::string& found) {
    return stop(fmt::format("invalid type: {}, expected struct {}", found, record_name_));
  }

  bool stop(std::string message) {
    // The position is captured now, while the input stands where the problem was noticed.
    // Returning false makes the parser stop.
    message_ = std::move(message) + input_.position();
    return false;
  }

  // nlohmann's text without its exception tag and its own position:
  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  static std::string reader_message(std::string_view what) {
    // Both cuts are optional: text without the tag or the prefix passes through unchanged. The
    // sample above is reduced to "syntax error ...".
    if (const size_t tag_end = what.find("] "); tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    if (what.starts_with("parse error")) {
      if (const size_t colon = what.find(": "); colon != std::string_view::npos) {
        what.remove_prefix(colon + 2);
      }
    }
    return std::string(what);
  }

  static float nearest_float(double value, const std::string& text) {
    float result = 0.0f;
    // Parses the original text again as a float, since going through double would round twice and
    // could miss the nearest float.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec == std::errc::result_out_of_range) {
      // from_chars reports too large and too small alike, so the double decides: 1e40 becomes
      // infinity and 1e-60 becomes 0, each with the sign of the value.
      const float magnitude =
          std::fabs(value) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
      return std::copysign(magnitude, static_cast<float>(value));
    }
    if (ec != std::errc() || end != text.data() + text.size()) return static_cast<float>(value);
    return result;
  }

  JsonInput& input_;
  std::string_view record_name_;
  std::span<const JsonField> fields_;
  std::vector<bool> seen_;
  std::unordered_set<std::string> keys_;
  // Index into fields_ of the last key read at depth 1, or -1 when that key is unknown and its
  // value is to be skipped.
  int current_ = -1;
  int depth_ = 0;
  bool done_ = false;
  std::optional<std::string> message_;
};

}  // namespace

Status read_json_object(JsonSource& source, std::string_view record_name,
                        std::span<const JsonField> fields) {
  JsonInput input(source);
  ObjectHandler handler(input, record_name, fields);
  // The parser reads on after the closing brace to make sure that the input ends there, which is
  // where trailing characters come to light. Fields stored before an error keep their new values,
  // so the targets may be partly filled when this fails.
  const bool parsed = Json::sax_parse(JsonInputIterator(&input), JsonInputIterator(), &handler);
  return handler.finish(parsed);
}

Status read_json_object(std::string_view text, std::string_view record_name,
                        std::span<const JsonField> fields) {
  TextJsonSource source(text);
  return read_json_object(source, record_name, fields);
}

}  // namespace morrowtide
