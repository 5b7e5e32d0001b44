#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/columnar.h"

#include "ui/table/data_view_rules.h"

namespace morrowtide {

// The cached pages as the table reads them in one frame; the cache is not changed while the
// frame is drawn.
using PageSnapshot = std::map<uint64_t, std::shared_ptr<const TablePageResult>>;

// What the Data View table reads and fills in one frame.
struct DataViewTable {
  ImGuiID id = 0;
  const std::vector<ColumnWidthSpec>* specs = nullptr;  // the "Row" column, then the data columns
  // Points, one per column of `specs`, changed in place by dragging: the stored widths.
  std::vector<float>* widths = nullptr;
  // Room kept from frame to frame: per column, whether its grip is in use, and the offsets.
  std::vector<bool>* grips = nullptr;
  std::vector<float>* offsets = nullptr;
  std::span<const Field> columns;        // the data columns, headed by their names
  float available_height_points = 0.0f;  // for the header and the body
  uint64_t total_rows = 0;
  const PageSnapshot* pages = nullptr;
  PageUse* use = nullptr;                // filled with the pages of the rows built
  std::optional<uint64_t> selected_row;  // a click on a loaded row changes it
  int64_t scroll_points = 0;             // the body's scroll offset
  std::optional<int64_t> scrolled_to;    // set when the wheel or the scroll bar moved it
};

// The header with its column grips, then the body. The body's scroll offset is whole points in
// 64 bits (ImGui's positions are 32-bit floats, too coarse for millions of rows); the body
// builds only the rows that meet its visible part, plus one, at exact positions, and maps its
// own scroll bar and the mouse wheel onto the offset.
void data_view_table(DataViewTable& table);

// Where the body's rows go: `top` is the screen position of the body's top left corner, which
// shows the content at `offset_points`.
struct BodyPlacement {
  ImVec2 top;
  int64_t offset_points = 0;
};
// Builds the rows [rows.first, rows.end): loaded rows from the snapshot, placeholders for the
// others; records their pages and takes a click on a loaded row as its selection.
void data_view_rows(DataViewTable& table, const std::vector<float>& offsets,
                    BodyPlacement placement, RowSpan rows);
// One loaded row at `at`, the row `offset` of the range; true when it was clicked.
bool data_view_row(ImVec2 at, const std::vector<float>& offsets, ImU32 base_fill, bool selected,
                   uint64_t offset, const TableRow& row);
// A row whose page has not arrived, showing "Loading"; true when it was clicked.
bool data_view_placeholder_row(ImVec2 at, const std::vector<float>& offsets, ImU32 base_fill,
                               bool selected, uint64_t offset);

}  // namespace morrowtide
