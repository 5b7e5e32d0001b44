/*
 * Checks semantic version parsing, the exact error texts and the ordering. The tests that need
 * valid versions go through one helper that reports a parse failure, while the refusal test calls
 * the parser directly to inspect its error.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace morrowtide {
namespace {

// On failure this records the error and returns a default SemVer, so the calling test runs on and
// can report further mismatches.
SemVer parsed(std::string_view text) {
  Result<SemVer> version = SemVer::parse(text);
  EXPECT_TRUE(version.has_value()) << text << ": " << version.error().to_string();
  return version.value_or(SemVer{});
}

TEST(SemVer, ParsesStrictVersionsAndWritesThemCanonically) {
  // Includes edge cases: a leading zero is allowed in build metadata ("05"), hyphens may appear
  // inside identifiers, and the last major number is 2^64 - 1, the largest that fits.
  const char* valid[] = {"0.0.0",
                         "1.0.0",
                         "10.20.30",
                         "1.0.1-beta.2",
                         "1.0.0-0.3.7",
                         "1.0.0-x-y.z--",
                         "1.0.0+05.build-1",
                         "1.0.0-rc.1+sha.5114f85",
                         "18446744073709551615.0.0"};
  for (const char* text : valid) EXPECT_EQ(parsed(text).text(), text);
  const SemVer v = parsed("2.10.3-rc.1+b7");
  EXPECT_EQ(v.major, 2u);
  EXPECT_EQ(v.minor, 10u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, "rc.1");
  EXPECT_EQ(v.build_metadata, "b7");
}

TEST(SemVer, RefusesAnythingElse) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text breaks one rule, and the message names the part where parsing stopped. The last
  // number is 2^64, one past the largest accepted.
  const Case cases[] = {
      {"", "unexpected end of input while parsing major version number"},
      {"V1.0.1", "unexpected character 'V' while parsing major version number"},
      {" 1.0.1", "unexpected character ' ' while parsing major version number"},
      {"1.0.1 ", "unexpected character ' ' after patch version number"},
      {"1.0", "unexpected end of input after minor version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-", "empty identifier segment in pre-release"},
      {"1.0.0-a..b", "empty identifier segment in pre-release"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+a_b", "unexpected character '_' in build metadata"},
      {"1.0.0-rc!", "unexpected character '!' in pre-release"},
      {"18446744073709551616.0.0", "value of major version number exceeds the 64-bit range"},
  };
  for (const Case& c : cases) {
    const Result<SemVer> version = SemVer::parse(c.text);
    // Ends the test before error() is asked of a version that parsed.
    ASSERT_FALSE(version.has_value()) << c.text;
    EXPECT_EQ(version.error().to_string(), c.error) << c.text;
  }
}

// Unlike SemVer precedence, which ignores build metadata, this order uses it to break ties.
// Numeric identifiers compare by value, so 5 is below 10, and at equal value more leading zeros
// rank higher: 5, 05, 0005, then 6.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each version is below the next.
  const std::vector<const char*> ascending = {
      "0.9.9",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0-rc.1+build", "1.0.0",
      "1.0.0+1",      "1.0.0+1.0",     "1.0.0+5",       "1.0.0+05",         "1.0.0+0005",
      "1.0.0+6",      "1.0.0+10",      "1.0.0+a",       "1.0.0+b.1",        "1.0.1-beta.2",
      "1.0.1",        "1.1.0",         "2.0.0",         "10.0.0",
  };
  // Compares all 24 x 24 pairs, which covers both directions and equality with itself, not just
  // neighbours.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const auto order = parsed(ascending[i]) <=> parsed(ascending[j]);
      EXPECT_EQ(order, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

}  // namespace
}  // namespace morrowtide
