#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/controller/controller.h"
#include "data/cache/manifest.h"
#include "platform/columnar.h"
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
// The busy states, in which the progress bar eases and is drawn.
bool is_busy(DatasetStatus status);

// One easing step of the progress bar after `dt_seconds`: a third of the remaining way per
// 50 ms, never backwards, never above 1, and never more than one 50 ms step at once.
float eased_progress(float shown, float target, float dt_seconds);

// The progress bar painted over the top of the status line while busy, in screen units:
// the track across the whole width, the fill up to the shown fraction, and under the fill a
// glow, absent while the fill is empty. Heights are given in points and scaled by `unit`.
struct BarRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  friend bool operator==(const BarRect&, const BarRect&) = default;
};
struct ProgressBarLayers {
  BarRect track;
  BarRect fill;
  std::optional<BarRect> glow;
};
ProgressBarLayers progress_bar_layers(float left, float top, float right, float shown, float unit);

// The display name of a source: its first file's name, "+N files" for the others.
std::string dataset_title(const RegisteredSources& sources);
// The right-aligned summary of the status line: the title, then the rows, columns and size
// of the ready dataset, or the columns of the inspected schema.
std::string status_summary(const RegisteredSources& sources, size_t columns,
                           const CacheManifest* dataset);

// The status summary of the current source, built again only when what it shows changed:
// the first path and the number of paths, the schema or the ready dataset (both immutable).
class StatusSummary {
 public:
  // Absent without registered sources.
  std::optional<std::string_view> text(const std::optional<RegisteredSources>& sources,
                                       const std::shared_ptr<const Schema>& schema,
                                       const std::shared_ptr<const CacheManifest>& dataset);

 private:
  bool built_ = false;
  std::filesystem::path first_path_;
  size_t path_count_ = 0;
  std::shared_ptr<const Schema> schema_;
  std::shared_ptr<const CacheManifest> dataset_;
  std::string text_;
};

// The line under the status line that reports the last update check, if any.
struct UpdateNotice {
  std::string text;
  std::optional<std::string> link;  // the download address when the text is a link
};
std::optional<UpdateNotice> update_notice_line(const std::optional<UpdateCheckResult>& notice);

// The notice line of the last update check, built again only when the check's outcome changed.
class UpdateNoticeLine {
 public:
  const std::optional<UpdateNotice>& line(const std::optional<UpdateCheckResult>& notice);

 private:
  bool built_ = false;
  std::optional<UpdateCheckResult> source_;
  std::optional<UpdateNotice> line_;
};

}  // namespace morrowtide
