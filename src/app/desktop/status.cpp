/*
 * Turns the dataset's state into what the status line shows: labels, the eased progress and its
 * rectangles, the source summary and the update notice. The free functions compute from their
 * arguments alone, while the two classes remember the inputs of their last result and call those
 * functions again only when an input differs. What the classes return refers to their own members,
 * so it holds only until the next rebuild.
 */
#include "app/desktop/status.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/utf8.h"

namespace morrowtide {
namespace {

// Indexed by the enum's value, so the order must follow DatasetStatus: Failed is 5 and takes the
// sixth label.
constexpr std::string_view kLabels[] = {
    "No file selected", "Inspecting schema", "Awaiting load",
    "Preparing data",   "Data ready",        "Processing failed",
};

constexpr std::string_view kSeparator = "  \u00b7  ";

}  // namespace

std::string_view status_label(DatasetStatus status) {
  return kLabels[static_cast<uint8_t>(status)];
}

bool is_busy(DatasetStatus status) {
  return status == DatasetStatus::Inspecting || status == DatasetStatus::Preparing;
}

float eased_progress(float shown, float target, float dt_seconds) {
  // At the 0.05 s cap the factor is exp(-0.4), about 0.67: from 0 towards 0.15, one step reaches
  // about 0.049 and the next 0.083.
  const float factor = std::exp(-8.0f * std::min(dt_seconds, 0.05f));
  // A target below the shown value makes the goal the shown value itself, so the bar stands still.
  const float goal = std::min(1.0f, std::max(shown, target));
  return std::min(1.0f, shown + (goal - shown) * (1.0f - factor));
}

ProgressBarLayers progress_bar_layers(float left, float top, float right, float shown, float unit) {
  constexpr float kTrackPoints = 3.0f;
  constexpr float kGlowPoints = 6.0f;
  const float fraction = shown > 0.0f ? std::min(shown, 1.0f) : 0.0f;  // NaN: empty
  const float width = (right - left) * fraction;
  const float track_bottom = top + kTrackPoints * unit;
  ProgressBarLayers layers{
      .track = {left, top, right, track_bottom},
      .fill = {left, top, left + width, track_bottom},
      .glow = std::nullopt,
  };
  if (width > 0.0f) {
    layers.glow = BarRect{left, track_bottom, left + width, track_bottom + kGlowPoints * unit};
  }
  return layers;
}

std::string dataset_title(const RegisteredSources& sources) {
  if (sources.paths.empty()) return "Empty Dataset";
  const std::filesystem::path& first = sources.paths.front();
  // A path that ends in a separator has no filename, so the whole path is shown instead.
  std::string name =
      first.has_filename() ? utf8_lossy(first.filename().string()) : utf8_lossy(first.string());
  if (sources.paths.size() == 1) return name;
  return fmt::format("{} (+{} files)", name, sources.paths.size() - 1);
}

std::string status_summary(const RegisteredSources& sources, size_t columns,
                           const CacheManifest* dataset) {
  const std::string title = dataset_title(sources);
  if (dataset != nullptr) {
    // The factor is 1/1048576: 5242880 source bytes read "5.0 MB".
    const double megabytes = static_cast<double>(dataset->build_metrics.source_bytes) * 0x1p-20;
    return fmt::format("{}{}{} rows{}{} columns{}{:.1f} MB", title, kSeparator, dataset->row_count,
                       kSeparator, columns, kSeparator, megabytes);
  }
  if (columns > 0) return fmt::format("{}{}{} columns", title, kSeparator, columns);
  return title;
}

std::optional<std::string_view> StatusSummary::text(
    const std::optional<RegisteredSources>& sources, const std::shared_ptr<const Schema>& schema,
    const std::shared_ptr<const CacheManifest>& dataset) {
  if (!sources) return std::nullopt;
  // The count is tested before front(), which an empty list does not have. Schema and dataset are
  // compared by address; the copies held here keep those objects alive, so a new object cannot
  // reuse an old address and pass for it.
  const bool same = built_ && sources->paths.size() == path_count_ &&
                    (path_count_ == 0 || sources->paths.front().native() == first_path_.native()) &&
                    schema == schema_ && dataset == dataset_;
  if (!same) {
    text_ = status_summary(*sources, schema ? schema->size() : 0, dataset.get());
    first_path_ = sources->paths.empty() ? std::filesystem::path() : sources->paths.front();
    path_count_ = sources->paths.size();
    schema_ = schema;
    dataset_ = dataset;
    built_ = true;
  }
  return text_;
}

std::optional<UpdateNotice> update_notice_line(const std::optional<UpdateCheckResult>& notice) {
  if (!notice) return std::nullopt;
  if (const auto* available = std::get_if<UpdateCheckResult::Available>(&notice->value)) {
    return UpdateNotice{fmt::format("Morrowtide {} available \u2014 open download page",
                                    available->info.version.text()),
                        available->info.download_url};
  }
  if (const auto* failed = std::get_if<UpdateCheckResult::Failed>(&notice->value)) {
    return UpdateNotice{fmt::format("Update check unavailable: {}", failed->error), std::nullopt};
  }
  // Any other outcome of the check has no line.
  return std::nullopt;
}

const std::optional<UpdateNotice>& UpdateNoticeLine::line(
    const std::optional<UpdateCheckResult>& notice) {
  if (!built_ || notice != source_) {
    source_ = notice;
    line_ = update_notice_line(notice);
    built_ = true;
  }
  return line_;
}

}  // namespace morrowtide
