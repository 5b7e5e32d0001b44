// The UI side of the event channel: every waiting worker event is tested against what the
// user is looking at and applied to the view state; an event that fails its test vanishes.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/desktop/desktop_app.h"
#include "data/source_id.h"
#include "observability/observability.h"

namespace morrowtide {

std::string column_type_label(DataType type) {
  switch (type) {
    case DataType::Int64:
      return "i64";
    case DataType::Float32:
      return "f32";
    case DataType::Float64:
      return "f64";
    case DataType::Utf8:
      return "text";
    default:
      return std::string(type_name(type));
  }
}

std::vector<ColumnDescriptor> describe_columns(const Schema& schema) {
  std::vector<ColumnDescriptor> columns;
  columns.reserve(schema.size());
  for (const Field& field : schema.fields) {
    ColumnDescriptor column;
    column.name = field.name;
    column.type_label = column_type_label(field.type);
    // Text counts as well as integers, since times may be written out as text. An Int64 column is
    // both a time candidate and numeric, so it can serve as X or as a series.
    column.is_time_candidate = field.type == DataType::Int64 || field.type == DataType::Utf8;
    column.is_numeric = is_numeric(field.type);
    columns.push_back(std::move(column));
  }
  return columns;
}

void DesktopApp::drain_worker_events() {
  while (controller.runtime) {
    std::optional<WorkerEvent> event = controller.runtime->try_recv_event();
    if (!event) return;
    // The visit picks the apply overload by the event's type, and the event is moved in so that
    // its payload can be taken over without a copy.
    std::visit([this](auto&& value) { apply(std::move(value)); }, std::move(event->value));
  }
}

bool DesktopApp::source_matches(std::string_view source_id) const {
  return dataset_key && *dataset_key == source_id;
}

bool DesktopApp::generation_matches(uint64_t generation) const {
  return generation == controller.generation;
}

// Table pages are matched by range instead of generation: a page read for an earlier range would
// put the wrong rows under the current page numbers.
bool DesktopApp::range_matches(int64_t start_ms, int64_t end_ms) const {
  return data_view_range && data_view_range->start_ms == start_ms &&
         data_view_range->end_ms == end_ms;
}

// Copies the ticks into the column descriptors. It has to run after checked_series or the columns
// are replaced, because `plotted` does not follow them by itself.
void DesktopApp::refresh_plotted() {
  for (size_t i = 0; i < columns.size(); ++i) columns[i].plotted = checked_series.contains(i);
  refresh_all_series_ticked(*this);
}

void DesktopApp::apply(WorkerEvent::Inspected event) {
  if (!source_matches(event.source_id)) return;
  schema = std::move(event.schema);
  columns = describe_columns(*schema);
  const auto time_candidate = std::find_if(
      columns.begin(), columns.end(), [](const auto& column) { return column.is_time_candidate; });
  // The first candidate becomes X, or column 0 if there is none. For text, Int64 and Float64
  // columns in that order, X is column 0 and columns 1 and 2 are ticked below.
  time_axis_column =
      time_candidate == columns.end() ? 0 : static_cast<size_t>(time_candidate - columns.begin());
  checked_series.clear();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].is_numeric && i != time_axis_column) checked_series.insert(i);
  }
  refresh_plotted();
  refresh_series_ordinals(*this);
  status = DatasetStatus::AwaitingLoad;
  status_text = fmt::format("Schema ready: {} columns; choose X", schema->size());
}

