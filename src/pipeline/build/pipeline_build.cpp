/*
 * Builds a dataset cache from CSV slices in a single pass. A reading thread delivers batches
 * together with their converted x values and series; the calling thread feeds the rows to the
 * pyramid builder, sends the buckets it emits to the level files, then writes the batch with its
 * row numbers to the Base file. The Pipeline object carries writers, row counter and timings from
 * batch to batch, and its steps must run in order: read the slices, finish the pyramid, close the
 * Base file, finish the levels. Whether the build is still wanted is asked along the way, and a
 * failed step ends the build.
 */
#include "pipeline/build/pipeline_build.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "data/cache/dataset_dir.h"
#include "observability/observability.h"
#include "pipeline/build/base_file.h"
#include "pipeline/build/read_ahead.h"
#include "pipeline/build/slice_reader.h"
#include "pipeline/build/x_normalisation.h"
#include "pipeline/lod/lod_builder.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/parquet_writer.h"

namespace morrowtide {

namespace {

// Returns the bare error wrapper, which converts to a Status as well as to a Result of any type,
// so all cancellation exits share one message.
std::unexpected<Error> cancelled() {
  return fail("dataset build cancelled");
}

// Rows fed to the pyramid between two asks whether the build is still wanted.
constexpr size_t kFedRowsBetweenChecks = 1024;

// The read, normalise and cast times arrive with the reader's items and are spent alongside the
// work of the calling thread, so the sums can exceed the elapsed total of the build.
struct Timers {
  double csv_read_ms = 0.0;
  double x_normalize_ms = 0.0;
  double lod_aggregate_ms = 0.0;
  double base_write_ms = 0.0;
};

// The directories of the cache; the dataset directory carries the marker that lets a later
// build delete it.
Status create_cache_directories(const std::filesystem::path& datasets_dir) {
  // The marked directory has to come first, because both subdirectories are created inside it.
  if (Status made = create_marked_dataset_dir(datasets_dir); !made) {
    return fail(std::move(made).error().context("create output directory"));
  }
  for (const auto& [name, context] :
       {std::pair{"base", "create base directory"}, std::pair{"lod", "create LOD directory"}}) {
    if (Status made = create_dir_all(datasets_dir / name); !made) {
      return fail(path_error(std::move(made).error(), context, datasets_dir / name));
    }
  }
  return {};
}

// Ids follow the position among the series, not the column index: if the series are columns 1 and
// 3, they become s0000 and s0001, and source_column_index keeps the 1 and 3 for the reader.
std::vector<SeriesEntry> series_entries(const Schema& schema, size_t x_column_index) {
  std::vector<SeriesEntry> entries;
  for (const size_t index : series_column_indices(schema, x_column_index)) {
    entries.push_back({series_id(entries.size()), schema.field(index).name, index});
  }
  return entries;
}

// Creates the file first, so a path that cannot be created fails with its own message, then opens
// the writer on the same path. The writer's schema is the inspected one with the two leading
// columns added.
Result<ParquetWriter> open_base_writer(const std::filesystem::path& path, const Schema& schema) {
  Result<int> fd = create_regular_file(path);
  if (!fd) return fail(path_error(std::move(fd).error(), "create Base Parquet", path));
  ::close(*fd);
  Result<ParquetWriter> writer =
      ParquetWriter::open(path, base_schema(schema), kBaseRowGroupRows, kCacheZstdLevel);
  if (!writer) return fail(std::move(writer).error().context("create Base Parquet writer"));
  return writer;
}

// The size of every slice; their sum is the progress total.
Result<std::vector<uint64_t>> slice_sizes(const std::vector<std::filesystem::path>& paths) {
  // Sizes are taken once, before reading starts, and keep the order of the paths; the reader
  // receives the same list next to those paths.
  std::vector<uint64_t> sizes;
  for (const std::filesystem::path& path : paths) {
    Result<uint64_t> size = morrowtide::file_size(path);
    if (!size) return fail(std::move(size).error().context("stat source CSV " + path_text(path)));
    sizes.push_back(*size);
  }
  return sizes;
}

// The state of one build while it streams the slices.
class Pipeline {
 public:
  // Members are initialised in declaration order, which this list relies on: base_schema_ reads
  // the writer after it was moved in, and total_ sums slice_sizes_ after it was filled. The total
  // is at least 1, so empty slices cannot cause a division by zero in the progress fraction.
  Pipeline(const BuildRequest& request, XInputKind x_kind, BuildProgressReporter& reporter,
           std::vector<SeriesEntry> series, ParquetWriter base_writer, LodBuilder builder,
           std::vector<uint64_t> slice_sizes)
      : request_(request),
        x_kind_(x_kind),
        reporter_(reporter),
        series_(std::move(series)),
        base_writer_(std::move(base_writer)),
        base_schema_(base_writer_.schema()),
        builder_(std::move(builder)),
        lod_dir_(request.datasets_dir / "lod"),
        slice_sizes_(std::move(slice_sizes)),
        total_(std::max<uint64_t>(
            std::accumulate(slice_sizes_.begin(), slice_sizes_.end(), uint64_t{0}), 1)),
        counter_(std::make_shared<std::atomic<uint64_t>>(0)),
        still_wanted_(reporter.still_wanted()) {}

