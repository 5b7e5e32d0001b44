#include "ui/charts/charts_grid_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/palette.h"
#include "gui/surface_widgets_ui.h"
#include "gui/text_ui.h"

namespace morrowtide {
namespace {

constexpr FontSpec kCardTitleFont{FontFamily::Proportional, 18.0f};

// Moves the cursor so that an item `width` pixels wide is centred in [left, left + span].
void card_centre_next_item(float left, float span, float width) {
  ImGui::SetCursorScreenPos(
      ImVec2(left + std::max(0.0f, (span - width) * 0.5f), ImGui::GetCursorScreenPos().y));
}

void chart_glyph() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 min = window->DC.CursorPos;
  const ImRect rect(min, ImVec2(min.x + pt(44.0f), min.y + pt(24.0f)));
  ImGui::ItemSize(rect);
  if (!ImGui::ItemAdd(rect, 0)) return;
  const ImVec2 c = rect.GetCenter();
  const ImVec2 path[] = {ImVec2(rect.Min.x, c.y + pt(4.0f)), ImVec2(c.x, c.y - pt(5.0f)),
                         ImVec2(rect.Max.x, c.y + pt(2.0f))};
  window->DrawList->AddLine(path[0], path[1], palette::kAccent, pt(2.0f));
  window->DrawList->AddLine(path[1], path[2], palette::kAccent, pt(2.0f));
}

// A chart, numbered by its column's series ordinal, else by its place; the grid notes its
// column when the chart lies in sight.
void grid_chart(const ChartGridItems& items, const M4Series& series, size_t column, size_t position,
                ChartGridScratch scratch, ChartFrameExchange& exchange) {
  const uint64_t ordinal =
      column < items.series_ordinals.size() ? items.series_ordinals[column] : 0;
  Rgba colour = chart_colour(items.descriptors, column);
  if (position % std::max<size_t>(items.columns, 1) != 0) ImGui::SameLine();
  chart_panel_ui(series, ordinal != 0 ? ordinal : position + 1, colour, position, items.view,
                 exchange);
  if (ImGui::IsRectVisible(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) {
    scratch.in_sight.push_back(column);
  }
}

// Keeps the place of a chart `cell` large that would lie out of sight, so that thousands of
// charts cost little to lay out; false when it would be in sight, to be drawn.
bool skip_out_of_sight(ImVec2 cell, size_t position, size_t columns) {
  if (position % std::max<size_t>(columns, 1) != 0) ImGui::SameLine();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  if (ImGui::IsRectVisible(min, ImVec2(min.x + cell.x, min.y + cell.y))) return false;
  ImGui::Dummy(cell);
  return true;
}

// The charts of a wide source: one per ticked series of its dataset, in the dataset's order.
// The result holds the series it read in the same order; one it did not read draws as an empty
// chart until a result reads it.
void wide_charts(const ChartGridItems& items, ChartGridScratch scratch,
                 ChartFrameExchange& exchange) {
  auto read = items.series.begin();
  size_t position = 0;
  ImVec2 cell(0.0f, 0.0f);  // the first chart's size, which every chart of the grid shares
  for (const SeriesEntry& entry : items.wide->series) {
    const std::optional<size_t> column = series_column(items.series_columns, entry.id);
    const bool is_read = read != items.series.end() && read->id == entry.id;
    const M4Series* series = is_read ? &*read++ : nullptr;
    if (!column || !items.ticked.contains(*column)) continue;
    if (position > 0 && skip_out_of_sight(cell, position, items.columns)) {
      ++position;
      continue;
    }
    if (series == nullptr) {
      scratch.waiting.id = entry.id;
      scratch.waiting.source_column_name = entry.source_column_name;
      scratch.waiting.points.clear();
      series = &scratch.waiting;
    }
    grid_chart(items, *series, *column, position++, scratch, exchange);
    if (position == 1) cell = ImGui::GetItemRectSize();
  }
}

}  // namespace

void charts_grid(const ChartGridItems& items, ChartGridScratch scratch,
                 ChartFrameExchange& exchange) {
  const size_t columns = std::max<size_t>(items.columns, 1);
  const uint64_t identity[2] = {items.view.viewport_change_counter, columns};
  ImGui::PushOverrideID(
      ImHashData(identity, sizeof identity, ImGui::GetCurrentWindow()->IDStack.back()));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(10.0f), pt(10.0f)));
  if (items.wide != nullptr) {
    wide_charts(items, scratch, exchange);
  } else {
    size_t position = 0;
    for (const M4Series& series : items.series) {
      const std::optional<size_t> column = series_column(items.series_columns, series.id);
      if (!column || !items.ticked.contains(*column)) continue;
      grid_chart(items, series, *column, position++, scratch, exchange);
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void empty_state_card(std::string_view title, std::string_view hint) {
  const float left = ImGui::GetCursorScreenPos().x;
  const float span = ImGui::GetContentRegionAvail().x;
  card_centre_next_item(left, span, pt(44.0f));
  chart_glyph();
  card_centre_next_item(left, span, text_size(title, kCardTitleFont).x);
  text(title, kCardTitleFont, palette::kPrimaryText);
  // A hint wider than the panel goes on as many centred lines as it needs.
  const FontSpec body = text_style_font(TextStyle::Body);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  for (const std::string_view line : wrapped_lines(hint, body, span)) {
    card_centre_next_item(left, span, text_size(line, body).x);
    text(line, body, palette::kSecondaryText);
  }
  ImGui::PopStyleVar();
}

}  // namespace morrowtide
