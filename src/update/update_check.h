#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/channel.h"
#include "platform/error.h"
#include "platform/json_reader.h"
#include "update/semver.h"

namespace morrowtide {

// The running version.
inline constexpr std::string_view APP_VERSION = "1.0.0";
// The version document on the update server, whose host is fixed when the program is built.
extern const std::string_view VERSION_URL;

// The version document that the update server returns.
struct VersionPayload {
  std::string product;       // not used
  std::string version;       // the latest release, optionally with one leading "v"
  std::string download_url;  // copied unchanged
  std::optional<std::string> release_notes;
  std::optional<std::string> min_required_version;  // one leading "v" allowed
  std::optional<bool> force_update;
  std::optional<std::string> updated_at;  // not used
};

// An available newer version.
struct UpdateInfo {
  SemVer version;
  std::string download_url;
  std::string label;  // "Morrowtide v{version}"
  std::string release_notes;
  bool mandatory = false;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The one message a check sends to the interface.
struct UpdateCheckResult {
  struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
  };
  struct Available {
    UpdateInfo info;
    friend bool operator==(const Available&, const Available&) = default;
  };
  struct Failed {
    std::string error;  // the whole error chain on one line
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<UpToDate, Available, Failed> value;

  friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};

// Asks the interface to repaint; callable from any thread.
using UpdateRepaintCallback = std::function<void()>;

// How a check talks to the server. The defaults are the product's; tests shorten the limits,
// trust their own certificate authority and keep their requests off any proxy.
struct UpdateRequestOptions {
  std::chrono::milliseconds timeout{10'000};  // one deadline over the whole request
  uint64_t body_limit = 10'485'760;           // a body of this length or more fails
  std::filesystem::path ca_file;              // empty: the system trust store
  bool bypass_proxy = false;
};

// Reads a version document strictly; failures carry the reader's message.
Result<VersionPayload> parse_version_payload(JsonSource& source);

// Reads the version document from `body` and compares its version with the running one: none
// unless the document's is newer. Fails with "parse version JSON response" or "parse latest
// release version".
Result<std::optional<UpdateInfo>> evaluate_version_document(JsonSource& body,
                                                            const SemVer& current);

// One update check: an HTTPS GET of `url` (redirects only to https, at most 10), the version
// document read under the body limit, and the comparison with `current_version`.
Result<std::optional<UpdateInfo>> check_for_update(std::string_view url,
                                                   std::string_view current_version);
Result<std::optional<UpdateInfo>> check_for_update(std::string_view url,
                                                   std::string_view current_version,
                                                   const UpdateRequestOptions& options);

// Some way of running one check.
using UpdateCheck = std::function<Result<std::optional<UpdateInfo>>()>;

// Runs the check, sends its outcome as the one result, and asks for a repaint only when the
// send succeeded (a receiver that is gone means a newer check or no window).
void run_update_check(const UpdateCheck& check, Sender<UpdateCheckResult> sender,
                      const UpdateRepaintCallback& repaint);

// The body of the update thread: run_update_check of check_for_update(VERSION_URL, version).
void update_check_thread(Sender<UpdateCheckResult> sender, std::string current_version,
                         UpdateRepaintCallback repaint);

}  // namespace morrowtide
