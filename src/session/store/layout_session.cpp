/*
 * Reads, checks and writes the window layout kept as a JSON file. Reading parses the text into a
 * session and then validates it, and load wraps that path with the warnings for a file that cannot
 * be used. Saving runs the same validation first, so both directions accept the same range of
 * values.
 */
#include "session/store/layout_session.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/json_reader.h"
#include "storage/json/atomic_json.h"
#include "storage/json/state_file.h"

namespace morrowtide {
namespace {

constexpr StateFileWarnings kLayoutWarnings = {kSessionStoreTarget,
                                               "session file load failed; using defaults",
                                               "failed to backup corrupt session file"};

// The finite check matters for infinity, which would pass the comparison alone; NaN fails either
// way.
bool size_at_least(float size, float minimum) {
  return std::isfinite(size) && size >= minimum;
}

Result<LayoutSession> parse_layout(std::string_view text) {
  LayoutSession session;
  // The entries point into the local session, so reading the object fills it in place.
  const JsonField fields[] = {
      {"schema_version", &session.schema_version, true},
      {"window_width_points", &session.window_width_points, true},
      {"window_height_points", &session.window_height_points, true},
      {"maximized", &session.maximized, true},
      {"chart_grid", &session.chart_grid},
      {"data_panel_height_points", &session.data_panel_height_points},
  };
  if (Status read = read_json_object(text, "LayoutSession", fields); !read) {
    return fail(std::move(read.error()));
  }
  return session;
}

}  // namespace

Status LayoutSession::validate() const {
  if (schema_version != 1) {
    return fail(fmt::format("unsupported layout schema version {}", schema_version));
  }
  // The minimums are inclusive: a width of 320 passes and 319.5 fails. One bad size rejects the
  // whole layout, with the same text for all three.
  if (!size_at_least(window_width_points, 320.0f) || !size_at_least(window_height_points, 240.0f) ||
      !size_at_least(data_panel_height_points, 180.0f)) {
    return fail("layout contains an invalid window size");
  }
  return {};
}

Result<LayoutSession> LayoutSession::read(const std::filesystem::path& path) {
  Result<std::string> text = read_json_file(path);
  if (!text) return fail(std::move(text.error()).context("read layout session"));
  Result<LayoutSession> session = parse_layout(*text);
  if (!session) return fail(std::move(session.error()).context("parse layout session"));
  // Well-formed JSON can still hold an unsupported version or a size that is too small, so callers
  // only get a session that passed validate.
  if (Status valid = session->validate(); !valid) return fail(std::move(valid.error()));
  return session;
}

LayoutSession LayoutSession::load(const std::filesystem::path& path) {
  return load_state_file<LayoutSession>(path, read, kLayoutWarnings);
}

Status LayoutSession::save(const std::filesystem::path& path) const {
  // An invalid layout returns before the file is touched, so whatever was saved earlier stays.
  if (Status valid = validate(); !valid) return valid;
  return save_json_atomic(*this, path);
}

// The keys must stay the same as those in parse_layout; a name changed on one side only would no
// longer be matched when the file is read back.
void write_json(JsonWriter& writer, const LayoutSession& session) {
  writer.begin_object();
  writer.key("schema_version");
  writer.uint_value(session.schema_version);
  writer.key("window_width_points");
  writer.float_value(session.window_width_points);
  writer.key("window_height_points");
  writer.float_value(session.window_height_points);
  writer.key("maximized");
  writer.bool_value(session.maximized);
  writer.key("chart_grid");
  writer.bool_value(session.chart_grid);
  writer.key("data_panel_height_points");
  writer.float_value(session.data_panel_height_points);
  writer.end_object();
}

}  // namespace morrowtide
