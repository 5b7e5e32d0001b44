#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/controller.h"
#include "app/desktop/chart_report.h"
#include "app/desktop/column_actions.h"
#include "app/desktop/desktop_host.h"
#include "app/desktop/status.h"
#include "app/desktop/update_window.h"
#include "app/desktop/user_actions.h"
#include "app/desktop/view_records.h"
#include "data/cache/manifest.h"
#include "pipeline/query/table_page.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/colour.h"
#include "platform/columnar.h"
#include "platform/utc_parts.h"
#include "runtime/worker/events.h"
#include "update/update_check.h"

namespace morrowtide {

inline constexpr std::string_view kDesktopTarget = "morrowtide_demo::app::desktop";
inline constexpr uint64_t kTablePageRows = 256;
inline constexpr size_t kCachedTablePages = 6;
inline constexpr size_t kFrameTimeSamples = 240;

// The central view.
enum class ViewMode : uint8_t {
  Charts = 0,
  ChartsWithDataView = 1,
};

// The durations of the last frames in milliseconds, oldest first, at most
// kFrameTimeSamples of them; a ring that never allocates.
class FrameTimes {
 public:
  // Appends a duration, dropping the oldest beyond the limit.
  void push_back(double ms);
  size_t size() const { return size_; }
  // The `i`-th oldest duration.
  double operator[](size_t i) const { return samples_[(first_ + i) % kFrameTimeSamples]; }
  double front() const { return (*this)[0]; }

 private:
  std::array<double, kFrameTimeSamples> samples_{};
  size_t first_ = 0;
  size_t size_ = 0;
};

// Frame-time percentiles of the last frames, in milliseconds.
struct FrameStats {
  double p50_ms = 0.0;
  double p95_ms = 0.0;
  double max_ms = 0.0;
};

class DesktopApp;

// Reads the frame's keys into the actions record before anything is drawn.
using ReadKeys = std::function<void(UserActions&)>;
// Draws one frame of the window from the application, which it only reads: widgets edit the
// bound inputs in place and note everything else the user does in the actions record.
using DrawFrame = std::function<void(const DesktopApp&, BoundInputs, UserActions&)>;
// The window's code for one frame: the keys, which act before the panels draw (none when
// empty), then the drawing.
struct FrameUi {
  ReadKeys read_keys = {};
  DrawFrame draw = {};
};

// The application object: it owns the controller and all view state, applies the workers'
// events once per frame and turns user actions into requests. Everything here runs on the UI
// thread. Drawing code is handed the object as const, with the few bound inputs, and never
// the host; what the user did comes back in a UserActions record, whose keys
// apply_key_actions carries out before the panels draw and whose rest apply_actions carries
// out after the frame is drawn, through these operations and those of chart_actions.h,
// column_actions.h and data_view_actions.h. They are the only code that changes the state.
class DesktopApp {
 public:
  // Sets up the look, starts the background runtime and, when due, the automatic update
  // check, then assembles the initial view state around the controller. `host` outlives the
  // object.
  static std::unique_ptr<DesktopApp> create(DesktopHost& host, Controller controller,
                                            std::shared_ptr<const AppIcon> icon);
  // Saves the layout, then drops the controller, whose runtime stops and joins the workers.
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // One frame: the update result, the worker events, the progress easing, then the frame's
  // keys, the drawing (the window layout and the About and Software Update windows) and what
  // the user did in it, then the frame statistics and the debounced save.
  void update(const FrameUi& ui);

  // Frame steps, in the order update runs them. ease_progress moves the status bar's
  // progress one step toward its target and asks for the next frame while busy.
  void poll_update_result();
  void drain_worker_events();
  void ease_progress();
  void draw_and_apply(const FrameUi& ui);
  void record_frame_stats(MonotonicClock::time_point frame_start);
  void save_layout_debounced();

