/*
 * Keeps an error as a chain of messages, newest context first and root cause last, rendered on one
 * line or with a numbered cause list.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace morrowtide {

Error::Error(std::string message) {
  chain_.push_back(std::move(message));
}

Error Error::os(int errnum) {
  // strerror_r (GNU form) returns the message text for any errno value.
  char buffer[256];
  // The result may point to a static string, leaving buffer unwritten, so only text is read.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return Error(std::string(text) + " (os error " + std::to_string(errnum) + ")");
}

Error Error::os(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os(code.value());
  }
  // Values of other categories are not errno numbers, so only the message is kept.
  return Error(code.message());
}

Error Error::last_os() {
  // Call this right after the failure, since later library calls may overwrite errno.
  return os(errno);
}

Error& Error::context(std::string text) & {
  chain_.insert(chain_.begin(), std::move(text));
  return *this;
}

Error&& Error::context(std::string text) && {
  chain_.insert(chain_.begin(), std::move(text));
  return std::move(*this);
}

std::string Error::to_string() const {
  std::string line = chain_.front();
  for (size_t i = 1; i < chain_.size(); ++i) line += ": " + chain_[i];
  return line;
}

std::string Error::debug() const {
  std::string text = to_string();
  if (chain_.size() < 2) return text;
  text += "\n\nCaused by:";
  for (size_t i = 1; i < chain_.size(); ++i) {
    // Chain {a, b, c} lists 0: b and 1: c.
    text += "\n    " + std::to_string(i - 1) + ": " + chain_[i];
  }
  return text;
}

}  // namespace morrowtide
