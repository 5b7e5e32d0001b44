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
  bool plotted = false;  // the name is in checked_series
};

// Where a column name stands in the column list: the first column of that name and, when a
// column of that name can be charted, its series ordinal: the chartable columns numbered 1,
// 2, 3, ... in column order (0: none of that name can be charted).
struct NamedColumn {
  size_t first_index = 0;
  uint64_t series_ordinal = 0;
  friend bool operator==(const NamedColumn&, const NamedColumn&) = default;
};
using NamedColumns = std::map<std::string, NamedColumn, std::less<>>;

// A column that can be ticked for charting: numeric and not the time axis.
bool is_eligible(const DesktopApp& app, size_t index);
// Rebuilds `named_columns` from the column list and the time axis, which it derives from,
// and with them `all_series_ticked`.
void refresh_named_columns(DesktopApp& app);
// Rebuilds `all_series_ticked`: every eligible column is ticked, and there is one.
void refresh_all_series_ticked(DesktopApp& app);
// The colour a chart of the named column is drawn in: its first column's, or the default
// series colour when no column has that name.
Rgba chart_colour(const std::vector<ColumnDescriptor>& columns, const NamedColumns& named,
                  std::string_view name);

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
