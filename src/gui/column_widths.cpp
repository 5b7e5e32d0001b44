/*
 * Keeps a list of column widths per table id and turns widths into column edges. A kept list
 * counts only while its length matches the table's columns; otherwise the defaults take its place.
 * Edges are running sums, so changing one width through a drag shifts the edges after it.
 */
#include "gui/column_widths.h"

#include <algorithm>
#include <utility>

namespace morrowtide {

std::vector<float> ColumnWidthStore::widths(uint32_t table_id,
                                            const std::vector<ColumnWidthSpec>& specs) const {
  const auto stored = widths_.find(table_id);
  // The lookup adds no entry, so defaults returned from here are not kept.
  if (stored != widths_.end() && stored->second.size() == specs.size()) return stored->second;
  std::vector<float> defaults;
  defaults.reserve(specs.size());
  for (const ColumnWidthSpec& spec : specs) defaults.push_back(spec.default_width_points);
  return defaults;
}

void ColumnWidthStore::store(uint32_t table_id, std::vector<float> widths) {
  widths_.insert_or_assign(table_id, std::move(widths));
}

std::vector<float>& ColumnWidthStore::stored(uint32_t table_id,
                                             std::span<const ColumnWidthSpec> specs) {
  std::vector<float>& widths = widths_[table_id];
  // An id seen for the first time has an empty list and takes the defaults here too.
  if (widths.size() != specs.size()) {
    widths.clear();
    for (const ColumnWidthSpec& spec : specs) widths.push_back(spec.default_width_points);
  }
  return widths;
}

std::vector<float> column_offsets(const std::vector<float>& widths) {
  std::vector<float> offsets;
  column_offsets(widths, offsets);
  return offsets;
}

void column_offsets(const std::vector<float>& widths, std::vector<float>& offsets) {
  offsets.resize(widths.size() + 1);
  column_offsets(std::span<const float>(widths), std::span<float>(offsets));
}

void column_offsets(std::span<const float> widths, std::span<float> offsets) {
  if (offsets.empty()) return;
  offsets[0] = 0.0f;
  // The shorter span ends the loop: widths 50, 30 with three offsets give 0, 50, 80.
  for (size_t j = 0; j < widths.size() && j + 1 < offsets.size(); ++j) {
    offsets[j + 1] = offsets[j] + widths[j];
  }
}

float dragged_width(float width, float dx, const ColumnWidthSpec& spec) {
  // std::clamp needs a minimum no greater than the maximum.
  return std::clamp(width + dx, spec.min_width_points, spec.max_width_points);
}

}  // namespace morrowtide