  // Reads every slice, a few batches ahead on a thread of its own, and uses each batch.
  Status read_slices();
  Status finish_pyramid();
  Status close_base();
  Result<std::vector<FinishedLevel>> finish_levels();

  uint64_t rows() const { return row_base_; }
  uint64_t record_batches() const { return record_batches_; }
  const std::optional<int64_t>& x_min() const { return x_min_; }
  const std::optional<int64_t>& x_max() const { return x_max_; }
  const Timers& timers() const { return timers_; }
  std::vector<SeriesEntry>& series() { return series_; }

 private:
  Status use_batch(ReadAheadItem& item);
  Status feed_pyramid(const std::vector<ColumnRef>& cast, const std::vector<int64_t>& xs);
  Status write_base(const RecordBatch& batch, std::vector<int64_t>&& xs);
  Status write_levels(std::vector<LodBucket>&& emitted) {
    return write_lod_levels(std::move(emitted), level_writers_, lod_dir_, series_,
                            request_.base_bucket_rows, request_.fanout,
                            request_.lod_write_batch_rows, still_wanted_);
  }

  // The request and the reporter are held by reference and must outlive this object.
  const BuildRequest& request_;
  XInputKind x_kind_;
  BuildProgressReporter& reporter_;
  std::vector<SeriesEntry> series_;
  ParquetWriter base_writer_;
  SchemaRef base_schema_;
  LodBuilder builder_;
  // Position n holds the writer of level n + 1; writers are appended when a level first appears.
  std::vector<LodLevelWriter> level_writers_;
  std::filesystem::path lod_dir_;
  std::vector<uint64_t> slice_sizes_;
  uint64_t total_;
  ByteCounter counter_;
  // Rows written to the Base file so far, which is also the dataset-wide number of the next
  // batch's first row.
  uint64_t row_base_ = 0;
  uint64_t record_batches_ = 0;
  std::optional<int64_t> x_min_;
  std::optional<int64_t> x_max_;
  Timers timers_;
  StillWanted still_wanted_;
};

Status Pipeline::read_slices() {
  ReadAheadSettings settings;
  settings.paths = request_.source_paths;
  settings.measured_bytes = slice_sizes_;
  settings.schema = request_.schema;
  settings.batch_rows = request_.csv_batch_rows;
  settings.x_column_index = request_.x_column_index;
  settings.x_kind = x_kind_;
  settings.still_wanted = still_wanted_;
  // The column order given here is the order in which the reader's series come back, and
  // feed_pyramid relies on it to match series_.
  for (const SeriesEntry& entry : series_)
    settings.series_columns.push_back(entry.source_column_index);
  ReadAhead reader(std::move(settings), counter_);
  // An item is examined in a fixed order: an error ends the build, an item with neither error nor
  // batch marks the regular end, and anything else is a batch to use. No item at all means the
  // reader ended without that mark, which is reported as a failure rather than taken for the end
  // of the data.
  for (;;) {
    std::optional<ReadAheadItem> item = reader.next();
    if (!item) return fail("the CSV reading thread stopped");
    timers_.csv_read_ms += item->read_ms;
    if (item->error) return fail(std::move(*item->error));
    if (!item->batch) return {};
    if (Status used = use_batch(*item); !used) return used;
  }
}

// The pyramid is fed before the Base file is written, because write_base takes over the x values
// and advances row_base_, and feed_pyramid needs both as they were. Conversion errors carried by
// the item surface here, the x column's before those of the series.
Status Pipeline::use_batch(ReadAheadItem& item) {
  // With 250 of 1000 bytes read this reports 0.25; the clamp holds it at 1 if more bytes are read
  // than were measured at the start.
  const float fraction =
      std::min(static_cast<float>(item.bytes_read) / static_cast<float>(total_), 1.0f);
  if (!reporter_.report(fraction)) return cancelled();
  ++record_batches_;

  timers_.x_normalize_ms += item.x_normalize_ms;
  if (!item.xs) return fail(std::move(item.xs).error());
  const std::vector<int64_t>& xs = *item.xs;
  // Only the ends of the batch are compared, which relies on x never decreasing within it. An
  // empty batch leaves the range untouched. Batches spanning 10 to 20 and 21 to 35 give a range of
  // 10 to 35.
  if (!xs.empty()) {
    x_min_ = x_min_ ? std::min(*x_min_, xs.front()) : xs.front();
    x_max_ = x_max_ ? std::max(*x_max_, xs.back()) : xs.back();
  }
  // Casting the series to doubles is counted as part of the aggregation time.
  timers_.lod_aggregate_ms += item.cast_ms;
  if (!item.series) return fail(std::move(item.series).error());
  if (Status fed = feed_pyramid(*item.series, xs); !fed) return fed;
  return write_base(*item.batch, std::move(*item.xs));
}

// Turns the column arrays back into rows, since the builder takes one x with the values of all
// series at a time. Buckets are written as soon as the builder emits them, so lod_aggregate_ms
// also contains the time spent writing level files.
Status Pipeline::feed_pyramid(const std::vector<ColumnRef>& cast, const std::vector<int64_t>& xs) {
  const auto start = MonotonicClock::now();
  const std::vector<std::span<const double>> arrays = collect_f64_arrays(cast);
  // One buffer is reused for all rows, which avoids an allocation per row.
  std::vector<double> values(arrays.size());
  for (size_t r = 0; r < xs.size(); ++r) {
    // Row 0 passes the modulo test too, so a non-empty batch asks at least once, however short it
    // is.
    if (r % kFedRowsBetweenChecks == 0 && !is_wanted(still_wanted_)) return fail(stopped_error());
    for (size_t s = 0; s < arrays.size(); ++s) values[s] = arrays[s][r];
    // The row number is dataset-wide: with 5000 rows already written, row 7 of this batch is
    // pushed as 5007.
    std::vector<LodBucket> emitted = builder_.push_row(xs[r], values, row_base_ + r);
    if (!emitted.empty()) {
      if (Status written = write_levels(std::move(emitted)); !written) return written;
    }
  }
  timers_.lod_aggregate_ms += elapsed_ms(start);
  return {};
}

// Columns are assembled in the order of base_schema: row number, x, then the batch's own columns,
// which are shared rather than copied by value. The x values must number as many as the batch's
// rows.
Status Pipeline::write_base(const RecordBatch& batch, std::vector<int64_t>&& xs) {
  const auto start = MonotonicClock::now();
  const size_t n = batch.num_rows();
  std::vector<uint64_t> rows(n);
  // Numbering continues across batches and slices: batches of 3 and 2 rows receive 0, 1, 2 and
  // then 3, 4.
  std::iota(rows.begin(), rows.end(), row_base_);
  std::vector<ColumnRef> columns;
  columns.reserve(batch.num_columns() + 2);
  columns.push_back(
      std::make_shared<Column>(Column::from_values(DataType::UInt64, std::move(rows), {}, 0)));
  columns.push_back(
      std::make_shared<Column>(Column::from_values(DataType::Int64, std::move(xs), {}, 0)));
  columns.insert(columns.end(), batch.columns().begin(), batch.columns().end());
  Result<RecordBatch> base = RecordBatch::make(base_schema_, std::move(columns));
  if (!base) return fail(std::move(base).error().context("build Base RecordBatch"));
  if (Status written = base_writer_.write(*base, still_wanted_); !written) {
    return fail(std::move(written).error().context("write Base RecordBatch"));
  }
  timers_.base_write_ms += elapsed_ms(start);
  // Advanced only after a successful write, as the last step, because both the row numbers above
  // and those given to the pyramid start from the old value.
  row_base_ += n;
  return {};
}

// Writes the buckets the builder gives out when the input ends. They may belong to levels without
// a writer yet, so this has to run before finish_levels completes and clears the writers.
Status Pipeline::finish_pyramid() {
  const auto start = MonotonicClock::now();
  Status written = write_levels(builder_.finish());
  timers_.lod_aggregate_ms += elapsed_ms(start);
  return written;
}

// Has to happen before run_build reads the size of the Base file.
Status Pipeline::close_base() {
  if (Status closed = base_writer_.close(); !closed) {
    return fail(std::move(closed).error().context("close Base Parquet"));
  }
  return {};
}

// Each level file is completed on its own; a build that is no longer wanted stops before the
// next one.
Result<std::vector<FinishedLevel>> Pipeline::finish_levels() {
  std::vector<FinishedLevel> finished;
  for (LodLevelWriter& writer : level_writers_) {
    if (!reporter_.still_current()) return cancelled();
    // Moving the writer out leaves a spent object in the vector, which is why the whole vector is
    // cleared after the loop.
    Result<FinishedLevel> level = LodLevelWriter::finish(std::move(writer), still_wanted_);
    if (!level) return fail(std::move(level).error());
    finished.push_back(std::move(*level));
  }
  level_writers_.clear();
  return finished;
}

// Emits one summary event, then one event per level; the messages are empty and the stage field
// tells the two kinds apart.
void log_build_complete(const BuildArtifacts& a, double total_ms) {
  log_event(LogLevel::Info, kPipelineBuildTarget, "",
            {{"stage", LogValue::quoted("build_complete")},
             {"rows", a.row_count},
             {"record_batches", a.record_batches},
             {"series", uint64_t{a.series.size()}},
             {"levels", uint64_t{a.levels.size()}},
             {"total_ms", total_ms},
             {"csv_read_ms", a.csv_read_ms},
             {"x_normalize_ms", a.x_normalize_ms},
             {"lod_aggregate_ms", a.lod_aggregate_ms},
             {"base_write_ms", a.base_write_ms},
             {"finalize_ms", a.finalize_ms}});
  for (const FinishedLevel& level : a.levels) {
    log_event(LogLevel::Info, kPipelineBuildTarget, "",
              {{"stage", LogValue::quoted("lod_level_written")},
               {"level", level.level},
               {"rows_per_bucket", level.rows_per_bucket},
               {"buckets", level.bucket_count},
               {"file_size", level.file_size},
               {"write_ms", level.write_ms}});
  }
}

// Prepares directories, writers and builder before any row is read, so a failure in the setup ends
// the build early. The artifacts are filled in only after all files are closed.
Result<BuildArtifacts> run_build(const BuildRequest& request, XInputKind x_kind,
                                 BuildProgressReporter& reporter) {
  const auto pipeline_start = MonotonicClock::now();
  const Schema& schema = *request.schema;
  // The first slice stands for the source in the log; an empty path list is logged as empty text,
  // since front() needs an element.
  log_event(LogLevel::Info, kPipelineBuildTarget, "",
            {{"stage", LogValue::quoted("build_start")},
             {"slice_count", uint64_t{request.source_paths.size()}},
             {"primary_source", LogValue::shown(request.source_paths.empty()
                                                    ? std::string()
                                                    : path_text(request.source_paths.front()))},
             {"x_column", LogValue::shown(schema.field(request.x_column_index).name)},
             {"base_bucket_rows", request.base_bucket_rows},
             {"fanout", request.fanout}});
  if (Status made = create_cache_directories(request.datasets_dir); !made)
    return fail(made.error());
  std::vector<SeriesEntry> series = series_entries(schema, request.x_column_index);
  BuildArtifacts artifacts;
  artifacts.base_file = request.datasets_dir / "base" / "part-00000.parquet";
  Result<ParquetWriter> base_writer = open_base_writer(artifacts.base_file, schema);
  if (!base_writer) return fail(std::move(base_writer).error());
  Result<std::vector<uint64_t>> sizes = slice_sizes(request.source_paths);
  if (!sizes) return fail(std::move(sizes).error());
  // Takes the series count here, before the series list is moved into the pipeline below.
  Result<LodBuilder> builder =
      LodBuilder::create(series.size(), request.base_bucket_rows, request.fanout);
  if (!builder) return fail(std::move(builder).error());

  Pipeline pipeline(request, x_kind, reporter, std::move(series), std::move(*base_writer),
                    std::move(*builder), std::move(*sizes));
  if (Status read = pipeline.read_slices(); !read) return fail(std::move(read).error());
  // Finalisation starts before finish_pyramid, so the time of that step is contained in both
  // finalize_ms and lod_aggregate_ms.
  const auto finish_start = MonotonicClock::now();
  // Progress reaches 1 once reading is over, even if the byte counts fell short; the finishing
  // steps after it report no further fractions.
  if (!reporter.report(1.0f)) return cancelled();
  if (Status finished = pipeline.finish_pyramid(); !finished) return fail(finished.error());
  if (!reporter.still_current()) return cancelled();
  if (Status closed = pipeline.close_base(); !closed) return fail(closed.error());
  Result<std::vector<FinishedLevel>> levels = pipeline.finish_levels();
  if (!levels) return fail(std::move(levels).error());
  Result<uint64_t> base_bytes = morrowtide::file_size(artifacts.base_file);
  if (!base_bytes) {
    return fail(
        path_error(std::move(base_bytes).error(), "stat Base Parquet", artifacts.base_file));
  }
  artifacts.finalize_ms = elapsed_ms(finish_start);
  const double total_ms = elapsed_ms(pipeline_start);

  artifacts.levels = std::move(*levels);
  artifacts.series = std::move(pipeline.series());
  artifacts.row_count = pipeline.rows();
  artifacts.record_batches = pipeline.record_batches();
  artifacts.base_bytes = *base_bytes;
  const Timers& timers = pipeline.timers();
  artifacts.csv_read_ms = timers.csv_read_ms;
  artifacts.x_normalize_ms = timers.x_normalize_ms;
  artifacts.lod_aggregate_ms = timers.lod_aggregate_ms;
  artifacts.base_write_ms = timers.base_write_ms;
  log_build_complete(artifacts, total_ms);
  // Both ends of the range stay unset when no batch held a row, so a source without data fails
  // here instead of giving out an invented range.
  if (!pipeline.x_min() || !pipeline.x_max()) return fail("source holds no data row");
  artifacts.x_min_ms = *pipeline.x_min();
  artifacts.x_max_ms = *pipeline.x_max();
  return artifacts;
}

}  // namespace

// Pads to at least four digits: 12 becomes s0012, while 10000 keeps all its digits as s10000.
std::string series_id(size_t position) {
  return fmt::format("s{:04}", position);
}

// The stop signal is consulted only after a failure, so a build that completed is returned even if
// the signal was raised meanwhile.
Result<BuildArtifacts> build_dataset(const BuildRequest& request, XInputKind x_kind,
                                     BuildProgressReporter& reporter) {
  Result<BuildArtifacts> built = run_build(request, x_kind, reporter);
  // A step that the stop signal ended fails with its own reason; the build was cancelled.
  if (!built && reporter.stop_raised()) return cancelled();
  return built;
}

}  // namespace morrowtide
