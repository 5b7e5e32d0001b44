#pragma once

// Compiled only into the window tests' copy of the program, never into the program itself:
// a desktop host whose update checks ask the test's loopback HTTPS server, named by
// MORROWTIDE_TEST_UPDATE_URL and trusted through the certificate authority file named by
// MORROWTIDE_TEST_UPDATE_CA, instead of the update server the program was built for.

#include <cstdlib>
#include <string>
#include <utility>

#include "runner/gui_host.h"
#include "update/update_schedule.h"

namespace morrowtide {

class TestUpdateHost final : public GuiHost {
 public:
  using GuiHost::GuiHost;

  Result<Receiver<UpdateCheckResult>> spawn_update_check(UpdateRepaintCallback repaint) override {
    const char* url = std::getenv("MORROWTIDE_TEST_UPDATE_URL");
    const char* ca_file = std::getenv("MORROWTIDE_TEST_UPDATE_CA");
    if (url == nullptr || ca_file == nullptr) return fail("no test update server given");
    UpdateRequestOptions options;
    options.ca_file = ca_file;
    options.bypass_proxy = true;
    return spawn_update_check_using(
        [url = std::string(url), options] { return check_for_update(url, APP_VERSION, options); },
        std::move(repaint));
  }
};

}  // namespace morrowtide
