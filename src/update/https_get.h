#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json_reader.h"

namespace morrowtide {

struct HttpsGetOptions {
  std::string_view user_agent;
  std::chrono::milliseconds timeout;  // over resolution, connection, handshake, head and body
  uint64_t body_limit;                // a body of this length or more fails when read past
  std::filesystem::path ca_file;      // empty: the system trust store
  bool bypass_proxy = false;
  long max_redirects = 10;
};

// One HTTPS GET whose body is read as a stream. Only https is spoken, redirects included;
// certificate and host name are always verified.
class HttpsGet final : public JsonSource {
 public:
  explicit HttpsGet(HttpsGetOptions options);
  ~HttpsGet() override;
  HttpsGet(const HttpsGet&) = delete;
  HttpsGet& operator=(const HttpsGet&) = delete;

  // Sends the request and waits for the head of the final response. Fails with the
  // transfer's error ("timeout: global", "too many redirects", "redirect to a non-https
  // address was refused", the client's description) or with "http status: {}" for a status
  // from 400 to 599.
  Status send(const std::string& url);

  // The next piece of the body; empty at its end. Reading past the body limit fails with
  // "the response body is larger than request limit: {}".
  Result<std::string_view> next() override;

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  size_t take_header(std::string_view line);
  void note_callback_failure(const char* what) noexcept;
  template <class Ready>
  void drive_until(Ready ready);
  void perform();
  Error transfer_error() const;

  HttpsGetOptions options_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  char callback_error_[CURL_ERROR_SIZE] = {};  // the failure a callback ended the transfer with
  bool head_complete_ = false;
  bool location_seen_ = false;
  bool redirected_ = false;  // a redirect was followed
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string multi_error_;
  std::string pending_;  // received body bytes not yet handed out
  std::string piece_;    // the piece last handed out
  uint64_t delivered_ = 0;
};

}  // namespace morrowtide
