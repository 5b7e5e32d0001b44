/*
 * Runs the desktop application one frame at a time and ties its view state to the host window and
 * the controller. Each frame first takes in what background work has delivered, so that the
 * drawing shows it, then carries out the keys, draws, and applies what the user did. After that it
 * times the frame and saves the layout if a change has waited long enough. The steps pass data
 * through the application's own fields, and those that need another frame soon ask the host for a
 * repaint.
 */
#include "app/desktop/desktop_app.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <utility>

#include "data/performance_tuning.h"
#include "observability/observability.h"
#include "update/update_schedule.h"

namespace morrowtide {
namespace {

// Frame statistics: computed at most this often, as these percentiles of the kept frames.
constexpr auto kStatsInterval = std::chrono::seconds(1);
constexpr size_t kMedianPercent = 50;
constexpr size_t kHighPercent = 95;
// The smallest window whose size the layout keeps, in points; a smaller one is not recorded.
constexpr float kSmallestKeptWidth = 320.0f;
constexpr float kSmallestKeptHeight = 240.0f;
constexpr double kMillisecondsPerSecond = 1000.0;
// While the progress bar eases, the next frame comes after this long.
constexpr auto kEasingFrameInterval = std::chrono::milliseconds(16);

UpdateRepaintCallback update_repaint(const RepaintCallback& repaint) {
  return [repaint] { (*repaint)(); };
}

}  // namespace

DesktopApp::DesktopApp(DesktopHost& host, Controller controller_in)
    : controller(std::move(controller_in)), host_(&host) {}

std::unique_ptr<DesktopApp> DesktopApp::create(DesktopHost& host, Controller controller,
                                               std::shared_ptr<const AppIcon> icon) {
  const TextureHandle brand_texture = host.set_up_look(*icon);
  icon.reset();
  // Read before the controller is moved into the application below; from then on the layout
  // belongs to the application.
  const float data_view_height = controller.layout.data_panel_height_points;
  const bool vertical_layout = !controller.layout.chart_grid;

  controller.runtime = host.start_runtime(host.repaint_callback());

  std::optional<Receiver<UpdateCheckResult>> update_receiver = start_automatic_update_check(
      controller.settings.check_updates, controller.dirs.config_dir, host.unix_now_ms(),
      update_repaint(host.repaint_callback()), [&host](UpdateRepaintCallback repaint) {
        return host.spawn_update_check(std::move(repaint));
      });

  std::unique_ptr<DesktopApp> app(new DesktopApp(host, std::move(controller)));
  app->brand_texture = brand_texture;
  app->data_view_height_points = data_view_height;
  app->vertical_layout = vertical_layout;
  app->update_receiver = std::move(update_receiver);
  // Both clocks start now, so the first easing step and the first statistics interval are not
  // measured from the clock's epoch.
  app->progress_updated_at = host.now();
  app->stats_updated_at = host.now();
  app->sorted_frame_times_.reserve(kFrameTimeSamples);
  return app;
}

// Runs while the members still exist, so a change whose delayed save is still pending gets its
// attempt here. A failure is only logged.
DesktopApp::~DesktopApp() {
  if (Status saved = controller.layout.save(controller.layout_path); !saved) {
    log_event(LogLevel::Warn, kDesktopTarget, "failed to save layout on exit",
              {{"error", LogValue::error(saved.error())}});
  }
}

void DesktopApp::update(const FrameUi& ui) {
  const MonotonicClock::time_point frame_start = host_->now();
  poll_update_result();
  drain_worker_events();
  ease_progress();
  draw_and_apply(ui);
  record_frame_stats(frame_start);
  save_layout_debounced();
}

void DesktopApp::draw_and_apply(const FrameUi& ui) {
  refresh_chart_series();
  actions_.clear();
  if (ui.read_keys) {
    ui.read_keys(actions_);
    apply_key_actions(actions_);
  }
  ui.draw(*this, bound_inputs(), actions_);
  apply_actions(actions_);
}

BoundInputs DesktopApp::bound_inputs() {
  return BoundInputs{column_search, RangeInputs{range_start_text, range_end_text, range_start_parts,
                                                range_end_parts}};
}

void DesktopApp::refresh_chart_series() {
  if (!dataset_key) return;
  const auto accepted = controller.accepted_results.find(*dataset_key);
  if (accepted != controller.accepted_results.end()) chart_spec_cache.refresh(*accepted->second);
}

void DesktopApp::poll_update_result() {
  if (!update_receiver) return;
  std::optional<UpdateCheckResult> result;
  if (update_receiver->try_recv(result) != TryRecv::Received) return;
  // Copied before the branches below move the details out of the result.
  controller.update_notice = *result;
  update_receiver.reset();
  const bool manual = std::exchange(manual_update_check, false);
  if (auto* available = std::get_if<UpdateCheckResult::Available>(&result->value)) {
    update_window = UpdateWindowState{UpdateWindowState::Available{std::move(available->info)}};
  } else if (!manual) {
    // An automatic check that found nothing or failed opens no window; only a manual one reports
    // these outcomes.
    update_window.reset();
  } else if (auto* failed = std::get_if<UpdateCheckResult::Failed>(&result->value)) {
    update_window = UpdateWindowState{UpdateWindowState::Failed{std::move(failed->error)}};
  } else {
    update_window = UpdateWindowState{UpdateWindowState::UpToDate{}};
  }
}

void FrameTimes::push_back(double ms) {
  if (size_ < kFrameTimeSamples) {
    samples_[(first_ + size_) % kFrameTimeSamples] = ms;
    ++size_;
    return;
  }
  // The ring is full: the new duration takes the oldest one's slot and the next slot becomes the
  // oldest. With 240 samples and first_ at 0, the 241st lands in slot 0 and first_ becomes 1.
  samples_[first_] = ms;
  first_ = (first_ + 1) % kFrameTimeSamples;
}

void DesktopApp::record_frame_stats(MonotonicClock::time_point frame_start) {
  const MonotonicClock::time_point now = host_->now();
  frame_times_ms.push_back(duration_ms(now - frame_start));
  if (now - stats_updated_at < kStatsInterval) return;

  std::vector<double>& sorted = sorted_frame_times_;
  sorted.clear();
  for (size_t i = 0; i < frame_times_ms.size(); ++i) sorted.push_back(frame_times_ms[i]);
  // std::strong_order ranks every double, NaN included, whereas a plain < would break the ordering
  // std::sort requires if a NaN occurred.
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return std::strong_order(a, b) < 0; });
  const size_t n = sorted.size();
  // Integer division picks the rank: 240 samples give index 120 for the median and 228 for the
  // 95th percentile; a single sample serves as all three figures.
  frame_stats.p50_ms = sorted[n * kMedianPercent / 100];
  frame_stats.p95_ms = sorted[std::min(n - 1, n * kHighPercent / 100)];
  frame_stats.max_ms = sorted[n - 1];
  log_event(LogLevel::Info, kDesktopTarget, "",
            {{"stage", LogValue::quoted("ui_frame_stats")},
             {"samples", n},
             {"p50_ms", frame_stats.p50_ms},
             {"p95_ms", frame_stats.p95_ms},
             {"max_ms", frame_stats.max_ms}});
  stats_updated_at = now;
}

