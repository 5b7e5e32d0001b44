/*
 * Parses version texts strictly and puts versions in a total order. parse() works on a view that
 * shrinks from the front: take_number and take_dot remove what they accept, and whatever is left
 * after the optional tails is an error. Both identifier lists are stored as plain text and split
 * again by compare_lists for each comparison, with a separate rule for pre-release and build
 * identifiers.
 */
#include "update/semver.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace morrowtide {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Also true for an empty text; check_identifiers refuses empty identifiers before it asks.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

// Gives at least one part, and keeps empty ones: "a..b" yields "a", "" and "b", and an empty text
// yields one empty part. That is how check_identifiers notices a missing identifier. The parts
// point into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // Without a further dot the count is huge, and substr cuts it to the end of the text.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Reads one numeric component from the front of `rest`.
Result<uint64_t> take_number(std::string_view& rest, const char* name) {
  size_t length = 0;
  while (length < rest.size() && is_digit(rest[length])) ++length;
  if (length == 0) {
    if (rest.empty()) return fail(fmt::format("unexpected end of input while parsing {}", name));
    return fail(fmt::format("unexpected character {:?} while parsing {}", rest.front(), name));
  }
  // "0" is a valid number, "01" is not.
  if (length > 1 && rest.front() == '0') {
    return fail(fmt::format("invalid leading zero in {}", name));
  }
  uint64_t value = 0;
  for (const char c : rest.substr(0, length)) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the value never wraps. With 1844674407370955161 so far, a
    // digit 5 still fits and gives UINT64_MAX, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return fail(fmt::format("value of {} exceeds the 64-bit range", name));
    }
    value = value * 10 + digit;
  }
  rest.remove_prefix(length);
  return value;
}

Status take_dot(std::string_view& rest, const char* after) {
  if (rest.empty()) return fail(fmt::format("unexpected end of input after {}", after));
  if (rest.front() != '.') {
    return fail(fmt::format("unexpected character {:?} after {}", rest.front(), after));
  }
  rest.remove_prefix(1);
  return {};
}

// Checks a dot-separated identifier list; numeric pre-release identifiers take no leading zero.
Status check_identifiers(std::string_view text, const char* name, bool pre_release) {
  for (const std::string_view id : split_dots(text)) {
    if (id.empty()) return fail(fmt::format("empty identifier segment in {}", name));
    for (const char c : id) {
      if (!is_identifier_char(c)) {
        return fail(fmt::format("unexpected character {:?} in {}", c, name));
      }
    }
    // Applies to purely numeric identifiers only: "01" fails, while "0" and "0a" pass. Build
    // metadata may hold "001".
    if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return fail(fmt::format("invalid leading zero in {} identifier", name));
    }
  }
  return {};
}

// Two all-digit texts by value, whatever their length; leading zeros are ignored.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  // A text of zeros only has no other digit to find; the min then leaves an empty text, so "0" and
  // "000" are equal.
  const auto a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const auto b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer number is the larger, so "9" is below "10"; at equal length,
  // text order is number order. No conversion is made, so numbers beyond 64 bits work too.
  if (auto c = a_digits.size() <=> b_digits.size(); c != 0) return c;
  return a_digits.compare(b_digits) <=> 0;
}

// Numbers go by value and rank below identifiers with letters, which go by character code: "2",
// "11", "Beta", "alpha" is ascending order.
std::strong_ordering compare_pre_release_ids(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) return compare_digits(a, b);
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Unlike pre-release identifiers, these may have leading zeros, so "1" and "01" need an order of
// their own; otherwise operator== would take two different texts as equal.
std::strong_ordering compare_build_ids(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    if (auto c = compare_digits(a, b); c != 0) return c;
    return a.size() <=> b.size();  // equal value: fewer leading zeros first
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing pair decides. If one list is the beginning of the other, the shorter is
// lower: "alpha" comes before "alpha.1".
template <class CompareIds>
std::strong_ordering compare_lists(std::string_view a, std::string_view b, CompareIds compare) {
  const auto a_ids = split_dots(a);
  const auto b_ids = split_dots(b);
  for (size_t i = 0; i < a_ids.size() && i < b_ids.size(); ++i) {
    if (auto c = compare(a_ids[i], b_ids[i]); c != 0) return c;
  }
  return a_ids.size() <=> b_ids.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  std::string_view rest = text;
  SemVer version;
  Result<uint64_t> major = take_number(rest, "major version number");
  if (!major) return fail(std::move(major.error()));
  if (Status dot = take_dot(rest, "major version number"); !dot) return fail(dot.error());
  Result<uint64_t> minor = take_number(rest, "minor version number");
  if (!minor) return fail(std::move(minor.error()));
  if (Status dot = take_dot(rest, "minor version number"); !dot) return fail(dot.error());
  Result<uint64_t> patch = take_number(rest, "patch version number");
  if (!patch) return fail(std::move(patch.error()));
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (!rest.empty() && rest.front() == '-') {
    // For "1.2.3-rc.1+b5" the rest is "-rc.1+b5" and `end` is 5, so the 4 characters "rc.1" are
    // taken and "+b5" remains. A lone "-" gives an empty identifier, which the check refuses.
    const size_t end = rest.find('+');
    version.pre_release =
        std::string(rest.substr(1, end == std::string_view::npos ? end : end - 1));
    if (Status ok = check_identifiers(version.pre_release, "pre-release", true); !ok) {
      return fail(ok.error());
    }
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // A "-" after the "+" belongs to the metadata, as in "1.2.3+a-b", since the branch above looks
  // only at the first character.
  if (!rest.empty() && rest.front() == '+') {
    version.build_metadata = std::string(rest.substr(1));
    if (Status ok = check_identifiers(version.build_metadata, "build metadata", false); !ok) {
      return fail(ok.error());
    }
    rest = {};
  }
  if (!rest.empty()) {
    return fail(fmt::format("unexpected character {:?} after patch version number", rest.front()));
  }
  return version;
}

std::string SemVer::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build_metadata.empty()) out += "+" + build_metadata;
  return out;
}

// In ascending order: 1.0.0-alpha, 1.0.0-alpha.1, 1.0.0, 1.0.0+1.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Settled before compare_lists, which would see an absent pre-release as a list with one empty
  // identifier.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre_release.empty()) {
    if (auto c = compare_lists(a.pre_release, b.pre_release, compare_pre_release_ids); c != 0) {
      return c;
    }
  }
  if (a.build_metadata.empty() != b.build_metadata.empty()) {
    return a.build_metadata.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Both are empty here, because the case of only one has already returned.
  if (a.build_metadata.empty()) return std::strong_ordering::equal;
  return compare_lists(a.build_metadata, b.build_metadata, compare_build_ids);
}

}  // namespace morrowtide
