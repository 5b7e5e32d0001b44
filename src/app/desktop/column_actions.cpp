// The column panel's choices: the time axis and the ticked series, and the column search.

#include "app/desktop/column_actions.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "app/desktop/desktop_app.h"

namespace morrowtide {
namespace {

// The root locale keeps lower-casing the same on every machine: "I" becomes "i" even where the
// user's language is Turkish.
std::string lower_case(const icu::UnicodeString& text) {
  icu::UnicodeString lowered(text);
  lowered.toLower(icu::Locale::getRoot());
  std::string out;
  lowered.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// A name lower-cased as the search compares it. ASCII text, the usual column name, needs no
// Unicode tables: its full lower-casing maps A-Z alone.
std::string lowered_name(std::string_view name) {
  if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) {
    return lower_case(unicode(name));
  }
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Keeps the two records of a tick, checked_series and the column's plotted flag, in step. The
// index must lie inside columns, as it is not checked here, and all_series_ticked goes stale until
// the caller refreshes it.
void store_tick(DesktopApp& app, size_t index, bool ticked) {
  if (ticked) {
    app.checked_series.insert(index);
  } else {
    app.checked_series.erase(index);
  }
  app.columns[index].plotted = ticked;
}

}  // namespace

bool is_eligible(const DesktopApp& app, size_t index) {
  return index < app.columns.size() && app.columns[index].is_numeric &&
         index != app.time_axis_column;
}

// Needed after a change of the columns or the time axis. With the time axis at 0, then a numeric,
// a text and a numeric column, the ordinals come out as 0, 1, 0, 2.
void refresh_series_ordinals(DesktopApp& app) {
  app.series_ordinals.assign(app.columns.size(), 0);
  uint64_t next = 1;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    if (is_eligible(app, i)) app.series_ordinals[i] = next++;
  }
  refresh_all_series_ticked(app);
}

void refresh_all_series_ticked(DesktopApp& app) {
  bool any = false;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    if (!is_eligible(app, i)) continue;
    if (!app.checked_series.contains(i)) {
      app.all_series_ticked = false;
      return;
    }
    any = true;
  }
  app.all_series_ticked = any;
}

SeriesColumns series_columns_of(const CacheManifest& manifest,
                                const std::vector<ColumnDescriptor>& columns) {
  SeriesColumns found;
  for (const SeriesEntry& series : manifest.series) {
    const uint64_t index = series.source_column_index;
    if (index < columns.size() && columns[index].name == series.source_column_name) {
      found.emplace(series.id, static_cast<size_t>(index));
    }
  }
  return found;
}

std::optional<size_t> series_column(const SeriesColumns& series_columns, std::string_view id) {
  const auto found = series_columns.find(id);
  if (found == series_columns.end()) return std::nullopt;
  return found->second;
}

Rgba chart_colour(const std::vector<ColumnDescriptor>& columns, size_t index) {
  return index < columns.size() ? columns[index].colour : kDefaultSeriesColour;
}

void choose_time_axis(DesktopApp& app, size_t index) {
  if (index >= app.columns.size() || index == app.time_axis_column) return;
  if (!app.columns[index].is_time_candidate) return;
  app.time_axis_column = index;
  // The new axis is no longer eligible, so its tick must go. The former axis, if numeric, becomes
  // eligible again, which is why the ordinals are rebuilt last: with three numeric columns, moving
  // the axis from 0 to 1 turns 0, 1, 2 into 1, 0, 2.
  store_tick(app, index, false);
  refresh_series_ordinals(app);
}

void set_all_series(DesktopApp& app, bool ticked) {
  // Writes ineligible columns too, as unticked, so no tick survives on the time axis or a text
  // column.
  for (size_t i = 0; i < app.columns.size(); ++i) store_tick(app, i, ticked && is_eligible(app, i));
  refresh_all_series_ticked(app);
}

void set_series(DesktopApp& app, size_t index, bool ticked) {
  if (!is_eligible(app, index)) return;
  store_tick(app, index, ticked);
  refresh_all_series_ticked(app);
}

void toggle_series(DesktopApp& app, size_t index) {
  if (!is_eligible(app, index)) return;
  store_tick(app, index, !app.checked_series.contains(index));
  refresh_all_series_ticked(app);
}

std::string column_filter_query(std::string_view search) {
  const icu::UnicodeString text = unicode(search);
  int32_t begin = 0;
  int32_t end = text.length();
  while (begin < end && u_isUWhiteSpace(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  // Steps by code point, not by UTF-16 unit, so a surrogate pair is never split. Text of white
  // space alone ends with begin equal to end and gives an empty query, which every name contains.
  while (end > begin && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) {
    end = text.moveIndex32(end, -1);
  }
  return lower_case(text.tempSubStringBetween(begin, end));
}

std::span<const size_t> ColumnSearch::matching(const SchemaRef& schema,
                                               const std::vector<ColumnDescriptor>& columns,
                                               std::string_view search) {
  if (schema != schema_ || lowered_names_.size() != columns.size()) {
    schema_ = schema;
    lowered_names_.clear();
    lowered_names_.reserve(columns.size());
    for (const ColumnDescriptor& column : columns) {
      lowered_names_.push_back(lowered_name(column.name));
    }
    // Forces a new match even for an unchanged text, because the old indices refer to the former
    // column list. An empty optional equals no text, not even an empty one.
    search_.reset();
  }
  // The returned span looks into matching_, so it holds only until a later call searches again.
  if (search_ == search) return matching_;
  search_ = search;
  const std::string query = column_filter_query(search);
  matching_.clear();
  for (size_t i = 0; i < lowered_names_.size(); ++i) {
    if (lowered_names_[i].find(query) != std::string::npos) matching_.push_back(i);
  }
  return matching_;
}

}  // namespace morrowtide