void DesktopApp::save_layout_debounced() {
  LayoutSession& layout = controller.layout;
  const WindowGeometry geometry = host_->window_geometry();
  bool changed = false;
  if (geometry.inner_width_points && geometry.inner_height_points) {
    const float width = *geometry.inner_width_points;
    const float height = *geometry.inner_height_points;
    if (height >= kSmallestKeptHeight && width >= kSmallestKeptWidth) {
      // Each value is compared before it is stored, so changed is true only in the frame where
      // something moved; layout_save_started_at carries the pending save on to later frames.
      changed |= width != layout.window_width_points || height != layout.window_height_points;
      layout.window_width_points = width;
      layout.window_height_points = height;
    }
  }
  if (geometry.maximized) {
    changed |= *geometry.maximized != layout.maximized;
    layout.maximized = *geometry.maximized;
  }
  changed |= layout.chart_grid != !vertical_layout;
  layout.chart_grid = !vertical_layout;
  // The panel may be drawn lower than a layout may record; the record keeps at least the
  // smallest height that a save accepts, and a height that is not a number changes nothing.
  if (std::isfinite(data_view_height_points)) {
    const float stored = std::max(data_view_height_points, kDataViewMinHeightPoints);
    changed |= stored != layout.data_panel_height_points;
    layout.data_panel_height_points = stored;
  }

  const MonotonicClock::time_point now = host_->now();
  // The delay counts from the first unsaved change and later ones do not restart it, so a long
  // drag is still saved along the way.
  if (changed && !layout_save_started_at) layout_save_started_at = now;
  if (!layout_save_started_at) return;
  const auto elapsed = std::max(MonotonicClock::duration::zero(), now - *layout_save_started_at);
  constexpr auto kDelay = std::chrono::milliseconds(kPerformanceTuning.session_save_debounce_ms);
  if (elapsed >= kDelay) {
    if (Status saved = layout.save(controller.layout_path); !saved) {
      log_event(LogLevel::Warn, kDesktopTarget, "failed to save debounced layout session",
                {{"error", LogValue::error(saved.error())}});
    }
    // Cleared after a failed save too, so the next attempt waits for another change or for exit.
    layout_save_started_at.reset();
    return;
  }
  // Without this an idle window might draw no frame in which to save. Rounding up keeps the
  // wake-up from coming just short of the delay.
  host_->request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(kDelay - elapsed));
}