// Resets the view for a newly built dataset. History, zoom, table pages and selection all refer to
// the previous data, so they go before the new manifest is put in place.
void DesktopApp::apply(WorkerEvent::DatasetReady event) {
  if (!source_matches(event.source_id) || !generation_matches(event.generation)) return;
  const CacheManifest& manifest = *event.manifest;
  viewport_change_counter += 1;
  viewport.reset();
  viewport_history = ViewportHistory{};
  box_zoom_drag.reset();
  y_bounds.clear();
  data_view_range.reset();
  data_view_selected_row.reset();
  clear_table_cache();
  const TimeRange extent = dataset_extent(manifest);
  // A chart request needs a plot width, which this event does not carry, so the full extent is
  // left pending instead of being submitted here.
  pending_chart_request = extent;
  sync_range_inputs(extent.start_ms, extent.end_ms);
  series_columns = series_columns_of(manifest, columns);
  std::vector<bool> is_series(columns.size(), false);
  for (const auto& [id, index] : series_columns) is_series[index] = true;
  // Drops ticks on columns the manifest does not hold as series: with series in columns 1 and 3,
  // ticks on 1 and 2 shrink to 1. The bounds test must come first, as it guards the lookup.
  std::erase_if(checked_series,
                [&](size_t index) { return index >= is_series.size() || !is_series[index]; });
  refresh_plotted();
  status = DatasetStatus::Ready;
  progress_target = 1.0f;
  progress_shown = 1.0f;
  progress_updated_at = host_->now();
  status_text = "Data processed; preparing charts...";
  dataset = std::move(event.manifest);
  // The last request holds series positions in the old manifest. With it gone and the sight
  // unknown, the next request for a wide source starts from the first ticked charts.
  last_chart_request.reset();
  columns_in_sight.clear();
  columns_in_sight_known = false;
}

void DesktopApp::apply(WorkerEvent::BuildProgress event) {
  if (!source_matches(event.source_id) || !generation_matches(event.generation)) return;
  // NaN has no order, so neither clamp nor max could place it.
  if (std::isnan(event.fraction)) return;
  // Progress only rises here and stops at 0.99; the full 1.0 comes with DatasetReady. At a target
  // of 0.40, a late 0.30 changes nothing and a 1.0 gives 0.99.
  progress_target = std::max(progress_target, std::clamp(event.fraction, 0.0f, 0.99f));
}

void DesktopApp::apply(WorkerEvent::QueryDone) {}

void DesktopApp::apply(WorkerEvent::M4Done event) {
  if (!source_matches(event.source_id)) return;
  // The controller decides whether the result is still current; if it refuses, the status is left
  // to the newer request.
  if (!controller.accept_current_result(std::move(event.result))) return;
  status_text = "Ready";
  // A failed query left "Processing failed"; a current result of the ready dataset ends it.
  if (dataset && status == DatasetStatus::Failed) status = DatasetStatus::Ready;
}

void DesktopApp::apply(WorkerEvent::TablePage event) {
  if (!source_matches(event.source_id)) return;
  if (!range_matches(event.page->start_ms, event.page->end_ms)) return;
  insert_table_page(std::move(event.page));
}

void DesktopApp::apply(WorkerEvent::TablePageFailed event) {
  if (!source_matches(event.source_id)) return;
  if (!range_matches(event.range.start_ms, event.range.end_ms)) return;
  // Taking off the in-flight mark lets the page be requested again.
  pending_table_pages.erase(event.range.page);
  // Formatted before the next line moves the message away.
  status_text = fmt::format("Data View page failed: {}", event.message);
  data_view_error = std::move(event.message);
}

void DesktopApp::apply(WorkerEvent::Failed event) {
  // The source and generation are tested only if the event carries them, so a failure with neither
  // is applied whatever the user is looking at.
  if (event.source_id && !source_matches(*event.source_id)) return;
  if (event.generation && !generation_matches(*event.generation)) return;
  status = DatasetStatus::Failed;
  progress_target = 0.0f;
  progress_shown = 0.0f;
  // The user sees one of two fixed sentences, while the detailed message goes to the log below.
  status_text = event.kind == FailureKind::CacheInUse
                    ? "The data cache is in use by another Morrowtide window"
                    : "Could not load this data source. Check the source files and try again.";
  const std::optional<SourceId> source =
      event.source_id ? std::optional<SourceId>(SourceId{*event.source_id}) : std::nullopt;
  if (event.generation) {
    log_event(LogLevel::Error, kDesktopTarget, "background task failed",
              {{"source_id", LogValue::shown(debug_form(source))},
               {"generation", *event.generation},
               {"error", LogValue::shown(event.message)}});
  } else {
    log_event(LogLevel::Error, kDesktopTarget, "background task failed",
              {{"source_id", LogValue::shown(debug_form(source))},
               {"error", LogValue::shown(event.message)}});
  }
}

}  // namespace morrowtide
