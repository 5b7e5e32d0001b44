// The column panel's choices: the time axis and the ticked series.

#include "app/desktop/column_actions.h"

#include "app/desktop/desktop_app.h"

namespace morrowtide {
namespace {

void store_tick(DesktopApp& app, size_t index, bool ticked) {
  ColumnDescriptor& column = app.columns[index];
  if (ticked) {
    app.checked_series.insert(column.name);
  } else {
    app.checked_series.erase(column.name);
  }
  column.plotted = ticked;
}

}  // namespace

bool is_eligible(const DesktopApp& app, size_t index) {
  return index < app.columns.size() && app.columns[index].is_numeric &&
         index != app.time_axis_column;
}

void refresh_named_columns(DesktopApp& app) {
  app.named_columns.clear();
  uint64_t next = 1;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    NamedColumn& named =
        app.named_columns.try_emplace(app.columns[i].name, NamedColumn{i, 0}).first->second;
    if (!is_eligible(app, i)) continue;
    const uint64_t ordinal = next++;
    if (named.series_ordinal == 0) named.series_ordinal = ordinal;
  }
}

Rgba chart_colour(const std::vector<ColumnDescriptor>& columns, const NamedColumns& named,
                  std::string_view name) {
  const auto found = named.find(name);
  if (found == named.end() || found->second.first_index >= columns.size()) {
    return kDefaultSeriesColour;
  }
  return columns[found->second.first_index].colour;
}

void choose_time_axis(DesktopApp& app, size_t index) {
  if (index >= app.columns.size() || index == app.time_axis_column) return;
  if (!app.columns[index].is_time_candidate) return;
  app.time_axis_column = index;
  store_tick(app, index, false);
  refresh_named_columns(app);
}

void set_all_series(DesktopApp& app, bool ticked) {
  for (size_t i = 0; i < app.columns.size(); ++i) store_tick(app, i, ticked && is_eligible(app, i));
}

void set_series(DesktopApp& app, size_t index, bool ticked) {
  if (is_eligible(app, index)) store_tick(app, index, ticked);
}

void toggle_series(DesktopApp& app, size_t index) {
  if (is_eligible(app, index)) {
    store_tick(app, index, !app.checked_series.contains(app.columns[index].name));
  }
}

}  // namespace morrowtide
