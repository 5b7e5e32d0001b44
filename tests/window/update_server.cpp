// A loopback HTTPS server for the window tests that answers every request with the version
// document in a file, read again for each request, so that a test can change the answer
// between checks. While the file is missing, a request gets no answer until the server ends
// (the check stays busy). It prints the document's address and the certificate authority
// file to trust, one per line ("url ...", "ca ..."), and serves until its standard input
// closes.
//
//   update_server DOCUMENT_FILE

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "update/https_test_server.h"

int main(int argc, char** argv) {
  using morrowtide::testing::HttpsTestServer;
  if (argc != 2) {
    std::fprintf(stderr, "usage: update_server DOCUMENT_FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  HttpsTestServer server([&](const std::string&) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return HttpsTestServer::Reply{"", true};
    std::stringstream document;
    document << file.rdbuf();
    return HttpsTestServer::Reply{HttpsTestServer::response(200, document.str())};
  });
  std::printf("url %s\nca %s\n", server.url("/download/morrowtide/version").c_str(),
              server.ca_file().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
