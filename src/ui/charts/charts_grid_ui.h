#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/column_actions.h"
#include "data/cache/manifest.h"
#include "gui/palette.h"
#include "pipeline/m4/m4.h"
#include "ui/charts/chart_panel_ui.h"

namespace morrowtide {

// What the chart grid draws from in one frame.
struct ChartGridItems {
  ChartFrameView view;
  const std::vector<M4Series>& series;  // in the result's order
  const std::set<size_t>& ticked;       // the ticked columns, by index
  // The column of each series, whose series ordinal numbers the chart and whose colour it
  // takes.
  const SeriesColumns& series_columns;
  const std::vector<uint64_t>& series_ordinals;  // per column
  const std::vector<ColumnDescriptor>& descriptors;
  size_t columns = 1;
  // A wide source: a chart for every ticked series of this dataset, those not read empty.
  const CacheManifest* wide = nullptr;
};

// What the grid leaves for its caller: the columns of the charts drawn in sight, in order,
// and the empty series it draws a chart not read yet with. Both keep their room.
struct ChartGridScratch {
  std::vector<size_t>& in_sight;
  M4Series& waiting;
};

// One chart per ticked series, in rows of `columns` cells 10 points apart. The grid's identity
// follows the change counter and the column count, so a change of either starts every chart
// afresh.
void charts_grid(const ChartGridItems& items, ChartGridScratch scratch,
                 ChartFrameExchange& exchange);

// A small chart glyph, the title and the hint, one below the other from the top of the free
// area, each centred horizontally. Both texts are the interface's own.
void empty_state_card(std::string_view title, std::string_view hint);

}  // namespace morrowtide
