// The column panel's choices: the time axis and the ticked series, and the column search.

#include "app/desktop/column_actions.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "app/desktop/desktop_app.h"

namespace morrowtide {
namespace {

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
  refresh_all_series_ticked(app);
}

void refresh_all_series_ticked(DesktopApp& app) {
  bool any = false;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    if (!is_eligible(app, i)) continue;
    if (!app.checked_series.contains(app.columns[i].name)) {
      app.all_series_ticked = false;
      return;
    }
    any = true;
  }
  app.all_series_ticked = any;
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
  refresh_all_series_ticked(app);
}

void set_series(DesktopApp& app, size_t index, bool ticked) {
  if (!is_eligible(app, index)) return;
  store_tick(app, index, ticked);
  refresh_all_series_ticked(app);
}

void toggle_series(DesktopApp& app, size_t index) {
  if (!is_eligible(app, index)) return;
  store_tick(app, index, !app.checked_series.contains(app.columns[index].name));
  refresh_all_series_ticked(app);
}

std::string column_filter_query(std::string_view search) {
  const icu::UnicodeString text = unicode(search);
  int32_t begin = 0;
  int32_t end = text.length();
  while (begin < end && u_isUWhiteSpace(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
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
    search_.reset();
  }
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
