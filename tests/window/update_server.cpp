// A loopback HTTPS server for the window tests that answers every request with one version
// document. It prints the document's address and the certificate authority file to trust,
// one per line ("url ...", "ca ..."), and serves until its standard input closes.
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
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream document;
  document << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string body = document.str();
  HttpsTestServer server([&](const std::string&) {
    return HttpsTestServer::Reply{HttpsTestServer::response(200, body)};
  });
  std::printf("url %s\nca %s\n", server.url("/download/morrowtide/version").c_str(),
              server.ca_file().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