  // The values widgets edit in place during a frame.
  BoundInputs bound_inputs();
  // Carries out the frame's keys before the panels draw: the chart shortcuts, in the central
  // panel's region.
  void apply_key_actions(const UserActions& actions);
  // Carries out what the user did while the frame was drawn: the About and Software Update
  // windows' outcome first, for the state they were drawn with; then in the order the window
  // is drawn, the header and the links, the column panel, the central panel (its toolbar, the
  // pending chart request, the charts' report) and the Data View; last the frame wanted later.
  void apply_actions(UserActions& actions);
  // The series of the accepted result of the current source, copied once per result.
  void refresh_chart_series();

  // Help menu.
  void check_for_updates_manually();
  void open_about();
  // After the "Software Update" window was shown with this frame's state: a dismissal or a
  // cleared open flag closes it; a dismissed mandatory update closes the main window.
  void finish_update_window(bool dismissed, bool open_flag);

  // Status bar: the summary of the registered source, rebuilt only when it changes.
  std::optional<std::string_view> status_summary_text() const;
  // The line under it that reports the last update check, rebuilt only when that changes.
  const std::optional<UpdateNotice>& update_notice_text() const;

  // The columns whose names match `column_search`, in column order; found again only when
  // the column list or the search text changed.
  std::span<const size_t> matching_columns() const;

  // Open CSV: the file dialog, registration, the resets and the inspection.
  void open_sources();
  // "Load": builds the registered source with the chosen time axis.
  void run_load_action();

  // Charts and viewport.
  void request_charts(int64_t start_ms, int64_t end_ms, double plot_width_points,
                      double pixels_per_point);
  void request_viewport(int64_t start_ms, int64_t end_ms, const ViewRegion& region);
  void restore_full_extent(const ViewRegion& region);
  void viewport_back(const ViewRegion& region);
  void viewport_forward(const ViewRegion& region);
  // A source too wide to read every series at each view charts only the ticked series its last
  // request named: after a change of the ticks this asks again for the view on screen.
  void request_ticked_series();
  // The columns whose charts the panel drew in sight, in drawing order. A wide source reads only
  // their series, and asks again when the set changes.
  void note_charts_in_sight(std::span<const size_t> columns);
  // While the current source is being built, operations that would make a chart query change
  // nothing: the query's newer generation would silently cancel the build.
  bool chart_queries_paused() const;

  // Data View range and pages.
  void set_data_view_range(int64_t start_ms, int64_t end_ms);
  void request_table_page(uint64_t page);
  void touch_table_page(uint64_t page);
  // Empties the page cache for a new range, dataset or source, whose table opens at its top.
  void clear_table_cache();
  void sync_range_inputs(int64_t start_ms, int64_t end_ms);
  void insert_table_page(std::shared_ptr<const TablePageResult> page);

  Controller controller;
  TextureHandle brand_texture = 0;

  // Update check and windows.
  std::optional<Receiver<UpdateCheckResult>> update_receiver;
  bool manual_update_check = false;
  std::optional<UpdateWindowState> update_window;
  bool about_open = false;

  // Dataset and columns.
  std::optional<std::string> dataset_key;
  SchemaRef schema;  // null: no source inspected
  std::vector<ColumnDescriptor> columns;
  size_t time_axis_column = 0;
  // Per column its series ordinal, 0 when it cannot be charted; derived from columns and
  // time_axis_column.
  std::vector<uint64_t> series_ordinals;
  std::set<size_t> checked_series;  // the ticked columns, by index: names may repeat
  bool all_series_ticked = false;   // derived from columns, time_axis_column and checked_series
  std::string column_search;
  std::shared_ptr<const CacheManifest> dataset;  // null: no dataset ready
  SeriesColumns series_columns;                  // derived from dataset and columns
  DatasetStatus status = DatasetStatus::NoFile;
  std::string status_text = "Open a CSV file";
  float progress_target = 0.0f;
  float progress_shown = 0.0f;
  MonotonicClock::time_point progress_updated_at;

