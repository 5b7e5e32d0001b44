/*
 * Writes log events as text lines to standard error and, from warnings upwards, to warnings.log,
 * and reports panics through the same path. init_observability opens the file and switches the
 * output on once per process; until then log_event reaches only observers, which LogCapture
 * registers to collect records. One process-wide Subscriber holds the shared state: its mutex
 * guards the settings and observer list, and a second mutex keeps file lines whole. A panic is
 * reported first and then thrown as PanicUnwind, which run_thread_body or the terminate handler
 * recognises and does not report again.
 */
#include "observability/observability.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "platform/float_format.h"
#include "platform/fs.h"
#include "platform/utf8.h"

namespace morrowtide {
namespace {

constexpr uint64_t kRotateAboveBytes = 5ull * 1024 * 1024;

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

// The shorter names are padded on the left to five characters so that the columns after them line
// up.
std::string_view level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return " INFO";
    case LogLevel::Warn:
      return " WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "ERROR";
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "\x1b[35m";
    case LogLevel::Debug:
      return "\x1b[34m";
    case LogLevel::Info:
      return "\x1b[32m";
    case LogLevel::Warn:
      return "\x1b[33m";
    case LogLevel::Error:
      return "\x1b[31m";
  }
  return "";
}

// Writes all bytes, retrying interrupted and partial writes; false on failure.
bool write_best_effort(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying a write that makes no progress could loop
    // forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Messages and field values may hold outside text (a CSV header, a path), which must not
// forge lines or terminal sequences: LF, CR and tab are written "\n", "\r" and "\t", the
// other control characters U+0000..U+001F and DEL as "\xNN", U+0080..U+009F as "\u{NN}".
// Everything else, invalid bytes included, is written as it stands.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    // Moves pos past the character, so start to pos covers exactly its bytes for the unchanged
    // copy below.
    const int32_t code = decode_utf8(text, pos);
    if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      // Tested after the three named escapes, which lie in the same range. Escape, 0x1b, becomes
      // \x1b.
      out += "\\t";
    } else if ((code >= 0 && code < 0x20) || code == 0x7f) {
      out += fmt::format("\\x{:02x}", code);
    } else if (code >= 0x80 && code <= 0x9f) {
      out += fmt::format("\\u{{{:x}}}", code);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string format_time(int64_t unix_micros) {
  // Rounds towards minus infinity so that micros stays within 0 to 999999. For -1 this gives
  // second -1 and 999999 microseconds, the last microsecond of 1969; plain division would give
  // second 0 and -1.
  const int64_t seconds =
      unix_micros >= 0 ? unix_micros / 1000000 : -((-unix_micros + 999999) / 1000000);
  const int64_t micros = unix_micros - seconds * 1000000;
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "<unknown time>";
  const int64_t year = int64_t(tm.tm_year) + 1900;
  if (year < 0) return "<unknown time>";
  // Years above 9999 get a plus sign, the others at least four digits.
  const std::string year_text = year > 9999 ? fmt::format("+{}", year) : fmt::format("{:04}", year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year_text, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

int64_t now_micros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

struct Subscriber {
  std::mutex mutex;  // guards installation and the observer list
  bool installed = false;
  bool colour = false;
  int file_fd = -1;
  std::mutex file_mutex;  // the warning log's writer lock
  std::vector<std::function<void(const LogRecord&)>*> observers;
};

Subscriber& subscriber() {
  // Never deleted, so a thread that still logs while static objects are destroyed finds it intact.
  static Subscriber* instance = new Subscriber();  // lives until the process ends
  return *instance;
}

void write_file_line(Subscriber& sub, const std::string& line) {
  // Held for the whole line, because write_best_effort may need several writes and another
  // thread's line could land between them.
  std::lock_guard lock(sub.file_mutex);
  if (!write_best_effort(sub.file_fd, line)) {
    // Read straight after the failed write, before another call can change errno.
    const Error cause = Error::last_os();
    write_best_effort(STDERR_FILENO,
                      "failed to write to warnings.log: " + cause.to_string() + "\n");
  }
}

void default_panic_report(std::string_view location_text, std::string_view message) {
  // The initial text remains as the name if the lookup fails.
  char name[64] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::string report = fmt::format("thread '{}' panicked at {}", name, location_text);
  if (!message.empty()) report += fmt::format(":\n{}", message);
  report += '\n';
  write_best_effort(STDERR_FILENO, report);
}

std::atomic<bool> hook_installed{false};  // set once by init_observability

void report_panic(std::string_view message, const std::source_location& location) {
  const std::string location_text =
      fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
  // Before init_observability has run, a panic goes only to the default report and observers do
  // not see it. Afterwards it goes to both.
  if (hook_installed) {
    std::string report = "panicked at " + location_text;
    // In the log line escape_controls turns this line break into \n, so the event stays on one
    // line.
    if (!message.empty()) report += fmt::format(":\n{}", message);
    log_event(LogLevel::Error, kObservabilityTarget, "application panicked",
              {{"panic", LogValue::shown(report)}});
  }
  default_panic_report(location_text, message);
}

[[noreturn]] void terminate_handler() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the handler learns the exception's type. Without a current exception, as
      // when std::terminate is called directly, it goes straight to abort.
      std::rethrow_exception(current);
    } catch (const PanicUnwind&) {
      // Reported when it was raised.
    } catch (const std::exception& e) {
      // The location names this handler, since a standard exception does not carry the place it
      // was thrown from.
      report_panic(e.what(), std::source_location::current());
    } catch (...) {
      report_panic("unknown exception", std::source_location::current());
    }
  }
  std::abort();
}

