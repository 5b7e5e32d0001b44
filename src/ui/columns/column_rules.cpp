#include "ui/columns/column_rules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/utf8.h"

namespace morrowtide {
namespace {

std::string lower_case(const icu::UnicodeString& text) {
  icu::UnicodeString lowered(text);
  lowered.toLower(icu::Locale::getRoot());
  std::string out;
  lowered.toUTF8String(out);
  return out;
}

}  // namespace

std::string time_axis_label(std::string_view name) {
  size_t characters = 0;
  size_t cut = name.size();
  for (size_t pos = 0; pos < name.size();) {
    if (characters == 15) cut = pos;
    decode_utf8(name, pos);
    ++characters;
  }
  if (characters <= 18) return "Time Axis: " + std::string(name);
  return "Time Axis: " + std::string(name.substr(0, cut)) + "...";
}

bool load_enabled(const DesktopApp& app) {
  return app.time_axis_column < app.columns.size() &&
         app.columns[app.time_axis_column].is_time_candidate;
}

bool all_series_ticked(const DesktopApp& app) {
  bool any = false;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    if (!is_eligible(app, i)) continue;
    if (!app.checked_series.contains(app.columns[i].name)) return false;
    any = true;
  }
  return any;
}

std::string column_filter_query(std::string_view search) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(search.data(), static_cast<int32_t>(search.size())));
  int32_t begin = 0;
  int32_t end = text.length();
  while (begin < end && u_isUWhiteSpace(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) {
    end = text.moveIndex32(end, -1);
  }
  return lower_case(text.tempSubStringBetween(begin, end));
}

std::vector<size_t> filtered_columns(const DesktopApp& app, std::string_view query) {
  std::vector<size_t> matching;
  for (size_t i = 0; i < app.columns.size(); ++i) {
    const std::string& name = app.columns[i].name;
    if (query.empty() || lower_case(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                        name.data(), static_cast<int32_t>(name.size()))))
                                 .find(query) != std::string::npos) {
      matching.push_back(i);
    }
  }
  return matching;
}

std::vector<ColumnWidthSpec> column_table_specs(float available_points) {
  return {{std::max(available_points - 155.0f, 120.0f), 100.0f, 480.0f},
          {65.0f, 50.0f, 120.0f},
          {90.0f, 70.0f, 140.0f}};
}

std::vector<float> fill_panel_width(std::vector<float> widths, float available_points) {
  float sum = 0.0f;
  for (float width : widths) sum += width;
  if (!widths.empty() && available_points > sum) widths.front() += available_points - sum;
  return widths;
}

bool time_axis_change_pending(const DesktopApp& app) {
  if (!app.schema || !app.dataset || app.time_axis_column >= app.schema->size()) return false;
  return app.schema->field(app.time_axis_column).name != app.dataset->x_column_name;
}

}  // namespace morrowtide
