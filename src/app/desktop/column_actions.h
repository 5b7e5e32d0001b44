#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/cache/manifest.h"
#include "platform/colour.h"
#include "platform/columnar.h"

namespace morrowtide {

class DesktopApp;

// One column of the inspected schema as the column panel shows it.
struct ColumnDescriptor {
  std::string name;
  std::string type_label;  // "i64", "f32", "f64", "text", or the type's own name
  Rgba colour = kDefaultSeriesColour;
  bool is_time_candidate = false;  // Int64 or Utf8: may serve as X
  bool is_numeric = false;
  bool plotted = false;  // its index is in checked_series
};

// The series of a ready dataset by id, each with the index of its column in the column
// list. Columns may share a name, so a series is found by its id, never by its name.
using SeriesColumns = std::map<std::string, size_t, std::less<>>;

// The columns of `columns` that the dataset made series of; a manifest entry whose index
// does not name a column of that name (another source's manifest) is left out.
SeriesColumns series_columns_of(const CacheManifest& manifest,
                                const std::vector<ColumnDescriptor>& columns);
// The column of a series, or nothing when it has none.
std::optional<size_t> series_column(const SeriesColumns& series_columns, std::string_view id);

// A column that can be ticked for charting: numeric and not the time axis.
bool is_eligible(const DesktopApp& app, size_t index);
// Rebuilds `series_ordinals` from the column list and the time axis, which it derives from:
// the eligible columns numbered 1, 2, 3, ... in column order, 0 for every other column. With
// them it rebuilds `all_series_ticked`.
void refresh_series_ordinals(DesktopApp& app);
// Rebuilds `all_series_ticked`: every eligible column is ticked, and there is one.
void refresh_all_series_ticked(DesktopApp& app);
// The colour a chart of the column is drawn in: the column's own, or the default series
// colour for an index outside the list.
Rgba chart_colour(const std::vector<ColumnDescriptor>& columns, size_t index);

// Makes a time-axis candidate the time axis; the column is unticked.
void choose_time_axis(DesktopApp& app, size_t index);
// The header tick box: ticks every eligible column, or unticks every column.
void set_all_series(DesktopApp& app, bool ticked);
// A row's tick: sets (tick box) or toggles (a click elsewhere on the row) an eligible column.
void set_series(DesktopApp& app, size_t index, bool ticked);
void toggle_series(DesktopApp& app, size_t index);

// The search text as the column search uses it: Unicode white space trimmed, fully
// lower-cased.
std::string column_filter_query(std::string_view search);

// The column search: the columns whose lower-cased name contains the query, in column order.
// The names are lower-cased once per column list and the columns matched once per search
// text, so that frames in which neither changes find the answer ready.
class ColumnSearch {
 public:
  // The indices of the columns of `schema`, described by `columns`, that match `search`.
  std::span<const size_t> matching(const SchemaRef& schema,
                                   const std::vector<ColumnDescriptor>& columns,
                                   std::string_view search);

 private:
  // The column list is made from the schema and replaced only together with it.
  SchemaRef schema_;
  std::vector<std::string> lowered_names_;
  std::optional<std::string> search_;  // what `matching_` was found for
  std::vector<size_t> matching_;
};

}  // namespace morrowtide
