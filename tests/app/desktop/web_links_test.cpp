#include "app/desktop/web_links.h"

#include <gtest/gtest.h>

namespace morrowtide {
namespace {

TEST(WebLinks, OnlyHttpsAddressesWithAHostAreOpened) {
  struct Case {
    const char* address;
    bool openable;
  };
  // The scheme matches in either case but must come first, so a leading space fails. An empty
  // host, a space, a newline or the DEL byte rejects the whole address.
  const Case cases[] = {
      {"https://example.test/download/2.0.0", true},
      {"HTTPS://Example.Test", true},
      {"https://example.test?from=app#top", true},
      {"http://example.test/download", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {" https://example.test", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https://example.test/a b", false},
      {"https://example.test/\nrm", false},
      {"https://example.test/\x7F", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_openable_web_address(c.address), c.openable) << c.address;
  }
}

TEST(WebLinks, TheMakersHomePageIsItsHostOverHttps) {
  ASSERT_FALSE(maker_host().empty());
  EXPECT_EQ(maker_host().find('/'), std::string_view::npos);
  EXPECT_EQ(maker_home_url(), "https://" + std::string(maker_host()));
  EXPECT_TRUE(is_openable_web_address(maker_home_url()));
}

}  // namespace
}  // namespace morrowtide
