/*
 * Runs a small HTTPS server on a background thread so that tests can exercise a client over a real
 * TLS connection. Keys and certificates are made in memory once per process and shared by the
 * servers, while each server writes the CA certificate to its own directory. The constructor
 * finishes all setup before starting the thread, which then accepts, reads, records and answers
 * one connection at a time. The destructor wakes that thread and joins it before closing
 * descriptors.
 */
#include "update/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace morrowtide::testing {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Appends one extension given in OpenSSL's text syntax. ASSERT_NE returns from this helper only,
// so after a failure the caller carries on without the extension.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets values be derived from the certificates: "hash" reads the subject's public
  // key, so that key must already be set, and "keyid:always" copies the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (itself when `issuer` is null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                      const std::string& ip) {
  // Gives each certificate of the issuer its own serial: the CA takes 1, the first server
  // certificate 2. The CA is made during static initialisation and the others under the
  // Credentials mutex, so the counter has no lock.
  static long serial = 1;
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // When self-signed, the signer is this very certificate, so its subject name must be filled in
  // before it is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_subject_alt_name, ("IP:" + ip).c_str());
  }
  // Signing comes last because the signature covers every field set above.
  EXPECT_GT(X509_sign(cert.get(), issuer_key, EVP_sha256()), 0);
  return cert;
}

// One certificate authority per test run, and one server certificate per address.
struct Credentials {
  Key ca_key;
  Cert ca;
  std::map<std::string, std::pair<Key, Cert>> servers;
  std::mutex mutex;

  static Credentials& get() {
    // Built once, on first use, and never freed, so the pointers that server() hands out last as
    // long as the process.
    static Credentials* credentials = [] {
      auto* c = new Credentials;
      c->ca_key.reset(EVP_EC_gen("P-256"));
      c->ca = make_certificate(c->ca_key.get(), "Morrowtide test CA", nullptr, c->ca_key.get(), "");
      return c;
    }();
    return *credentials;
  }

  // Returns borrowed pointers; the map keeps ownership and never drops an entry. A second request
  // for the same address gets the same key and certificate.
  std::pair<EVP_PKEY*, X509*> server(const std::string& ip) {
    std::lock_guard lock(mutex);
    auto& entry = servers[ip];
    if (!entry.first) {
      entry.first.reset(EVP_EC_gen("P-256"));
      entry.second =
          make_certificate(entry.first.get(), "update server", ca.get(), ca_key.get(), ip);
    }
    return {entry.first.get(), entry.second.get()};
  }
};

// Bounds each blocking read or write, not the whole connection, so a client that goes quiet cannot
// hold the only serving thread, or the destructor's join, forever.
void set_timeouts(int fd) {
  const timeval five_seconds{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five_seconds, sizeof five_seconds);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &five_seconds, sizeof five_seconds);
}

}  // namespace

HttpsTestServer::HttpsTestServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
  // A client that hangs up while a large body is sent must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  Credentials& credentials = Credentials::get();
  ca_file_ = dir_ / "ca.pem";
  FILE* pem = std::fopen(ca_file_.c_str(), "w");
  PEM_write_X509(pem, credentials.ca.get());
  std::fclose(pem);

  const auto [key, cert] = credentials.server(options_.certificate_ip);
  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key, so freeing it later leaves
  // the shared ones alone.
  SSL_CTX_use_certificate(tls, cert);
  SSL_CTX_use_PrivateKey(tls, key);
  tls_ = tls;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listen_fd_, 16), 0);
  // Binding to port 0 let the kernel pick a free port, which has to be read back for url().
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  EXPECT_EQ(::pipe2(wake_pipe_, O_CLOEXEC), 0);
  // Started last, because serve() uses the sockets, pipe and TLS context set up above.
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread may be waiting in either of two places: the notification ends a stalled reply, the
  // pipe byte ends poll().
  stopping_changed_.notify_all();
  (void)!::write(wake_pipe_[1], "x", 1);
  // held_fds_ has no lock, so it may be read only once the thread has ended.
  thread_.join();
  for (const int fd : held_fds_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Each extra header must bring its own CRLF, as the blank line follows directly. A 200 with body
// "hi" gets Content-Length 2.
std::string HttpsTestServer::response(int status, std::string_view body,
                                      std::string_view extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Test\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

void HttpsTestServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so stopping wins over a waiting client.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (options_.silent) {
      // Kept open so that the client sees a connected socket and no handshake.
      held_fds_.push_back(fd);
      continue;
    }
    set_timeouts(fd);
    serve_connection(fd);
    ::close(fd);
  }
}

void HttpsTestServer::serve_connection(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    // The error queue belongs to the thread, which goes on to serve other connections.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  // Searches everything read so far, so a blank line split across two reads is still found.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
    // Drops the blank line and any body bytes that came with it.
    head.resize(end);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply is sent, so a client holding its answer finds its request in
      // requests().
      requests_.push_back(head);
    }
    const Reply reply = handler_(head);
    size_t sent = 0;
    while (sent < reply.bytes.size()) {
      // SSL_write takes an int length, so chunks are capped at 1 MiB; a 2.5 MiB reply needs three.
      const int n =
          SSL_write(ssl, reply.bytes.data() + sent,
                    static_cast<int>(std::min<size_t>(reply.bytes.size() - sent, 1 << 20)));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (reply.stall) {
      std::unique_lock lock(mutex_);
      // Releases the mutex while waiting and gives up after 10 seconds; no other connection is
      // served meanwhile.
      stopping_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return stopping_; });
    }
  }
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace morrowtide::testing
