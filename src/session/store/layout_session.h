#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/json_writer.h"

namespace morrowtide {

inline constexpr std::string_view kSessionStoreTarget = "morrowtide_demo::session::store";

// The window layout kept in "layout.json", in this field (and key) order. Default-constructed,
// it is the defaults record, used when no usable file exists or restoring is switched off.
struct LayoutSession {
  uint32_t schema_version = 1;
  float window_width_points = 1400.0f;
  float window_height_points = 900.0f;
  bool maximized = false;
  bool chart_grid = true;  // charts in a grid rather than one below the other
  float data_panel_height_points = 280.0f;

  // The session of the file, or the defaults: silently when the file is missing; otherwise
  // with a warning, after the unusable file has been moved to "layout.json.corrupt-{ms}". A
  // named pipe, a device or a file over 16 MiB is unusable and is not read. Never writes the
  // file.
  static LayoutSession load(const std::filesystem::path& path);
  // Reads and validates the file: "read layout session" over the path and the cause, "parse
  // layout session", or what validate says.
  static Result<LayoutSession> read(const std::filesystem::path& path);

  // Validates, then writes the session atomically; an invalid session leaves the file as it is.
  Status save(const std::filesystem::path& path) const;

  // "unsupported layout schema version {}" or "layout contains an invalid window size" (sizes
  // must be finite and at least 320 x 240 points, the Data View panel at least 180).
  Status validate() const;

  friend bool operator==(const LayoutSession&, const LayoutSession&) = default;
};

void write_json(JsonWriter& writer, const LayoutSession& session);

}  // namespace morrowtide