  // Charts.
  std::optional<TimeRange> pending_chart_request;
  std::optional<TimeRange> viewport;
  std::optional<ViewportRequest> last_chart_request;  // the last one the controller took
  // The columns whose charts were in sight when the panel last drew them; unknown until it
  // has drawn the charts of the current dataset.
  std::vector<size_t> columns_in_sight;
  bool columns_in_sight_known = false;
  uint64_t viewport_change_counter = 0;
  ViewportHistory viewport_history;
  ChartSpecCache chart_spec_cache;
  std::map<std::string, std::pair<double, double>> y_bounds;  // series id -> Y range
  std::optional<BoxSelection> box_zoom_drag;
  std::optional<int64_t> range_drag_start_ms;
  bool vertical_layout = false;
  ViewMode view_mode = ViewMode::Charts;
  ChartTool chart_tool = ChartTool::ZoomXY;

  // Data View.
  std::optional<TimeRange> data_view_range;
  std::optional<uint64_t> data_view_selected_row;
  std::optional<uint64_t> data_view_total_rows;
  std::map<uint64_t, std::shared_ptr<const TablePageResult>> table_pages;
  std::set<uint64_t> pending_table_pages;
  // Least recently used first; a handful of pages, kept in a vector whose room is reused, so
  // that touching the pages on screen every frame allocates nothing.
  std::vector<uint64_t> table_page_lru;
  std::string range_start_text;
  std::string range_end_text;
  UtcDateTimeParts range_start_parts;
  UtcDateTimeParts range_end_parts;
  std::optional<std::string> data_view_error;
  float data_view_height_points = 280.0f;
  int64_t data_view_scroll_points = 0;  // the table's scroll offset; 0 shows the first row

  // Frame bookkeeping.
  FrameTimes frame_times_ms;
  MonotonicClock::time_point stats_updated_at;
  FrameStats frame_stats;
  std::optional<MonotonicClock::time_point> layout_save_started_at;

 private:
  DesktopApp(DesktopHost& host, Controller controller);

  // What the frame was drawn with, which later steps of apply_actions compare against.
  struct FrameView {
    std::optional<TimeRange> viewport;
    uint64_t change_counter = 0;
    uint64_t table_cache_clears = 0;
  };
  void apply_window_actions(const UserActions& actions);
  void apply_header_actions(const UserActions& actions);
  void apply_column_actions(const UserActions& actions);
  void apply_view_step(const ViewStep& step);
  void apply_central_actions(UserActions& actions, const FrameView& drawn);
  void apply_data_view_actions(const UserActions& actions, const FrameView& drawn);

  void apply(WorkerEvent::Inspected event);
  void apply(WorkerEvent::DatasetReady event);
  void apply(WorkerEvent::BuildProgress event);
  void apply(WorkerEvent::QueryDone event);
  void apply(WorkerEvent::M4Done event);
  void apply(WorkerEvent::TablePage event);
  void apply(WorkerEvent::TablePageFailed event);
  void apply(WorkerEvent::Failed event);

  bool source_matches(std::string_view source_id) const;
  bool generation_matches(uint64_t generation) const;
  bool range_matches(int64_t start_ms, int64_t end_ms) const;
  void refresh_plotted();
  // Clamps a wanted range to the dataset, bumps the change counter and requests the charts.
  void show_viewport(TimeRange target, const ViewRegion& region);
  // One step back or forward: the newest range of `from` becomes the viewport, the current
  // one goes to `to`.
  void step_history(std::deque<TimeRange>& from, std::deque<TimeRange>& to,
                    const ViewRegion& region);
  void reset_for_new_source();

  DesktopHost* host_;
  UserActions actions_;
  std::vector<double> sorted_frame_times_;  // room for the percentiles, kept across frames
  uint64_t table_cache_clears_ = 0;         // counts the emptyings of the page cache
  mutable ColumnSearch column_search_matches_;
  mutable StatusSummary status_summary_;
  mutable UpdateNoticeLine update_notice_line_;
};

// The column list of an inspected schema.
std::vector<ColumnDescriptor> describe_columns(const Schema& schema);
// The label of a column type in the column panel.
std::string column_type_label(DataType type);

}  // namespace morrowtide
