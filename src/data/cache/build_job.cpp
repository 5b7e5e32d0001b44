/*
 * Builds a dataset's cache directory from its source files and describes the outcome in a
 * manifest. The schema is checked first, then the old directory is removed, the sources are
 * measured and the pipeline produces the base file and levels. The manifest is written after the
 * artifacts it lists. Progress reports double as the points where a build can be cancelled, and
 * errors travel up as results, some with context added.
 */
#include "data/cache/build_job.h"

#include <fmt/format.h>
#include <unistd.h>

#include <utility>

#include "data/cache/dataset_dir.h"
#include "observability/observability.h"
#include "pipeline/build/pipeline_build.h"
#include "pipeline/build/x_normalisation.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace morrowtide {

namespace {

std::unexpected<Error> cancelled() {
  return fail("cache build cancelled");
}

// Deletes what an earlier build left, but only a directory that a build created (marked)
// or an empty one; anything else at the path, a dangling link too, is left alone and fails
// the build.
Status replace_old_cache(const std::filesystem::path& dir) {
  // Nothing at the path counts as success, which is the case of a first build.
  if (!dataset_dir_present(dir)) return {};
  if (Status removable = check_dataset_dir_removable(dir); !removable) return removable;
  log_event(
      LogLevel::Info, kCacheTarget, "",
      {{"stage", LogValue::quoted("cache_replace")}, {"cache", LogValue::shown(path_text(dir))}});
  return remove_dataset_dir(dir);
}

Result<uint64_t> total_source_bytes(const std::vector<std::filesystem::path>& paths) {
  uint64_t total = 0;
  for (const std::filesystem::path& path : paths) {
    // The namespace is spelled out because a path argument also brings std::filesystem::file_size
    // into the lookup, which would make the plain name ambiguous.
    Result<uint64_t> size = morrowtide::file_size(path);
    if (!size) return fail(std::move(size).error().context(path_text(path)));
    total += *size;
  }
  return total;
}

// Gathers what the pipeline measured into one manifest. The artifacts are taken over, with the
// series list moved out of them, so the caller must not read them afterwards. Artifact paths are
// stored relative to the dataset directory.
CacheManifest make_manifest(const BuildRequest& request, BuildArtifacts&& artifacts,
                            std::string x_column_name, XInputKind kind, uint64_t source_bytes,
                            double total_build_ms) {
  CacheManifest m;
  m.x_column_name = std::move(x_column_name);
  m.x_input_kind = kind;
  m.row_count = artifacts.row_count;
  m.x_min_ms = artifacts.x_min_ms;
  m.x_max_ms = artifacts.x_max_ms;
  m.base_file = relative_artifact_path(request.datasets_dir, artifacts.base_file);
  uint64_t lod_bytes = 0;
  for (const FinishedLevel& level : artifacts.levels) {
    // The manifest keeps each level's size and also their sum, which is added up here so that the
    // two agree.
    lod_bytes += level.file_size;
    m.levels.push_back({level.level, level.rows_per_bucket, level.bucket_count,
                        relative_artifact_path(request.datasets_dir, level.path), level.file_size,
                        level.write_ms});
  }
  m.series = std::move(artifacts.series);
  BuildMetrics& metrics = m.build_metrics;
  metrics.total_build_ms = total_build_ms;
  metrics.source_bytes = source_bytes;
  metrics.base_bytes = artifacts.base_bytes;
  metrics.lod_bytes = lod_bytes;
  metrics.record_batches = artifacts.record_batches;
  metrics.csv_read_ms = artifacts.csv_read_ms;
  metrics.x_normalize_ms = artifacts.x_normalize_ms;
  metrics.lod_aggregate_ms = artifacts.lod_aggregate_ms;
  metrics.base_write_ms = artifacts.base_write_ms;
  metrics.finalize_ms = artifacts.finalize_ms;
  // A megabyte is 1048576 bytes here: 10485760 bytes in 2000 ms come to 10 / 2 = 5 per second.
  metrics.source_mb_per_second =
      (static_cast<double>(source_bytes) / 1048576.0) / (total_build_ms / 1000.0);
  return m;
}

Status write_manifest(const std::filesystem::path& dir, const CacheManifest& manifest) {
  // Turned into text before the file is created, so a manifest that cannot be serialized leaves no
  // empty file behind.
  Result<std::string> text = serialize_manifest(manifest);
  if (!text) return fail(std::move(text).error().context("serialize cache manifest"));
  const std::filesystem::path path = dir / "manifest.json";
  Result<int> fd = create_regular_file(path);
  // A failed creation takes the place of the write's outcome, so both are reported with the same
  // context further down.
  Status written = fd ? write_all(*fd, *text) : Status(fail(std::move(fd).error()));
  // The descriptor is closed even after a failed write, because `written` is tested last. A
  // failing close counts as a failed write, since some errors show only then, but it does not
  // replace an earlier error.
  if (fd && ::close(*fd) != 0 && written) written = fail(Error::last_os());
  if (!written) {
    return fail(path_error(std::move(written).error(), "write ready cache manifest", path));
  }
  return {};
}

// A schema without a series column cannot feed the pyramid; the build refuses it before
// it touches anything on disk.
Status check_schema(const BuildRequest& request) {
  // The rest of the build dereferences the schema and looks up the X column without testing again,
  // so both must be settled here. An index equal to the column count is already outside.
  if (!request.schema || request.x_column_index >= request.schema->size()) {
    return fail(fmt::format("X column index {} is outside the schema", request.x_column_index));
  }
  if (series_column_indices(*request.schema, request.x_column_index).empty()) {
    return fail(
        "source has no series column: no numeric column other than X whose name contains "
        "neither \"time\" nor \"date\"");
  }
  return {};
}

}  // namespace

