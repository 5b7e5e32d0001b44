/*
 * Turns the record of a finished cache into the JSON text of its manifest, and artifact paths into
 * the relative form stored there. serialize_manifest drives one JsonWriter from the outer object
 * inwards and hands it to the static helpers for the nested records, so the order of the calls is
 * the order of the keys in the file.
 */
#include "data/cache/manifest.h"

#include "observability/observability.h"
#include "platform/fs.h"
#include "platform/json_writer.h"

namespace morrowtide {

std::string_view x_input_kind_text(XInputKind kind) {
  // Whatever is not EpochMs is written as "fixed_text", so a new enumerator needs its own case
  // here.
  return kind == XInputKind::EpochMs ? "epoch_ms" : "fixed_text";
}

// Compares the paths part by part: dataset "a/b" and file "a/b/c/d" give "c/d", while a file below
// "a/bc" does not match, as it would by text prefix. Nothing is normalized, so "./a/b" and "a/b/c"
// already differ in their first part and panic.
std::string relative_artifact_path(const std::filesystem::path& dataset_dir,
                                   const std::filesystem::path& file) {
  auto part = file.begin();
  for (const auto& dir_part : dataset_dir) {
    if (dir_part.empty()) continue;  // a trailing separator
    if (part == file.end() || *part != dir_part) {
      panic("artifact path lies inside the dataset directory");
    }
    ++part;
  }
  std::filesystem::path rest;
  for (; part != file.end(); ++part) rest /= *part;
  return path_text(rest);
}

namespace {

void write_level(JsonWriter& w, const LodLevelEntry& level) {
  w.begin_object();
  w.key("level");
  w.uint_value(level.level);
  w.key("rows_per_bucket");
  w.uint_value(level.rows_per_bucket);
  w.key("bucket_count");
  w.uint_value(level.bucket_count);
  w.key("file");
  w.string_value(level.file);
  w.key("file_size");
  w.uint_value(level.file_size);
  w.key("write_ms");
  w.float_value(level.write_ms);
  w.end_object();
}

void write_series(JsonWriter& w, const SeriesEntry& series) {
  w.begin_object();
  w.key("id");
  w.string_value(series.id);
  w.key("source_column_name");
  w.string_value(series.source_column_name);
  w.key("source_column_index");
  // The index, not the name, leads to the series' column in the Base file, where headers may have
  // been renamed.
  w.uint_value(series.source_column_index);
  w.end_object();
}

// Fields are listed by hand: a new BuildMetrics field reaches the file only when it is added here.
void write_metrics(JsonWriter& w, const BuildMetrics& m) {
  w.begin_object();
  w.key("total_build_ms");
  w.float_value(m.total_build_ms);
  w.key("source_bytes");
  w.uint_value(m.source_bytes);
  w.key("base_bytes");
  w.uint_value(m.base_bytes);
  w.key("lod_bytes");
  w.uint_value(m.lod_bytes);
  w.key("record_batches");
  w.uint_value(m.record_batches);
  w.key("csv_read_ms");
  w.float_value(m.csv_read_ms);
  w.key("x_normalize_ms");
  w.float_value(m.x_normalize_ms);
  w.key("lod_aggregate_ms");
  w.float_value(m.lod_aggregate_ms);
  w.key("base_write_ms");
  w.float_value(m.base_write_ms);
  w.key("finalize_ms");
  w.float_value(m.finalize_ms);
  w.key("source_mb_per_second");
  w.float_value(m.source_mb_per_second);
  w.end_object();
}

}  // namespace

Result<std::string> serialize_manifest(const CacheManifest& manifest) {
  JsonWriter w(kManifestFloatStyle);
  w.begin_object();
  w.key("x_column_name");
  w.string_value(manifest.x_column_name);
  w.key("x_input_kind");
  w.string_value(x_input_kind_text(manifest.x_input_kind));
  w.key("row_count");
  w.uint_value(manifest.row_count);
  w.key("x_min_ms");
  w.int_value(manifest.x_min_ms);
  w.key("x_max_ms");
  w.int_value(manifest.x_max_ms);
  w.key("base_file");
  w.string_value(manifest.base_file);
  w.key("levels");
  w.begin_array();
  for (const LodLevelEntry& level : manifest.levels) write_level(w, level);
  w.end_array();
  w.key("series");
  w.begin_array();
  for (const SeriesEntry& series : manifest.series) write_series(w, series);
  w.end_array();
  w.key("build_metrics");
  write_metrics(w, manifest.build_metrics);
  w.end_object();
  // finish() is called on an rvalue, so `w` must not be used afterwards; its Result goes to the
  // caller unchanged.
  return std::move(w).finish();
}

}  // namespace morrowtide
