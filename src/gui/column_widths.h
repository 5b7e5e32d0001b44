#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace morrowtide {

// The height of a table's header row in points.
inline constexpr float kTableHeaderHeight = 30.0f;

// Widths of a table's columns in points.
struct ColumnWidthSpec {
  float default_width_points = 0.0f;
  float min_width_points = 0.0f;
  float max_width_points = 0.0f;
};

// Column widths kept per table identity (never saved).
class ColumnWidthStore {
 public:
  // The stored widths when there is one for each column of `specs`, else the defaults.
  std::vector<float> widths(uint32_t table_id, const std::vector<ColumnWidthSpec>& specs) const;
  void store(uint32_t table_id, std::vector<float> widths);
  // The stored widths themselves, set to the defaults first when there is not one for each
  // column of `specs`; a table that changes them in place needs no copy and no store.
  std::vector<float>& stored(uint32_t table_id, std::span<const ColumnWidthSpec> specs);

 private:
  std::map<uint32_t, std::vector<float>> widths_;
};

// 0, then the running sums of the widths.
std::vector<float> column_offsets(const std::vector<float>& widths);
// The same into `offsets`, whose room is reused.
void column_offsets(const std::vector<float>& widths, std::vector<float>& offsets);
// The same into `offsets`, which holds one more than `widths`.
void column_offsets(std::span<const float> widths, std::span<float> offsets);
// A width dragged by `dx` points, within its limits.
float dragged_width(float width, float dx, const ColumnWidthSpec& spec);

}  // namespace morrowtide
