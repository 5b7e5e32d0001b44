#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support.h"

namespace morrowtide::testing {

// An HTTPS server on 127.0.0.1 for one test, with a certificate from a throwaway certificate
// authority whose file a client may trust. It serves one request per connection, in turn.
class HttpsTestServer {
 public:
  struct Reply {
    std::string bytes;   // the raw response: status line, headers, body
    bool stall = false;  // afterwards keep the connection open and silent until the server stops
  };
  // Answers the request head (request line and headers, without the blank line).
  using Handler = std::function<Reply(const std::string& request_head)>;

  struct Options {
    // The address that the certificate names; another one than the server's makes clients
    // refuse the host.
    std::string certificate_ip = "127.0.0.1";
    // Accept connections but never answer, not even the TLS handshake.
    bool silent = false;
  };

  explicit HttpsTestServer(Handler handler) : HttpsTestServer(std::move(handler), Options{}) {}
  HttpsTestServer(Handler handler, Options options);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}{path}"
  std::string url(std::string_view path) const;
  // The certificate authority's PEM file.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;

  // A complete response with Content-Length and "Connection: close".
  static std::string response(int status, std::string_view body,
                              std::string_view extra_headers = "");

 private:
  void serve();
  void serve_connection(int fd);

  Handler handler_;
  Options options_;
  TempDir dir_;
  std::filesystem::path ca_file_;
  void* tls_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::vector<int> held_fds_;
  std::thread thread_;
};

}  // namespace morrowtide::testing
