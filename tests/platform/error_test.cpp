/*
 * Checks how an Error collects its story: context() puts each new message in front of the earlier
 * ones, to_string() joins them with colons down to the root cause, and debug() adds the causes
 * again as a numbered list. with_context() is run on both outcomes of a Result. The expected OS
 * texts use the English Linux wording and numbers.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace morrowtide {
namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return fail("value must be positive");
  return value;
}

TEST(ErrorChain, ContextsStackOutermostFirst) {
  Error error("No such file or directory (os error 2)");
  error.context("open CSV data.csv").context("infer CSV schema");
  EXPECT_EQ(error.outermost(), "infer CSV schema");
  EXPECT_EQ(error.to_string(),
            "infer CSV schema: open CSV data.csv: No such file or directory (os error 2)");
  EXPECT_EQ(Error("single").to_string(), "single");
}

TEST(ErrorChain, OsErrorsEndWithTheirNumber) {
  // An errno value and a std::error_code both have to end in their number, here 2 and 13.
  EXPECT_EQ(Error::os(ENOENT).to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::os(std::make_error_code(std::errc::permission_denied)).to_string(),
            "Permission denied (os error 13)");
}

TEST(ErrorChain, WithContextOnlyTouchesFailures) {
  Result<int> ok = with_context(parse_positive(3), "read settings JSON");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 3);
  Result<int> failed = with_context(parse_positive(-1), "read settings JSON");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "read settings JSON: value must be positive");
}

TEST(ErrorChain, DebugFormCarriesTheWholeChain) {
  Error error("Permission denied (os error 13)");
  error.context("create temporary JSON").context("write settings");
  const std::string debug = error.debug();
  EXPECT_EQ(debug,
            "write settings: create temporary JSON: Permission denied (os error 13)\n\n"
            "Caused by:\n"
            "    0: create temporary JSON\n"
            "    1: Permission denied (os error 13)");
  // With no context added there is nothing beneath the message, so the "Caused by" part is left
  // out.
  EXPECT_EQ(Error("platform does not provide application directories").debug(),
            "platform does not provide application directories");
}

}  // namespace
}  // namespace morrowtide
