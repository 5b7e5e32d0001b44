// Chart requests and the viewport history, and the Data View range with its page cache.

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "app/desktop/desktop_app.h"
#include "pipeline/query/viewport.h"

namespace morrowtide {
namespace {

// The manifest positions of the ticked series whose charts are in sight (or the first ones,
// while the sight is unknown), which a query of a wide source reads; nothing for a source
// whose every series each query reads.
std::vector<uint32_t> series_to_request(const CacheManifest* dataset,
                                        const std::set<size_t>& ticked,
                                        std::span<const size_t> in_sight) {
  std::vector<uint32_t> positions;
  if (dataset == nullptr || reads_every_series(*dataset)) return positions;
  // Walking the manifest in order gives ascending positions whatever the order of the sight list,
  // so two requests for the same series compare equal in request_ticked_series.
  for (size_t i = 0; i < dataset->series.size(); ++i) {
    const size_t column = dataset->series[i].source_column_index;
    if (!ticked.contains(column)) continue;
    // The limit counts ticked series already taken, not manifest entries passed, and applies only
    // while no columns are known to be in sight.
    if (in_sight.empty() && positions.size() == kFirstChartsRead) break;
    if (!in_sight.empty() && std::ranges::find(in_sight, column) == in_sight.end()) continue;
    positions.push_back(static_cast<uint32_t>(i));
  }
  return positions;
}

}  // namespace

void DesktopApp::request_charts(int64_t start_ms, int64_t end_ms, double plot_width_points,
                                double pixels_per_point) {
  if (!dataset_key || chart_queries_paused()) return;
  const ViewportRequest view{start_ms, end_ms, plot_width_points, pixels_per_point,
                             series_to_request(dataset.get(), checked_series, columns_in_sight)};
  Result<uint64_t> submitted = controller.submit_query(*dataset_key, view);
  if (!submitted) {
    status_text = "Failed: " + submitted.error().to_string();
    return;
  }
  // View state changes only after the submission is accepted. A failed one leaves the previous
  // viewport, range inputs and last request as they were, and only the status text tells of it.
  last_chart_request = view;
  viewport = TimeRange{start_ms, end_ms};
  sync_range_inputs(start_ms, end_ms);
  status_text = "Updating charts...";
}

void DesktopApp::show_viewport(TimeRange target, const ViewRegion& region) {
  viewport_change_counter += 1;
  request_charts(target.start_ms, target.end_ms,
                 chart_plot_width(region.available_width_points, vertical_layout),
                 region.pixels_per_point);
}

// Cuts the wanted range to the data and ignores it if nothing with a start before its end remains.
// The viewport being left goes into the history first, because a successful request overwrites it.
void DesktopApp::request_viewport(int64_t start_ms, int64_t end_ms, const ViewRegion& region) {
  if (!dataset || chart_queries_paused()) return;
  const TimeRange range = clamp_to_extent(start_ms, end_ms, *dataset);
  if (range.start_ms >= range.end_ms) return;
  if (viewport) viewport_history.push(viewport->start_ms, viewport->end_ms);
  show_viewport(range, region);
}

void DesktopApp::restore_full_extent(const ViewRegion& region) {
  if (chart_queries_paused()) return;
  box_zoom_drag.reset();
  y_bounds.clear();
  if (!dataset) return;
  const TimeRange extent = dataset_extent(*dataset);
  // Taking the ordinary route through request_viewport puts the zoomed range into the history, so
  // the user can step back to it.
  request_viewport(extent.start_ms, extent.end_ms, region);
}

void DesktopApp::viewport_back(const ViewRegion& region) {
  step_history(viewport_history.back, viewport_history.forward, region);
}

void DesktopApp::viewport_forward(const ViewRegion& region) {
  step_history(viewport_history.forward, viewport_history.back, region);
}

// Moves one step along the history by shifting entries between the two stacks. With A and B in
// `back` and C on screen, going back takes B off, puts C on `forward` and shows B.
void DesktopApp::step_history(std::deque<TimeRange>& from, std::deque<TimeRange>& to,
                              const ViewRegion& region) {
  if (!viewport || from.empty() || chart_queries_paused()) return;
  const TimeRange wanted = from.back();
  from.pop_back();
  // ViewportHistory::push would not do here: it empties `forward`, which is one of the two stacks
  // being stepped through.
  ViewportHistory::append_bounded(to, *viewport);
  if (!dataset) return;
  const TimeRange target = clamp_to_extent(wanted.start_ms, wanted.end_ms, *dataset);
  if (target.start_ms >= target.end_ms) return;
  show_viewport(target, region);
}

// Repeats the last request with the same range and width when the ticked or visible charts now
// call for other series. An unchanged selection costs no new query.
void DesktopApp::request_ticked_series() {
  if (!dataset || reads_every_series(*dataset) || !last_chart_request) return;
  if (series_to_request(dataset.get(), checked_series, columns_in_sight) ==
      last_chart_request->series)
    return;
  const ViewportRequest last = *last_chart_request;
  request_charts(last.view_min_ms, last.view_max_ms, last.plot_width_points, last.pixels_per_point);
}

void DesktopApp::note_charts_in_sight(std::span<const size_t> columns) {
  // The flag lets the first report count even when it is empty, since it would otherwise equal the
  // initially empty list and be dropped.
  if (columns_in_sight_known && std::ranges::equal(columns, columns_in_sight)) return;
  columns_in_sight.assign(columns.begin(), columns.end());
  columns_in_sight_known = true;
  request_ticked_series();
}

bool DesktopApp::chart_queries_paused() const {
  // A chart query takes a newer generation from the counter the build shares, which would
  // make the running build stale: it would stop without a word and the status would stay
  // "Preparing data". While the current source builds, the view therefore stays put.
  return status == DatasetStatus::Preparing;
}

void DesktopApp::set_data_view_range(int64_t start_ms, int64_t end_ms) {
  if (!dataset) return;
  const TimeRange range = clamp_to_extent(start_ms, end_ms, *dataset);
  // Equal ends pass here, unlike in the chart viewport: both ends are inclusive, so a single
  // millisecond can still hold rows.
  if (range.end_ms < range.start_ms) {
    status_text = "Data View range must be increasing";
    return;
  }
  data_view_range = range;
  // The selected row is a position within the range, so after a change it would point at a
  // different row. The cache must be emptied before page 0 is requested, or a cached or pending
  // page 0 of the old range would stop the request.
  data_view_selected_row.reset();
  clear_table_cache();
  request_table_page(0);
}

void DesktopApp::request_table_page(uint64_t page) {
  if (table_pages.contains(page)) return;
  // The insertion marks the page as in flight, and a second request for it ends here. The early
  // returns below must take the mark off again, or the page could not be requested until the cache
  // is cleared.
  if (!pending_table_pages.insert(page).second) return;
  // Until a first page has brought the total, no page counts as beyond it. Testing against 2^56
  // first keeps the multiplication from wrapping for page sizes up to 256 rows.
  const bool beyond_total =
      data_view_total_rows &&
      (page >= (uint64_t{1} << 56) || page * kTablePageRows >= *data_view_total_rows);
  if (beyond_total || !dataset_key || !data_view_range) {
    pending_table_pages.erase(page);
    return;
  }
  if (!controller.runtime) {
    data_view_error = std::string(kRuntimeNotAttached);
    pending_table_pages.erase(page);
    return;
  }
  controller.table_request_id += 1;
  controller.runtime->submit_table_page(
      *dataset_key, controller.table_request_id,
      TablePageRange{data_view_range->start_ms, data_view_range->end_ms, page, kTablePageRows});
}

void DesktopApp::touch_table_page(uint64_t page) {
  // Removing the old entry first keeps a page in the list once, with the most recently used at the
  // tail.
  std::erase(table_page_lru, page);
  table_page_lru.push_back(page);
}

void DesktopApp::clear_table_cache() {
  table_cache_clears_ += 1;
  table_pages.clear();
  table_page_lru.clear();
  pending_table_pages.clear();
  data_view_total_rows.reset();
  data_view_error.reset();
  data_view_scroll_points = 0;
}

void DesktopApp::sync_range_inputs(int64_t start_ms, int64_t end_ms) {
  range_start_text = fmt::format("{}", start_ms);
  range_end_text = fmt::format("{}", end_ms);
  // If a time has no calendar form, the earlier parts stay while the text above still shows the
  // new milliseconds.
  if (std::optional<UtcDateTimeParts> parts = ms_to_utc_parts(start_ms)) range_start_parts = *parts;
  if (std::optional<UtcDateTimeParts> parts = ms_to_utc_parts(end_ms)) range_end_parts = *parts;
}

void DesktopApp::insert_table_page(std::shared_ptr<const TablePageResult> page) {
  // Read before the pointer is moved into the map, after which `page` is empty.
  const uint64_t number = page->page;
  pending_table_pages.erase(number);
  data_view_total_rows = page->total_rows;
  data_view_error.reset();
  table_pages.insert_or_assign(number, std::move(page));
  touch_table_page(number);
  const bool keeps_a_page = data_view_selected_row.has_value();
  // Integer division finds the page: with 100 rows to a page, row 250 lies on page 2.
  const uint64_t kept_page = keeps_a_page ? *data_view_selected_row / kTablePageRows : 0;
  // The selected row's page counts among the cached pages but is never evicted: it goes back
  // to the tail, and the next least recently used page goes instead.
  while (table_page_lru.size() > kCachedTablePages) {
    const uint64_t oldest = table_page_lru.front();
    table_page_lru.erase(table_page_lru.begin());
    if (keeps_a_page && oldest == kept_page) {
      // At most one page is spared, so the loop ends as long as kCachedTablePages is at least 1:
      // another page then comes to the front next.
      table_page_lru.push_back(oldest);
      continue;
    }
    table_pages.erase(oldest);
  }
}

}  // namespace morrowtide
