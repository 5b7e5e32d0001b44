/*
 * Supplies the maker's web address and decides which addresses may be opened. The address test
 * compares the scheme without regard to letter case, then looks for blanks, control characters and
 * a missing host.
 */
#include "app/desktop/web_links.h"

#include <algorithm>

namespace morrowtide {

#ifndef MORROWTIDE_MAKER_HOST
#error "MORROWTIDE_MAKER_HOST must name the maker's web host"
#endif

namespace {

constexpr std::string_view kScheme = "https://";

bool same_ascii_letters(std::string_view text, std::string_view lower) {
  // The four-iterator form of std::equal also compares lengths. Only `text` is folded, so `lower`
  // must already be in lower case.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::string_view maker_host() {
  return MORROWTIDE_MAKER_HOST;
}

std::string maker_home_url() {
  return std::string(kScheme) + std::string(maker_host());
}

bool is_openable_web_address(std::string_view address) {
  if (address.size() <= kScheme.size() ||
      !same_ascii_letters(address.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  const bool plain = std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
  const std::string_view rest = address.substr(kScheme.size());
  const size_t host_end = rest.find_first_of("/?#");
  return plain && host_end != 0;
}

}  // namespace morrowtide