void DesktopApp::check_for_updates_manually() {
  manual_update_check = true;
  update_window = UpdateWindowState{UpdateWindowState::Checking{}};
  const RepaintCallback repaint = host_->repaint_callback();
  Result<Receiver<UpdateCheckResult>> receiver = host_->spawn_update_check(update_repaint(repaint));
  if (!receiver) {
    update_window = UpdateWindowState{UpdateWindowState::Failed{receiver.error().to_string()}};
    // No result of this check will arrive to clear the flag, and left set it would make a later
    // automatic result look manual.
    manual_update_check = false;
    return;
  }
  // Replaces the receiver of a check still under way, so only the newest result is read.
  update_receiver = std::move(*receiver);
}

void DesktopApp::open_about() {
  about_open = true;
}

void DesktopApp::finish_update_window(bool dismissed, bool open_flag) {
  if (!update_window) return;
  if (update_window->is_mandatory()) {
    if (dismissed) host_->close_main_window();
    return;
  }
  if (dismissed || !open_flag) update_window.reset();
}

void DesktopApp::ease_progress() {
  const MonotonicClock::time_point now = host_->now();
  if (is_busy(status)) {
    const float dt =
        static_cast<float>(duration_ms(now - progress_updated_at) / kMillisecondsPerSecond);
    progress_shown = eased_progress(progress_shown, progress_target, dt);
    host_->request_repaint_after(kEasingFrameInterval);
  }
  // Kept current while idle too; otherwise the first busy frame would ease over the whole idle
  // time in one step.
  progress_updated_at = now;
}

std::span<const size_t> DesktopApp::matching_columns() const {
  // The span looks into the mutable cache and holds until the columns or the search text change
  // and this is called again.
  return column_search_matches_.matching(schema, columns, column_search);
}

std::optional<std::string_view> DesktopApp::status_summary_text() const {
  return status_summary_.text(controller.registered, schema, dataset);
}

const std::optional<UpdateNotice>& DesktopApp::update_notice_text() const {
  return update_notice_line_.line(controller.update_notice);
}

}  // namespace morrowtide
