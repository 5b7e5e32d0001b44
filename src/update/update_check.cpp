/*
 * Decides whether a newer release exists: it fetches a JSON document over HTTPS, compares its
 * version with the running one and turns the answer into one message on a channel. Data flows one
 * way, from the request, which doubles as the JSON source, through the payload parser and the
 * comparison to an optional UpdateInfo. Errors travel back as Result values, gain context phrases
 * on the way and become plain text when the message is built. The functions keep no state between
 * calls.
 */
#include "update/update_check.h"

#include "update/https_get.h"

namespace morrowtide {

#ifndef MORROWTIDE_UPDATE_HOST
#error "MORROWTIDE_UPDATE_HOST must name the update server's host"
#endif

const std::string_view VERSION_URL =
    "https://" MORROWTIDE_UPDATE_HOST "/download/morrowtide/version";

namespace {

constexpr std::string_view kUserAgent = "Morrowtide-Updater";

// Strips a single "v": "v1.2.0" becomes "1.2.0", while "vv1.2.0" keeps one "v" for the parser to
// judge. The result is a view into the caller's text, which must outlive it.
std::string_view without_one_v(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

}  // namespace

Result<VersionPayload> parse_version_payload(JsonSource& source) {
  VersionPayload payload;
  // Each entry points at a member of payload, so the reader fills it in place. The entries marked
  // true are those whose members are not std::optional.
  const JsonField fields[] = {
      {"product", &payload.product, true},
      {"version", &payload.version, true},
      {"download_url", &payload.download_url, true},
      {"release_notes", &payload.release_notes},
      {"min_required_version", &payload.min_required_version},
      {"force_update", &payload.force_update},
      {"updated_at", &payload.updated_at},
  };
  if (Status read = read_json_object(source, "VersionPayload", fields); !read) {
    return fail(std::move(read.error()));
  }
  return payload;
}

Result<std::optional<UpdateInfo>> evaluate_version_document(JsonSource& body,
                                                            const SemVer& current) {
  const Result<VersionPayload> read = parse_version_payload(body);
  if (!read) {
    return fail(Error("json: " + read.error().to_string()).context("parse version JSON response"));
  }
  const VersionPayload& payload = *read;
  Result<SemVer> latest = SemVer::parse(without_one_v(payload.version));
  if (!latest) return fail(std::move(latest.error()).context("parse latest release version"));
  // An equal or older version is a success that holds an empty optional, which callers must tell
  // apart from a failure.
  if (!(*latest > current)) return std::optional<UpdateInfo>();

  bool mandatory = payload.force_update.value_or(false);
  // The minimum matters only while force_update is absent or false. With a minimum of 1.1.0, a
  // running 1.0.0 makes the update mandatory, and a running 1.1.0 does not.
  if (!mandatory && payload.min_required_version) {
    // A minimum that is no version is ignored rather than failing the check.
    const Result<SemVer> minimum = SemVer::parse(without_one_v(*payload.min_required_version));
    mandatory = minimum && current < *minimum;
  }
  UpdateInfo info{
      .version = *latest,
      .download_url = payload.download_url,
      .label = "Morrowtide v" + latest->text(),
      .release_notes = payload.release_notes.value_or(""),
      .mandatory = mandatory,
  };
  return std::optional<UpdateInfo>(std::move(info));
}

Result<std::optional<UpdateInfo>> check_for_update(std::string_view url,
                                                   std::string_view current_version) {
  return check_for_update(url, current_version, UpdateRequestOptions{});
}

Result<std::optional<UpdateInfo>> check_for_update(std::string_view url,
                                                   std::string_view current_version,
                                                   const UpdateRequestOptions& options) {
  // Parsed before the request is made, so a malformed running version fails without network
  // traffic. No leading "v" is stripped here, unlike for the document's versions.
  Result<SemVer> current = SemVer::parse(current_version);
  if (!current) {
    return fail(std::move(current.error()).context("parse current application version"));
  }
  HttpsGet request(HttpsGetOptions{
      .user_agent = kUserAgent,
      .timeout = options.timeout,
      .body_limit = options.body_limit,
      .ca_file = options.ca_file,
      .bypass_proxy = options.bypass_proxy,
  });
  if (Status sent = request.send(std::string(url)); !sent) {
    return fail(std::move(sent.error()).context("request version check API"));
  }
  // The request is itself the body's source, so it has to stay alive until the parser has
  // finished.
  return evaluate_version_document(request, *current);
}

void run_update_check(const UpdateCheck& check, Sender<UpdateCheckResult> sender,
                      const UpdateRepaintCallback& repaint) {
  Result<std::optional<UpdateInfo>> outcome = check();
  UpdateCheckResult result;
  if (!outcome) {
    result.value = UpdateCheckResult::Failed{outcome.error().to_string()};
  } else if (*outcome) {
    result.value = UpdateCheckResult::Available{std::move(**outcome)};
  } else {
    result.value = UpdateCheckResult::UpToDate{};
  }
  // The result goes out before the repaint is asked for, so that the interface can find it when it
  // redraws. An empty callback is skipped.
  if (sender.send(std::move(result)) && repaint) repaint();
}

void update_check_thread(Sender<UpdateCheckResult> sender, std::string current_version,
                         UpdateRepaintCallback repaint) {
  // Capturing current_version by reference works because run_update_check calls the lambda before
  // it returns.
  run_update_check([&] { return check_for_update(VERSION_URL, current_version); },
                   std::move(sender), repaint);
}

}  // namespace morrowtide
