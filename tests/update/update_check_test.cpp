/*
 * Runs check_for_update against an HTTPS server inside the test process and compares the outcome
 * with an expected line of text. A test gives the server a handler, aims the check at
 * server.url(...) with the options from trusting, and lets describe turn the nested result into
 * one string. The server also records the requests it received, which shows whether a refused
 * check had already sent something. The expected outcomes rest on a running version of 1.0.0: a
 * served 1.0.0 is up to date, 1.0.1 is an update.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>

#include "update/https_test_server.h"

namespace morrowtide {
namespace {

using testing::HttpsTestServer;
using namespace std::chrono_literals;

constexpr std::string_view kPath = "/download/morrowtide/version";
// 10 MiB, the limit in force when the options leave body_limit alone. trusting does not set it, so
// the body limit test meets this default first.
constexpr uint64_t kLimit = 10'485'760;

std::string document(std::string_view version) {
  return R"({"product": "morrowtide", "version": ")" + std::string(version) +
         R"(", "download_url": "https://example.invalid/get"})";
}

// Lets a check reach the given test server by trusting that server's own certificate authority and
// going past any proxy. Five seconds suits requests that should be answered; the timeout test
// shortens it.
UpdateRequestOptions trusting(const HttpsTestServer& server) {
  UpdateRequestOptions options;
  options.timeout = 5s;
  options.ca_file = server.ca_file();
  options.bypass_proxy = true;
  return options;
}

// Three outcomes are told apart: an error, a success holding an empty optional (nothing newer),
// and a success holding an update, shown by its label.
std::string describe(const Result<std::optional<UpdateInfo>>& result) {
  if (!result) return "failed: " + result.error().to_string();
  return *result ? (*result)->label : "up to date";
}

// Takes the text between the first two spaces of the request line: "GET /hop/3 HTTP/1.1" gives
// "/hop/3".
std::string path_of(const std::string& request_head) {
  const size_t start = request_head.find(' ') + 1;
  return request_head.substr(start, request_head.find(' ', start) - start);
}

// Serves "/status/{code}" with that status, "/hop/{n}" as n redirects before the document,
// and "/insecure" as a redirect to plain http; everything else gets the document of 1.0.1.
HttpsTestServer::Reply route(const HttpsTestServer& server, const std::string& head) {
  const std::string path = path_of(head);
  if (path.starts_with("/status/")) {
    const int status = std::stoi(path.substr(8));
    // A body goes out with status 200 alone. A 204 is not an error status to the check, so its
    // empty body gets as far as the JSON reader and fails there.
    return {HttpsTestServer::response(status, status == 200 ? document("1.0.0") : "")};
  }
  if (path.starts_with("/hop/")) {
    const int left = std::stoi(path.substr(5));
    // Counts down to the document: /hop/3 leads to /hop/2, then /hop/1, then kPath, which makes n
    // redirects for /hop/n. Odd steps answer 302 and even ones 301, so a chain of two or more
    // covers both codes.
    const std::string next = left == 1 ? std::string(kPath) : "/hop/" + std::to_string(left - 1);
    return {HttpsTestServer::response(left % 2 ? 302 : 301, "",
                                      "Location: " + server.url(next) + "\r\n")};
  }
  if (path == "/insecure") {
    const std::string location = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    return {HttpsTestServer::response(302, "", "Location: " + location + "\r\n")};
  }
  return {HttpsTestServer::response(200, document("1.0.1"))};
}

TEST(UpdateCheck, SendsOneGetWithTheUpdaterUserAgentAndNothingOfItsOwn) {
  HttpsTestServer server([](const std::string&) {
    return HttpsTestServer::Reply{HttpsTestServer::response(200, document("v1.2.0"))};
  });
  EXPECT_EQ(describe(check_for_update(server.url(kPath), APP_VERSION, trusting(server))),
            "Morrowtide v1.2.0");
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /download/morrowtide/version HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Morrowtide-Updater\r\n"), std::string::npos);
  // The first and last occurrence being the same means the header appears once, with no second one
  // added by the HTTP client.
  EXPECT_EQ(requests[0].find("User-Agent:"), requests[0].rfind("User-Agent:"));
}

TEST(UpdateCheck, FollowsRedirectsAndFailsOnErrorStatuses) {
  // The handler needs the server's address and port to build redirects, but it is passed in before
  // the server exists. Capturing the pointer by reference lets it be filled in afterwards, ahead
  // of the first request.
  HttpsTestServer* self = nullptr;
  HttpsTestServer server([&self](const std::string& head) { return route(*self, head); });
  self = &server;
  struct Case {
    std::string path;
    std::string outcome;
  };
  // Ten redirects are followed and the eleventh is refused, so /hop/10 and /hop/11 mark both sides
  // of the limit.
  const Case cases[] = {
      {"/status/200", "up to date"},
      {"/status/404", "failed: request version check API: http status: 404"},
      {"/status/400", "failed: request version check API: http status: 400"},
      {"/status/503", "failed: request version check API: http status: 503"},
      {"/status/599", "failed: request version check API: http status: 599"},
      {"/status/204",
       "failed: parse version JSON response: json: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"/hop/1", "Morrowtide v1.0.1"},
      {"/hop/10", "Morrowtide v1.0.1"},
      {"/hop/11", "failed: request version check API: too many redirects"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(check_for_update(server.url(c.path), APP_VERSION, trusting(server))),
              c.outcome)
        << c.path;
  }
}

TEST(UpdateCheck, SpeaksOnlyHttps) {
  HttpsTestServer* self = nullptr;
  HttpsTestServer server([&self](const std::string& head) { return route(*self, head); });
  self = &server;
  EXPECT_EQ(describe(check_for_update(server.url("/insecure"), APP_VERSION, trusting(server))),
            "failed: request version check API: redirect to a non-https address was refused");
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  const std::string outcome = describe(check_for_update(plain, APP_VERSION, trusting(server)));
  // Only our own prefix and the quoted scheme are compared here, not the whole message.
  EXPECT_TRUE(outcome.starts_with("failed: request version check API: ")) << outcome;
  EXPECT_NE(outcome.find("\"http\""), std::string::npos) << outcome;
  // Only the first request reached the server; the plain-http redirect was never followed.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UpdateCheck, VerifiesTheCertificateAndTheHost) {
  // Version 9.0.0 would show up as an update if either connection were accepted.
  HttpsTestServer::Handler answer = [](const std::string&) {
    return HttpsTestServer::Reply{HttpsTestServer::response(200, document("9.0.0"))};
  };
  HttpsTestServer trusted_elsewhere(answer);
  UpdateRequestOptions system_store = trusting(trusted_elsewhere);
  // Without this file the check is not told about the test server's authority, so the certificate
  // has to be rejected.
  system_store.ca_file.clear();
  HttpsTestServer other_host(answer, {.certificate_ip = "127.0.0.9"});
  struct Case {
    const HttpsTestServer* server;
    UpdateRequestOptions options;
    const char* complaint;
  };
  const Case cases[] = {
      {&trusted_elsewhere, system_store, "certificate"},
      {&other_host, trusting(other_host), "host name"},
  };
  for (const Case& c : cases) {
    const std::string outcome =
        describe(check_for_update(c.server->url(kPath), APP_VERSION, c.options));
    EXPECT_TRUE(outcome.starts_with("failed: request version check API: ")) << outcome;
    EXPECT_NE(outcome.find(c.complaint), std::string::npos) << outcome;
    // The refusal comes during the TLS handshake, before a request is sent.
    EXPECT_TRUE(c.server->requests().empty());
  }
}

TEST(UpdateCheck, StopsReadingAtTheBodyLimit) {
  std::string body;
  // The body is captured by reference, so changing it below changes the next answer of the same
  // server.
  HttpsTestServer server([&body](const std::string&) {
    return HttpsTestServer::Reply{HttpsTestServer::response(200, body)};
  });
  const std::string padded_to = document("2.0.0");
  // Trailing spaces are valid after a JSON document, so the padding changes the size and nothing
  // else. The total here is 10,485,759 bytes, one below the limit.
  body = padded_to + std::string(kLimit - 1 - padded_to.size(), ' ');
  EXPECT_EQ(describe(check_for_update(server.url(kPath), APP_VERSION, trusting(server))),
            "Morrowtide v2.0.0");
  // Now the body is exactly as long as the limit, and that is already refused, although the
  // document itself ended long before.
  body += ' ';
  EXPECT_EQ(describe(check_for_update(server.url(kPath), APP_VERSION, trusting(server))),
            "failed: parse version JSON response: json: the response body is larger than request "
            "limit: 10485760");

  UpdateRequestOptions small = trusting(server);
  // The limit now falls inside the 300-character string, so the error carries the position
  // reached, column 100. Above, where it fell in the padding after a complete document, there was
  // no position.
  small.body_limit = 100;
  body = R"({"product": ")" + std::string(300, 'x') + "\"}";
  EXPECT_EQ(describe(check_for_update(server.url(kPath), APP_VERSION, small)),
            "failed: parse version JSON response: json: the response body is larger than request "
            "limit: 100 at line 1 column 100");
}

TEST(UpdateCheck, GivesUpWhenTheWholeRequestTakesTooLong) {
  HttpsTestServer silent([](const std::string&) { return HttpsTestServer::Reply{}; },
                         {.silent = true});
  // Announces 500 bytes, sends one and then holds the connection open. The timeout therefore
  // strikes while the body is being read, and the error comes from the JSON step, at column 1.
  HttpsTestServer stalling([](const std::string&) {
    return HttpsTestServer::Reply{
        "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{", true};
  });
  struct Case {
    const HttpsTestServer* server;
    std::string outcome;
  };
  const Case cases[] = {
      {&silent, "failed: request version check API: timeout: global"},
      {&stalling, "failed: parse version JSON response: json: timeout: global at line 1 column 1"},
  };
  for (const Case& c : cases) {
    UpdateRequestOptions options = trusting(*c.server);
    // One time limit covers both waiting for the answer and reading its body.
    options.timeout = 300ms;
    EXPECT_EQ(describe(check_for_update(c.server->url(kPath), APP_VERSION, options)), c.outcome);
  }
}

TEST(UpdateCheck, AsksTheBuildsUpdateServer) {
  EXPECT_TRUE(VERSION_URL.starts_with("https://"));
  EXPECT_TRUE(VERSION_URL.ends_with("/download/morrowtide/version"));
  // A new version number breaks this line first, and the outcomes expected above have to be
  // revised with it.
  EXPECT_EQ(APP_VERSION, "1.0.0");
}

}  // namespace
}  // namespace morrowtide
