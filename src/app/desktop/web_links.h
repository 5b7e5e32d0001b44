#pragma once

#include <string>
#include <string_view>

namespace morrowtide {

// The maker's web host, fixed when the program is built; the About window shows it and links
// to its home page.
std::string_view maker_host();
// The maker's home page: "https://" and the host, without a path.
std::string maker_home_url();

// Whether an address may be handed to the web browser: an https address with a host, and
// without spaces or control characters. Addresses that come from the network are opened only
// then; anything else (another scheme, a local path, an option-like word) is never passed on.
bool is_openable_web_address(std::string_view address);

}  // namespace morrowtide
