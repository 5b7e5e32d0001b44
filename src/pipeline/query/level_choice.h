#pragma once

#include <cstdint>

#include "data/cache/manifest.h"
#include "platform/error.h"

namespace morrowtide {

// The number of horizontal buckets the reduction divides a view into: about one per
// physical pixel, at least 512 and at most 4096, and capped so that four points per bucket
// and series stay within the plot point budget. Never below 1.
uint64_t bucket_budget(double plot_width_points, double pixels_per_point, uint64_t series_count);

// The source of a view's points: 0 for the Base rows, otherwise the `level` of one manifest
// entry: the coarsest level with at least eight of its buckets per plotted bucket, else the
// Base rows when the rows expected in view fit one series' share of the point budget, else
// the finest level. Fails only when the finest level is needed and the manifest lists none.
// Allocates nothing on success.
Result<uint8_t> choose_lod_level(const CacheManifest& manifest, int64_t view_min_ms,
                                 int64_t view_max_ms, double plot_width_points,
                                 double pixels_per_point);
// The same for a query that reads `series_count` of the manifest's series.
Result<uint8_t> choose_lod_level(const CacheManifest& manifest, uint64_t series_count,
                                 int64_t view_min_ms, int64_t view_max_ms, double plot_width_points,
                                 double pixels_per_point);

}  // namespace morrowtide