Status rotate_if_large(const std::filesystem::path& log_path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(log_path, ec);
  // An unreadable size counts as nothing to rotate, which covers a first start without a log. A
  // file of exactly 5242880 bytes is still kept.
  if (ec || size <= kRotateAboveBytes) return {};
  const std::filesystem::path rotated = log_path.parent_path() / "warnings.1.log";
  // symlink_status looks at the link itself, so a link whose target is gone is also found and
  // removed.
  if (std::filesystem::exists(std::filesystem::symlink_status(rotated))) {
    if (::unlink(rotated.c_str()) != 0) {
      return fail(path_error(Error::last_os(), "remove previous rotated warning log", rotated));
    }
  }
  if (::rename(log_path.c_str(), rotated.c_str()) != 0) {
    return fail(move_error(Error::last_os(), "rotate warning log", log_path, rotated));
  }
  return {};
}

}  // namespace

LogValue LogValue::quoted(std::string_view text) {
  return LogValue(Kind::Quoted, text);
}

LogValue LogValue::shown(std::string_view text) {
  return LogValue(Kind::Shown, text);
}

LogValue LogValue::error(const Error& error) {
  return shown(error.outermost());
}

std::string LogValue::render() const {
  // kind_ tells which member of number_ may be read; the two text kinds use text_ instead.
  switch (kind_) {
    case Kind::Int:
      return std::to_string(number_.i);
    case Kind::UInt:
      return std::to_string(number_.u);
    case Kind::Double:
      return shortest_float_text(number_.d, kLogFloatStyle);
    case Kind::Float:
      return shortest_float_text(number_.f, kLogFloatStyle);
    case Kind::Bool:
      return number_.b ? "true" : "false";
    case Kind::Quoted:
      return debug_quoted(text_);
    case Kind::Shown:
      return text_;
  }
  return text_;
}

std::string format_log_line(int64_t unix_micros, LogLevel level, std::string_view target,
                            std::string_view message, const std::vector<LogField>& fields,
                            bool colour) {
  const auto paint = [colour](std::string_view style, std::string_view text) {
    return colour ? fmt::format("{}{}{}", style, text, kReset) : std::string(text);
  };
  std::string line = paint(kDim, format_time(unix_micros));
  line += ' ';
  line += paint(level_colour(level), level_text(level));
  line += ' ';
  line += paint(kDim, fmt::format("{}:", target));
  line += ' ';
  // Tracks whether a separator is due: with an empty message the first field follows the target's
  // space directly, as in "target: n=1".
  bool first = true;
  if (!message.empty()) {
    line += escape_controls(message);
    first = false;
  }
  for (const LogField& field : fields) {
    std::string_view name = field.name;
    // Fields named this way are left out of the text line, though observers still receive them.
    if (name.starts_with("log.")) continue;
    // The prefix is dropped for display, so r#type is shown as type.
    if (name.starts_with("r#")) name.remove_prefix(2);
    if (!first) line += ' ';
    first = false;
    line += paint(kItalic, name);
    line += paint(kDim, "=");
    line += escape_controls(field.value.render());
  }
  line += '\n';
  return line;
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  // Trace events are dropped for everyone, observers included.
  if (level == LogLevel::Trace) return;
  Subscriber& sub = subscriber();
  std::vector<std::function<void(const LogRecord&)>*> observers;
  bool installed;
  bool colour;
  {
    // Copies the settings so that formatting and writing happen without the lock and a slow output
    // does not hold up other threads.
    std::lock_guard lock(sub.mutex);
    observers = sub.observers;
    installed = sub.installed;
    colour = sub.colour;
  }
  if (!installed && observers.empty()) return;
  const std::vector<LogField> field_list(fields);
  if (installed) {
    // Taken once so that both outputs show the same time.
    const int64_t micros = now_micros();
    write_best_effort(STDERR_FILENO,
                      format_log_line(micros, level, target, message, field_list, colour));
    // Relies on the levels being ordered by severity. The file line is formatted again because it
    // never has colour.
    if (level >= LogLevel::Warn) {
      write_file_line(sub, format_log_line(micros, level, target, message, field_list, false));
    }
  }
  if (!observers.empty()) {
    LogRecord record{level, std::string(target), std::string(message), {}};
    for (const LogField& field : field_list) {
      record.fields.emplace_back(std::string(field.name), field.value.render());
    }
    // Goes through the live list under the lock, not the earlier copy, because a LogCapture may
    // have been destroyed meanwhile. The mutex is not recursive, so an observer must not log or
    // create or destroy a LogCapture.
    std::lock_guard lock(sub.mutex);
    for (auto* observer : sub.observers) (*observer)(record);
  }
}

