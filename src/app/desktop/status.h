#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/controller/controller.h"
#include "app/desktop/palette.h"
#include "data/cache/manifest.h"
#include "update/update_check.h"

namespace morrowtide {

// The dataset status shown in the status bar.
enum class DatasetStatus : uint8_t {
  NoFile = 0,
  Inspecting = 1,
  AwaitingLoad = 2,
  Preparing = 3,
  Ready = 4,
  Failed = 5,
};

std::string_view status_label(DatasetStatus status);
Rgba status_colour(DatasetStatus status);
// The busy states, in which the progress bar eases and is drawn.
bool is_busy(DatasetStatus status);

// One easing step of the progress bar after `dt_seconds`: a third of the remaining way per
// 50 ms, never backwards, never above 1, and never more than one 50 ms step at once.
float eased_progress(float shown, float target, float dt_seconds);

// The display name of a source: its first file's name, "+N files" for the others.
std::string dataset_title(const RegisteredSources& sources);
// The right-aligned summary of the status line: the title, then the rows, columns and size
// of the ready dataset, or the columns of the inspected schema.
std::string status_summary(const RegisteredSources& sources, size_t columns,
                           const CacheManifest* dataset);

// The line under the status line that reports the last update check, if any.
struct UpdateNotice {
  std::string text;
  std::optional<std::string> link;  // the download address when the text is a link
};
std::optional<UpdateNotice> update_notice_line(const std::optional<UpdateCheckResult>& notice);

}  // namespace morrowtide
