#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace morrowtide {

// An error value: an ordered chain of context texts, outermost first. Adding a
// context puts it in front; the one-line form joins the chain with ": ".
class Error {
 public:
  explicit Error(std::string message);

  // An operating-system error: "<system message> (os error N)".
  static Error os(int errnum);
  static Error os(const std::error_code& code);
  // The current value of errno as an operating-system error.
  static Error last_os();

  Error& context(std::string text) &;
  Error&& context(std::string text) &&;

  const std::vector<std::string>& chain() const { return chain_; }
  const std::string& outermost() const { return chain_.front(); }
  // Every context from the outermost inward, joined by ": ".
  std::string to_string() const;
  // Multi-line form for the start-up failure line: the whole chain, one cause per line.
  std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;  // outermost first
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

// Passes a success through; puts `text` over the error of a failure.
template <class T>
Result<T> with_context(Result<T>&& result, std::string text) {
  if (!result) result.error().context(std::move(text));
  return std::move(result);
}

}  // namespace morrowtide