Result<BuildOutcome> build_dataset_cache(BuildRequest request, BuildProgressReporter& reporter) {
  // A false return asks the build to stop. At this point the old cache is still untouched.
  if (!reporter.progress(0.02f)) return cancelled();
  if (Status schema_ok = check_schema(request); !schema_ok)
    return fail(std::move(schema_ok).error());
  if (Status replaced = replace_old_cache(request.datasets_dir); !replaced) {
    return fail(std::move(replaced).error().context("remove exact Morrowtide cache directory"));
  }
  Result<uint64_t> source_bytes = total_source_bytes(request.source_paths);
  if (!source_bytes) return fail(std::move(source_bytes).error().context("stat source CSV"));
  const Field& x_field = request.schema->field(request.x_column_index);
  // Copied out of the schema so that it can be moved into the manifest later.
  std::string x_column_name = x_field.name;
  Result<XInputKind> kind = choose_x_input_kind(x_field.type);
  if (!kind) return fail(std::move(kind).error());
  if (!reporter.progress(0.05f)) return cancelled();

  // The clock starts after the old cache is gone and the sources are measured, so the total time
  // and the throughput cover build_dataset alone.
  const auto build_start = MonotonicClock::now();
  Result<BuildArtifacts> artifacts = build_dataset(request, *kind, reporter);
  if (!artifacts) return fail(std::move(artifacts).error());
  const double total_build_ms = elapsed_ms(build_start);

  // Once the program is closing nothing more is written.
  if (reporter.stop_raised()) return cancelled();
  CacheManifest manifest = make_manifest(request, std::move(*artifacts), std::move(x_column_name),
                                         *kind, *source_bytes, total_build_ms);
  if (Status written = write_manifest(request.datasets_dir, manifest); !written) {
    return fail(std::move(written).error());
  }
  if (!reporter.progress(0.99f)) return cancelled();
  // Refers into the manifest, so it may be used only until the manifest is moved into the outcome
  // below.
  const BuildMetrics& metrics = manifest.build_metrics;
  log_event(LogLevel::Info, kCacheTarget, "",
            {{"stage", LogValue::quoted("cache_ready")},
             {"cache", LogValue::shown(path_text(request.datasets_dir))},
             {"rows", manifest.row_count},
             {"source_bytes", metrics.source_bytes},
             {"base_bytes", metrics.base_bytes},
             {"lod_bytes", metrics.lod_bytes},
             {"total_ms", metrics.total_build_ms},
             {"mb_per_second", metrics.source_mb_per_second}});
  return BuildOutcome{std::move(request.datasets_dir), std::move(manifest)};
}

}  // namespace morrowtide
