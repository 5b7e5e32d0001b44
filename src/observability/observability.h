#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

inline constexpr std::string_view kObservabilityTarget = "morrowtide_demo::observability";

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// A field value. How it is written depends on how it was made: numbers and booleans as
// themselves, `quoted` text in double quotes with escapes, `shown` text unchanged.
class LogValue {
 public:
  template <class T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)LogValue(T value) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      number_.i = static_cast<int64_t>(value);
    } else {
      kind_ = Kind::UInt;
      number_.u = static_cast<uint64_t>(value);
    }
  }
  LogValue(bool value) : kind_(Kind::Bool) { number_.b = value; }
  LogValue(double value) : kind_(Kind::Double) { number_.d = value; }
  LogValue(float value) : kind_(Kind::Float) { number_.f = value; }
  LogValue(const char*) = delete;  // choose quoted() or shown()

  static LogValue quoted(std::string_view text);
  static LogValue shown(std::string_view text);
  // An error value shows its outermost message.
  static LogValue error(const Error& error);

  std::string render() const;

 private:
  enum class Kind : uint8_t { Int, UInt, Double, Float, Bool, Quoted, Shown };
  LogValue(Kind kind, std::string_view text) : kind_(kind), text_(text) {}

  Kind kind_;
  union {
    int64_t i;
    uint64_t u;
    double d;
    float f;
    bool b;
  } number_{};
  std::string text_;  // Quoted and Shown values
};

struct LogField {
  std::string_view name;
  LogValue value;
};

// One structured event: level, target (module path), message (may be empty), fields in order.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

// Formats one log line, line feed included (UTC time given in microseconds since 1970). Control
// characters in the message and the field values are escaped, so one event is one line.
std::string format_log_line(int64_t unix_micros, LogLevel level, std::string_view target,
                            std::string_view message, const std::vector<LogField>& fields,
                            bool colour);

// Creates the logs directory with its missing parents; a failure reads
// "create application log directory: {path}: {cause}".
Status create_log_directory(const std::filesystem::path& logs_dir);

// "warnings.log" in `logs_dir`, opened for appending after the start-up rotation: a file
// larger than 5 MiB becomes "warnings.1.log" (replacing an older one). A named pipe there that
// no process reads fails the open instead of blocking it. Failures name their path.
struct WarningLog {
  std::filesystem::path path;
  int fd;
};
Result<WarningLog> open_warning_log(const std::filesystem::path& logs_dir);

// Sets up the two outputs (standard error from DEBUG, "warnings.log" from WARN, with the
// rotation at start) and the fatal-error hook. Returns the path of "warnings.log".
Result<std::filesystem::path> init_observability(const std::filesystem::path& logs_dir);

// Whether NO_COLOR leaves colour on: only a set, non-empty value that is valid UTF-8 turns
// colour off.
bool colour_enabled(const char* no_color);

// A log event as an in-process observer sees it, field values rendered.
struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;

  const std::string* field(std::string_view name) const;
};

// Records every event emitted while it lives (all levels from DEBUG), whatever the outputs.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<LogRecord> records() const;
  // Records whose `stage` field is the given quoted text, in order.
  std::vector<LogRecord> stages(std::string_view stage) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A fatal internal failure. Reports it through the fatal-error hook (the ERROR event
// "application panicked", then the previous handler) and unwinds the calling thread.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Thrown by `panic` once the failure has been reported; thread entries stop on it.
struct PanicUnwind {};

// Runs a thread's body. Anything that escapes it is reported through the fatal-error hook
// (a panic has been reported already) and ends the thread quietly. False when it failed.
bool run_thread_body(const std::function<void()>& body,
                     std::source_location location = std::source_location::current());

}  // namespace morrowtide
