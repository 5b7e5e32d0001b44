// Opening CSV files and loading the chosen source.

#include <utility>

#include "app/desktop/desktop_app.h"
#include "observability/observability.h"

namespace morrowtide {

// Registers the picked files with the controller, clears what belonged to the previous source and
// starts inspecting the new one; a later load starts a build from the inspected schema and the
// chosen time axis. A controller error at any of these steps ends in the Failed status with the
// error's text. An empty pick or a failed registration returns before the reset, so the previous
// columns, charts and view stay.
void DesktopApp::open_sources() {
  std::vector<std::filesystem::path> paths = host_->pick_csv_files();
  if (paths.empty()) return;
  Result<std::string> source_id = controller.register_sources(paths);
  if (!source_id) {
    status = DatasetStatus::Failed;
    status_text = "Failed: " + source_id.error().to_string();
    log_event(LogLevel::Error, kDesktopTarget, "failed to register selected sources",
              {{"error", LogValue::error(source_id.error())}});
    return;
  }
  reset_for_new_source();
  dataset_key = *source_id;
  status = DatasetStatus::Inspecting;
  progress_target = 0.15f;
  progress_shown = 0.0f;
  progress_updated_at = host_->now();
  status_text = "Inspecting header and schema...";
  // The paths are moved away here, so registration, which also needs them, has to come earlier.
  if (Status started = controller.start_inspection(*source_id, std::move(paths)); !started) {
    status = DatasetStatus::Failed;
    status_text = "Failed: " + started.error().to_string();
  }
}

void DesktopApp::reset_for_new_source() {
  schema.reset();
  columns.clear();
  checked_series.clear();
  refresh_series_ordinals(*this);
  dataset.reset();
  series_columns.clear();
  pending_chart_request.reset();
  viewport.reset();
  last_chart_request.reset();
  viewport_history = ViewportHistory{};
  data_view_range.reset();
  data_view_selected_row.reset();
  clear_table_cache();
  box_zoom_drag.reset();
  y_bounds.clear();
  view_mode = ViewMode::Charts;
  chart_tool = ChartTool::ZoomXY;
}

void DesktopApp::run_load_action() {
  // A reset drops the schema, so a load asked for before a new one is set does nothing.
  if (!dataset_key || !controller.registered || !schema) return;
  Result<uint64_t> generation =
      controller.start_build(*dataset_key, controller.registered->paths, schema, time_axis_column);
  if (!generation) {
    status = DatasetStatus::Failed;
    status_text = "Failed: " + generation.error().to_string();
    return;
  }
  status = DatasetStatus::Preparing;
  progress_target = 0.02f;
  progress_shown = 0.0f;
  progress_updated_at = host_->now();
  status_text = "Preparing data...";
}

}  // namespace morrowtide
