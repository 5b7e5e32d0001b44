/*
 * Runs one GET on a libcurl easy handle driven through a multi handle, so that the caller can stop
 * at the end of the head and then pull the body piece by piece. send() has to succeed before
 * next() is used; both go through drive_until(), which calls perform() until their condition holds
 * or the transfer is done. Inside perform(), curl calls on_header and on_body on the same thread,
 * and these update head_complete_ and pending_ without locks. The outcome stays in result_, from
 * which transfer_error() makes the message.
 */
#include "update/https_get.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "platform/c_callback.h"

namespace morrowtide {
namespace {

// Global set-up is done once per process, even when clients are first created on several threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only `text` is folded, and only its ASCII letters, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Either handle may come back null; send() reports that, as a constructor has no Status to return.
HttpsGet::HttpsGet(HttpsGetOptions options) : options_(std::move(options)) {
  init_curl_once();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpsGet::~HttpsGet() {
  // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

Status HttpsGet::send(const std::string& url) {
  if (easy_ == nullptr || multi_ == nullptr) return fail("failed to create the HTTP client");
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (options_.bypass_proxy) curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
  // Without this, the reply of a proxy to CONNECT would also reach take_header, and its blank line
  // would pass for the end of the final head.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The clock runs for the whole transfer, so time the reader spends between calls to next()
  // counts as well.
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // Keeps curl from using signals for timeouts, which does not go well with threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  const std::string user_agent(options_.user_agent);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, user_agent.c_str());  // curl copies option strings
  // curl keeps this address and `this` below for the life of the handle, which is why both are
  // members' storage and the class cannot be copied.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpsGet::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpsGet::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  if (const CURLMcode added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK) {
    return fail(curl_multi_strerror(added));
  }

  drive_until([this] { return head_complete_; });
  // A failure after the head is complete is left to next(), which first hands out the bytes that
  // did arrive.
  if (!head_complete_ && result_ != CURLE_OK) return fail(transfer_error());
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) return fail(fmt::format("http status: {}", status));
  return {};
}

Result<std::string_view> HttpsGet::next() {
  // Checked before looking for the end: with a limit of 100, a body of exactly 100 bytes is handed
  // out in full, but the call after it fails.
  if (delivered_ >= options_.body_limit) {
    return fail(
        fmt::format("the response body is larger than request limit: {}", options_.body_limit));
  }
  drive_until([this] { return !pending_.empty(); });
  // Still empty means the transfer is over, either with an error or at the end of the body.
  if (pending_.empty()) {
    if (result_ != CURLE_OK) return fail(transfer_error());
    return std::string_view();
  }
  // The returned view points into piece_, so it holds only until the next call. Swapping lets both
  // strings reuse their memory.
  piece_.swap(pending_);
  pending_.clear();
  // With a limit of 100, 90 delivered and 25 pending, 10 bytes are handed out and the following
  // call fails. The subtraction cannot wrap, since delivered_ is below the limit here.
  if (piece_.size() > options_.body_limit - delivered_)
    piece_.resize(options_.body_limit - delivered_);
  delivered_ += piece_.size();
  return std::string_view(piece_);
}

template <class Ready>
void HttpsGet::drive_until(Ready ready) {
  // May end with ready() still false once the transfer is done, so callers test their condition
  // again. The second test skips a wait of up to 100 ms when perform() has just met it.
  while (!ready() && !done_) {
    perform();
    if (!ready() && !done_) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
  }
}

void HttpsGet::perform() {
  int running = 0;
  if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
    done_ = true;
    // The multi handle failed, so there is no transfer result; any code but CURLE_OK marks the
    // failure, and multi_error_ supplies its text.
    result_ = CURLE_FAILED_INIT;
    multi_error_ = curl_multi_strerror(code);
    return;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      done_ = true;
      result_ = message->data.result;
      if (result_ == CURLE_OK) head_complete_ = true;
    }
  }
}

Error HttpsGet::transfer_error() const {
  switch (result_) {
    case CURLE_OPERATION_TIMEDOUT:
      return Error("timeout: global");
    case CURLE_TOO_MANY_REDIRECTS:
      return Error("too many redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only https is enabled; the address asked for is always https, so the refused one is
      // where a redirect pointed.
      if (redirected_) return Error("redirect to a non-https address was refused");
      break;
    default:
      break;
  }
  // Comes first because curl itself reports a failed callback only as a general write error.
  if (callback_error_[0] != '\0') return Error(callback_error_);
  if (!multi_error_.empty()) return Error(multi_error_);
  if (error_buffer_[0] != '\0') return Error(error_buffer_);
  return Error(curl_easy_strerror(result_));
}

// Marks the head of the final response as complete: the blank line after a head that is
// neither interim (1xx) nor a redirect that the client follows.
size_t HttpsGet::on_header(char* data, size_t, size_t count, void* self_ptr) {
  auto* self = static_cast<HttpsGet*>(self_ptr);
  // Keeps exceptions out of curl's C code. Returning 0 instead of `count` makes curl end the
  // transfer; `count` is the length in bytes, as curl's size argument is always 1.
  return guard_c_callback([&] { return self->take_header(std::string_view(data, count)); },
                          [&](const char* what) { self->note_callback_failure(what); }, size_t{0});
}

size_t HttpsGet::take_header(std::string_view line) {
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status >= 100 && status < 200;
    // A 302 with a Location header is followed, so its blank line does not complete the head; a
    // 302 without one, or a 304, is final.
    const bool followed = status >= 300 && status < 400 && status != 304 && location_seen_;
    if (!interim && !followed) head_complete_ = true;
    if (followed) redirected_ = true;
    // Each response has its own head, so a Location seen in one must not count for the next.
    location_seen_ = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    location_seen_ = true;
  }
  return line.size();
}

// Keeps the body for the reader; once more than the limit has arrived the transfer is ended,
// since the reader will fail at the limit anyway.
size_t HttpsGet::on_body(char* data, size_t, size_t count, void* self_ptr) {
  auto* self = static_cast<HttpsGet*>(self_ptr);
  return guard_c_callback(
      [&] {
        self->pending_.append(data, count);
        if (self->delivered_ + self->pending_.size() > self->options_.body_limit) return size_t{0};
        return count;
      },
      [&](const char* what) { self->note_callback_failure(what); }, size_t{0});
}

// Ends the transfer with the failure of a callback; kept without allocating.
void HttpsGet::note_callback_failure(const char* what) noexcept {
  std::snprintf(callback_error_, sizeof callback_error_, "%s", what);
}

}  // namespace morrowtide