bool colour_enabled(const char* no_color) {
  // Any non-empty valid value turns colour off, even "0"; a value that is not valid UTF-8 is
  // treated as unset.
  return no_color == nullptr || no_color[0] == '\0' || !is_valid_utf8(no_color);
}

Status create_log_directory(const std::filesystem::path& logs_dir) {
  if (Status created = create_dir_all(logs_dir); !created) {
    return fail(
        path_error(std::move(created.error()), "create application log directory", logs_dir));
  }
  return {};
}

Result<WarningLog> open_warning_log(const std::filesystem::path& logs_dir) {
  if (Status created = create_log_directory(logs_dir); !created) return fail(created.error());
  const std::filesystem::path log_path = logs_dir / "warnings.log";
  // Must come before opening: a descriptor opened earlier would follow the renamed file and keep
  // writing to the rotated log.
  if (Status rotated = rotate_if_large(log_path); !rotated) return fail(rotated.error());
  Result<int> fd = open_append(log_path);
  if (!fd) return fail(path_error(std::move(fd.error()), "open warning log", log_path));
  // The descriptor passes to the caller, who has to close it or keep it.
  return WarningLog{log_path, *fd};
}

Result<std::filesystem::path> init_observability(const std::filesystem::path& logs_dir) {
  Result<WarningLog> log = open_warning_log(logs_dir);
  if (!log) return fail(log.error());
  const int fd = log->fd;
  const std::filesystem::path log_path = log->path;
  Subscriber& sub = subscriber();
  {
    std::lock_guard lock(sub.mutex);
    // A second call fails and closes the descriptor it has just opened, leaving the first
    // installation as it was.
    if (sub.installed) {
      ::close(fd);
      return fail(Error("a global log subscriber has already been set")
                      .context("install global log subscriber"));
    }
    sub.installed = true;
    sub.colour = colour_enabled(std::getenv("NO_COLOR"));
    // Set under the same lock as installed, so a log_event that sees the flag also sees the
    // descriptor.
    sub.file_fd = fd;
  }
  // A closed or broken standard error must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // From here on panics are logged as well, which needs the subscriber installed above.
  hook_installed = true;
  std::set_terminate(terminate_handler);
  return log_path;
}

const std::string* LogRecord::field(std::string_view name) const {
  // With duplicate names the first one wins. The pointer refers into this record and is valid only
  // while the record lives unchanged.
  for (const auto& [key, value] : fields) {
    if (key == name) return &value;
  }
  return nullptr;
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
  std::function<void(const LogRecord&)> observer;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // The observer captures a raw pointer because a shared one stored inside State would keep State
  // alive forever.
  State* state = state_.get();
  state_->observer = [state](const LogRecord& record) {
    std::lock_guard lock(state->mutex);
    state->records.push_back(record);
  };
  Subscriber& sub = subscriber();
  std::lock_guard lock(sub.mutex);
  // Registered last, once the observer can be called. Its address stays fixed because State lives
  // on the heap.
  sub.observers.push_back(&state_->observer);
}

LogCapture::~LogCapture() {
  Subscriber& sub = subscriber();
  // log_event calls observers under this lock, so once it is obtained no call is running and none
  // can start after the erase.
  std::lock_guard lock(sub.mutex);
  std::erase(sub.observers, &state_->observer);
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<LogRecord> LogCapture::stages(std::string_view stage) const {
  // Values are stored as rendered, so the name is quoted the same way; a stage logged with
  // LogValue::quoted matches.
  const std::string wanted = debug_quoted(stage);
  std::vector<LogRecord> matching;
  // The loop runs over a copy, so moving records out leaves the capture itself unchanged.
  for (LogRecord& record : records()) {
    const std::string* value = record.field("stage");
    if (value != nullptr && *value == wanted) matching.push_back(std::move(record));
  }
  return matching;
}

void panic(std::string_view message, std::source_location location) {
  // Reported before the throw because PanicUnwind is thrown without the message or location.
  report_panic(message, location);
  throw PanicUnwind{};
}

bool run_thread_body(const std::function<void()>& body, std::source_location location) {
  // An exception leaving a thread's function would end the process, so everything is caught here
  // and turned into false. Other exceptions are reported with the location passed in, not where
  // they were thrown.
  try {
    body();
    return true;
  } catch (const PanicUnwind&) {
  } catch (const std::exception& e) {
    report_panic(e.what(), location);
  } catch (...) {
    report_panic("unknown exception", location);
  }
  return false;
}

}  // namespace morrowtide
