#pragma once

#include <string>
#include <vector>

#include "gui/column_widths.h"
#include "pipeline/m4/m4.h"

namespace morrowtide {

// Buffers that drawing fills anew in every frame. They are kept from frame to frame with the
// window, so that their room is reused and a steady frame allocates nothing.
struct FrameScratch {
  // The column panel.
  std::string search_hint;
  std::string time_axis_label;     // the time-axis selector's preview
  std::string time_axis_drawable;  // the preview as drawn, when it differs
  std::vector<bool> column_grips;  // per column of the column table: its grip in use
  // The charts: the empty series a chart draws while its series is not read yet.
  M4Series waiting_chart;
  // The Data View.
  std::vector<ColumnWidthSpec> data_view_specs;  // the "Row" column, then the data columns
  std::vector<bool> data_view_grips;
  std::vector<float> data_view_offsets;
};

// What the drawing of one window keeps from frame to frame beside the application, which it
// only reads. Each window (each ImGui context) has its own.
struct DrawState {
  ColumnWidthStore column_widths;  // every table's, by its identity; never saved
  FrameScratch scratch;
};

}  // namespace morrowtide
