// Chart views and Data View pages over a generated dataset cache of --rows rows (X every
// 10 ms, four float series), against DuckDB computing the same M4 directly over the Base file
// in the same run. Prints key=value lines; times are medians unless named otherwise.
//
// The CSV source is generated once into --dir (default below /tmp) and built into a cache by
// the program's builder; later runs reuse the cache.
//
// --digest FILE writes one line per view with a hash of every buffer miss's whole result and of
// every view's reduced series; two builds that answer the same views bit for bit write the same
// file (compare them with cmp). Hashing runs outside the timed sections.

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/cache/build_job.h"
#include "data/cache/build_request.h"
#include "data/cache/manifest.h"
#include "data/inspection/csv_inspection.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/level_choice.h"
#include "pipeline/query/query_engine.h"
#include "pipeline/query/table_page.h"
#include "pipeline/query/viewport.h"
#include "platform/clock.h"
#include "platform/duckdb.h"
#include "platform/heap_settings.h"
#include "runtime/worker/m4_worker.h"
#include "stats.h"
#include "view_source.h"

// The Arrow C data interface, which duckdb.h only declares.
#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE
struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};
#endif

namespace {

using namespace morrowtide;

using bench::kSeries;
using bench::kStartMs;
using bench::kStepMs;
constexpr double kPlotWidth = 1240.0;
constexpr int kPageRepeats = 5;

struct Options {
  uint64_t rows = 100'000'000;
  int views = 300;
  std::filesystem::path dir;
  std::filesystem::path digest;  // empty: no digest file
};

[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_view: {}\n", message);
  std::exit(1);
}

template <class T>
T must(Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().to_string()));
  return std::move(*result);
}

std::string level_file(uint8_t level) {
  return fmt::format("lod/level-{:02}.parquet", level);
}

uint64_t level_buckets(uint64_t rows, uint64_t rows_per_bucket) {
  return (rows + rows_per_bucket - 1) / rows_per_bucket;
}

CacheManifest manifest_for(uint64_t rows) {
  CacheManifest manifest;
  manifest.x_column_name = "time_ms";
  manifest.row_count = rows;
  manifest.x_min_ms = kStartMs;
  manifest.x_max_ms = kStartMs + static_cast<int64_t>(rows - 1) * kStepMs;
  manifest.base_file = "base/part-00000.parquet";
  uint64_t rows_per_bucket = 256;
  for (uint8_t level = 1;; ++level, rows_per_bucket *= 16) {
    const uint64_t buckets = level_buckets(rows, rows_per_bucket);
    manifest.levels.push_back({level, rows_per_bucket, buckets, level_file(level), 0, 0.0});
    if (buckets <= 1) break;
  }
  for (size_t s = 0; s < std::size(kSeries); ++s) {
    manifest.series.push_back({fmt::format("s{:04}", s), kSeries[s], s + 1});
  }
  return manifest;
}

bool same_layout(const CacheManifest& built, const CacheManifest& expected) {
  if (built.row_count != expected.row_count || built.x_min_ms != expected.x_min_ms ||
      built.x_max_ms != expected.x_max_ms || built.base_file != expected.base_file ||
      built.levels.size() != expected.levels.size() ||
      built.series.size() != expected.series.size()) {
    return false;
  }
  for (size_t i = 0; i < built.levels.size(); ++i) {
    if (built.levels[i].level != expected.levels[i].level ||
        built.levels[i].rows_per_bucket != expected.levels[i].rows_per_bucket ||
        built.levels[i].file != expected.levels[i].file) {
      return false;
    }
  }
  for (size_t i = 0; i < built.series.size(); ++i) {
    if (built.series[i].id != expected.series[i].id ||
        built.series[i].source_column_name != expected.series[i].source_column_name) {
      return false;
    }
  }
  return true;
}

// Writes the CSV source with DuckDB and builds the cache from it with the program's builder.
// Later runs reuse the cache; its manifest is the one manifest_for gives, checked here.
void generate(const std::filesystem::path& root, const CacheManifest& manifest) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::filesystem::path csv = root / "source.csv";
  if (Status written = bench::write_view_csv(csv, manifest.row_count); !written) {
    die(written.error().to_string());
  }
  const CsvInspection inspection = must(inspect_csv(csv, 2048), "inspect_csv");
  BuildRequest request;
  request.source_paths = {csv};
  request.datasets_dir = root / "datasets";
  request.schema = inspection.schema;
  request.x_column_index = 0;
  BuildProgressReporter reporter([] { return true; }, [](float) {});
  const auto start = MonotonicClock::now();
  const BuildOutcome outcome = must(build_dataset_cache(request, reporter), "build_dataset_cache");
  fmt::print("build_ms={:.0f}\n", elapsed_ms(start));
  if (!same_layout(outcome.manifest, manifest)) die("the built cache has another layout");
  std::filesystem::remove(csv);
  std::FILE* ready = std::fopen((root / "ready").c_str(), "w");
  if (ready == nullptr) die("cannot write the ready marker");
  std::fclose(ready);
}

// query_viewport and the reduction of every series to the view.
struct ViewTiming {
  double ms;
  bool hit;
  uint8_t level;
  long minor_faults;  // page faults of the whole process during the view
  std::shared_ptr<const ViewportResult> result;
  std::vector<std::vector<std::pair<double, double>>> reduced;  // filled with --digest only
};

size_t sink = 0;

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

ViewTiming time_view(QueryEngine& engine, M4Pool& pool, const ViewportRequest& request, bool keep) {
  std::vector<std::vector<std::pair<double, double>>> reduced;
  const long faults = minor_faults();
  const auto start = MonotonicClock::now();
  ViewportAnswer answer = must(query_viewport(engine, request), "query_viewport");
  std::vector<M4Series> series = reduce_series(pool, *answer.result, request);
  for (M4Series& one : series) {
    sink += one.points.size();
    if (keep) reduced.push_back(std::move(one.points));
  }
  const double ms = elapsed_ms(start);
  return {ms,
          answer.buffer_hit,
          answer.result->level,
          minor_faults() - faults,
          std::move(answer.result),
          std::move(reduced)};
}

// A 64-bit hash of words, for telling results apart (not for security).
class Digest {
 public:
  void add(uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
  }
  void add(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    add(bits);
  }
  void add(int64_t value) { add(static_cast<uint64_t>(value)); }
  void add(std::string_view text) {
    add(static_cast<uint64_t>(text.size()));
    for (char c : text) add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
  }
  template <class T>
  void add_all(const std::vector<T>& values) {
    add(static_cast<uint64_t>(values.size()));
    for (const T& value : values) add(value);
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

uint64_t result_digest(const ViewportResult& result) {
  Digest digest;
  digest.add_all(result.bucket_ids);
  digest.add_all(result.bucket_x_start);
  digest.add_all(result.bucket_x_end);
  digest.add(static_cast<uint64_t>(result.series.size()));
  for (const SeriesPoints& series : result.series) {
    digest.add(std::string_view(series.id));
    digest.add(std::string_view(series.source_column_name));
    digest.add(series.valid_total);
    digest.add(static_cast<uint64_t>(series.points.size()));
    for (const SeriesPoint& point : series.points) {
      digest.add(point.x_ms);
      digest.add(point.value);
      digest.add(point.row);
    }
  }
  digest.add(std::string_view(result.sql));
  digest.add(result.query_min_ms);
  digest.add(result.query_max_ms);
  digest.add(result.rows);
  digest.add(result.selected_columns);
  digest.add(static_cast<uint64_t>(result.level));
  return digest.value();
}

uint64_t reduced_digest(const std::vector<std::vector<std::pair<double, double>>>& reduced) {
  Digest digest;
  digest.add(static_cast<uint64_t>(reduced.size()));
  for (const auto& series : reduced) {
    digest.add(static_cast<uint64_t>(series.size()));
    for (const auto& [x, value] : series) {
      digest.add(x);
      digest.add(value);
    }
  }
  return digest.value();
}

// The same M4 as one GROUP BY over the Base file, as a user without the pyramid would run it.
double time_direct_m4(const DuckConnection& connection, const std::string& base,
                      const ViewportRequest& request, uint64_t buckets) {
  std::string select = "min(primary_x_ms), max(primary_x_ms)";
  for (const char* name : kSeries) {
    select += fmt::format(
        ", arg_min({0}, primary_x_ms), arg_max({0}, primary_x_ms), min({0}), max({0}), "
        "arg_min(primary_x_ms, {0}), arg_max(primary_x_ms, {0})",
        name);
  }
  const std::string sql = fmt::format(
      "SELECT {} FROM read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ? GROUP BY "
      "(primary_x_ms - ?) * ? // (? - ? + 1)",
      select);
  const int64_t b = static_cast<int64_t>(buckets);
  const auto start = MonotonicClock::now();
  DuckResult result = must(
      connection.query(sql, {std::string_view(base), request.view_min_ms, request.view_max_ms,
                             request.view_min_ms, b, request.view_max_ms, request.view_min_ms}),
      "direct M4");
  while (std::optional<DuckChunk> chunk = must(result.next_chunk(), "fetch")) {
    sink += chunk->size();
  }
  return elapsed_ms(start);
}

// Fetching a result's chunks as the queries do, and the extra time of converting every chunk
// to Apache Arrow arrays (what reading through Arrow would add before decoding).
struct FetchTiming {
  double chunks_ms;
  double arrow_extra_ms;
};

FetchTiming time_arrow_conversion(const DuckConnection& connection, const std::string& sql) {
  std::vector<double> plain, arrow;
  for (int repeat = 0; repeat < 5; ++repeat) {
    for (bool convert : {false, true}) {
      duckdb_result result;
      const auto start = MonotonicClock::now();
      if (duckdb_query(connection.handle(), sql.c_str(), &result) == DuckDBError) {
        die(duckdb_result_error(&result));
      }
      duckdb_arrow_options options = duckdb_result_get_arrow_options(&result);
      while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
        if (convert) {
          ArrowArray array{};
          duckdb_error_data error = duckdb_data_chunk_to_arrow(options, chunk, &array);
          if (error != nullptr) duckdb_destroy_error_data(&error);
          if (array.release != nullptr) array.release(&array);
        }
        sink += duckdb_data_chunk_get_size(chunk);
        duckdb_destroy_data_chunk(&chunk);
      }
      duckdb_destroy_arrow_options(&options);
      duckdb_destroy_result(&result);
      (convert ? arrow : plain).push_back(elapsed_ms(start));
    }
  }
  return {median(plain), median(arrow) - median(plain)};
}

double time_page(QueryEngine& engine, const TablePageRange& range) {
  const auto start = MonotonicClock::now();
  TablePageResult page = must(query_table_page(engine, range), "query_table_page");
  sink += page.rows.size();
  return elapsed_ms(start);
}

// The page as the whole range's sorted query gives it, without the row-group index.
double time_sorted_page(const DuckConnection& connection, const std::string& base,
                        const TablePageRange& range, size_t columns) {
  std::string select = "CAST(row_index AS BIGINT), primary_x_ms";
  const char* names[] = {"time_ms", "a", "b", "c", "d"};
  for (size_t i = 0; i < columns; ++i) {
    select += fmt::format(", COALESCE(CAST({} AS VARCHAR), '')", quote_identifier(names[i]));
  }
  const auto start = MonotonicClock::now();
  DuckResult result = must(
      connection.query(fmt::format("SELECT {} FROM read_parquet(?) WHERE primary_x_ms >= ? AND "
                                   "primary_x_ms <= ? ORDER BY primary_x_ms, row_index LIMIT ? "
                                   "OFFSET ?",
                                   select),
                       {std::string_view(base), range.start_ms, range.end_ms,
                        static_cast<int64_t>(range.page_size),
                        static_cast<int64_t>(range.page * range.page_size)}),
      "sorted page");
  while (std::optional<DuckChunk> chunk = must(result.next_chunk(), "fetch")) {
    sink += chunk->size();
  }
  return elapsed_ms(start);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--rows") {
      options.rows = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--views") {
      options.views = std::atoi(argv[i + 1]);
    } else if (flag == "--dir") {
      options.dir = argv[i + 1];
    } else if (flag == "--digest") {
      options.digest = argv[i + 1];
    } else {
      die(fmt::format("unknown option {}", flag));
    }
  }
  if (options.rows < 1000 || options.views < 1) die("--rows must be >= 1000, --views >= 1");
  if (options.dir.empty()) {
    options.dir = std::filesystem::temp_directory_path() /
                  fmt::format("morrowtide-bench-view-built-{}", options.rows);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // The heap as the runtime sets it up at start.
  keep_freed_memory_in_heap();
  const CacheManifest manifest = manifest_for(options.rows);
  if (!std::filesystem::exists(options.dir / "ready")) {
    const auto start = MonotonicClock::now();
    generate(options.dir, manifest);
    fmt::print("generate_ms={:.0f}\n", elapsed_ms(start));
    std::fflush(stdout);
  }
  const std::filesystem::path datasets = options.dir / "datasets";
  QueryEngine engine = must(open_query_engine(datasets, manifest), "open_query_engine");
  const std::string base = (datasets / manifest.base_file).string();
  DuckDatabase direct_database = must(DuckDatabase::open_in_memory(), "open DuckDB");
  DuckConnection direct = must(DuckConnection::connect(direct_database), "connect");

  // Random centres, widths from one second to the whole range spread evenly in log scale;
  // each view is followed by a pan of a quarter of its width, which the buffer should serve.
  std::mt19937_64 random(20261217);
  const double full = static_cast<double>(manifest.x_max_ms - manifest.x_min_ms);
  std::uniform_real_distribution<double> log_width(std::log(1000.0), std::log(full));
  std::uniform_real_distribution<double> centre(static_cast<double>(manifest.x_min_ms),
                                                static_cast<double>(manifest.x_max_ms));
  std::vector<double> miss_ms, hit_ms, direct_ms, ours_for_direct_ms;
  long miss_faults = 0, hit_faults = 0;
  // The same pairs split by the source of the view's points: Base rows or a pyramid level.
  std::vector<double> direct_base_ms, ours_base_ms, direct_level_ms, ours_level_ms;
  std::vector<int> level_views(32, 0);
  const uint64_t buckets = bucket_budget(kPlotWidth, 1.0, manifest.series.size());
  const bool keep = !options.digest.empty();
  // The M4 worker's pool, as the runtime starts it.
  M4Pool pool(default_m4_lanes());
  std::FILE* digest = keep ? std::fopen(options.digest.c_str(), "w") : nullptr;
  if (keep && digest == nullptr) die("cannot write the digest file");
  const auto record = [&](int view, std::string_view kind, const ViewTiming& timing) {
    (timing.hit ? hit_ms : miss_ms).push_back(timing.ms);
    (timing.hit ? hit_faults : miss_faults) += timing.minor_faults;
    if (!keep) return;
    fmt::print(digest, "view={} {} hit={} level={} rows={} result={:016x} reduced={:016x}\n", view,
               kind, timing.hit ? 1 : 0, timing.level, timing.result->rows,
               timing.hit ? 0 : result_digest(*timing.result), reduced_digest(timing.reduced));
  };
  for (int i = 0; i < options.views; ++i) {
    const int64_t width = static_cast<int64_t>(std::exp(log_width(random)));
    const int64_t min_ms = static_cast<int64_t>(centre(random)) - width / 2;
    const ViewportRequest request{min_ms, min_ms + width, kPlotWidth, 1.0};
    const ViewportRequest pan{min_ms + width / 4, min_ms + width / 4 + width, kPlotWidth, 1.0};
    const ViewTiming first = time_view(engine, pool, request, keep);
    record(i, "first", first);
    ours_for_direct_ms.push_back(first.ms);
    ++level_views[first.level];
    record(i, "pan", time_view(engine, pool, pan, keep));
    direct_ms.push_back(time_direct_m4(direct, base, request, buckets));
    (first.level == 0 ? direct_base_ms : direct_level_ms).push_back(direct_ms.back());
    (first.level == 0 ? ours_base_ms : ours_level_ms).push_back(first.ms);
  }
  if (digest != nullptr) std::fclose(digest);

  // m4_reduce alone over one level-1 series of the whole range.
  const ViewportResult level_one =
      must(execute_level_query(engine, 1, manifest.x_min_ms, manifest.x_max_ms), "level 1");
  std::vector<double> m4_ms;
  for (int repeat = 0; repeat < 7; ++repeat) {
    const auto start = MonotonicClock::now();
    sink +=
        m4_reduce(level_one.series[0].points, manifest.x_min_ms, manifest.x_max_ms, buckets).size();
    m4_ms.push_back(elapsed_ms(start));
  }
  const double m4_points = static_cast<double>(level_one.series[0].points.size());
  std::string level_one_sql = level_one.sql;
  for (const std::string& value :
       {quote_literal((datasets / manifest.levels[0].file).string()),
        std::to_string(manifest.x_min_ms), std::to_string(manifest.x_max_ms)}) {
    level_one_sql.replace(level_one_sql.find('?'), 1, value);
  }
  const FetchTiming fetch = time_arrow_conversion(direct, level_one_sql);

  // Data View pages of the whole range, paging with the range's count cached.
  const auto page = [&](uint64_t offset) {
    return TablePageRange{manifest.x_min_ms, manifest.x_max_ms, offset / 256, 256};
  };
  const double first_page_with_count_ms = time_page(engine, page(0));
  std::vector<double> page0, page1m, page50m;
  const uint64_t deep = std::min<uint64_t>(50'000'000, options.rows / 2);
  const uint64_t mid = std::min<uint64_t>(1'000'000, options.rows / 4);
  for (int repeat = 0; repeat < kPageRepeats; ++repeat) {
    page0.push_back(time_page(engine, page(0)));
    page1m.push_back(time_page(engine, page(mid)));
    page50m.push_back(time_page(engine, page(deep)));
  }
  // The whole range's sorted query sorts every row of the range and, at 100 M rows, needs
  // more memory than the machine has; it is timed over a range of 2 M rows instead, at the
  // offset of 1 M, against our page of the same range.
  const int64_t short_end = manifest.x_min_ms + 2'000'000 * kStepMs - 1;
  const TablePageRange short_range{manifest.x_min_ms, short_end, 1'000'000 / 256, 256};
  const double sorted_short =
      time_sorted_page(direct, base, short_range, engine.table_columns.size());
  std::vector<double> short_page;
  for (int repeat = 0; repeat < kPageRepeats; ++repeat) {
    short_page.push_back(time_page(engine, short_range));
  }

  fmt::print("rows={}\nviews={}\nseries={}\nbuckets={}\n", options.rows, options.views,
             manifest.series.size(), buckets);
  for (size_t level = 0; level < level_views.size(); ++level) {
    if (level_views[level] > 0) fmt::print("views_at_level_{}={}\n", level, level_views[level]);
  }
  fmt::print("misses={}\nhits={}\n", miss_ms.size(), hit_ms.size());
  fmt::print("miss_p50_ms={:.3f}\nmiss_p95_ms={:.3f}\n", median(miss_ms),
             percentile(miss_ms, 0.95));
  fmt::print("hit_p50_ms={:.3f}\nhit_p95_ms={:.3f}\n", median(hit_ms), percentile(hit_ms, 0.95));
  // Minor page faults of the whole process (DuckDB's threads included) per view, on average.
  const auto per_view = [](long faults, size_t views) {
    return views == 0 ? 0.0 : static_cast<double>(faults) / static_cast<double>(views);
  };
  fmt::print("page_faults_per_miss={:.0f}\npage_faults_per_hit={:.1f}\n",
             per_view(miss_faults, miss_ms.size()), per_view(hit_faults, hit_ms.size()));
  fmt::print("direct_sql_p50_ms={:.3f}\n", median(direct_ms));
  // Median time of DuckDB's GROUP BY M4 over median time of ours, for the same views.
  fmt::print("vs_direct_sql_ratio={:.2f}\n", median(direct_ms) / median(ours_for_direct_ms));
  fmt::print("base_views_p50_ms={:.3f}\nbase_views_direct_sql_p50_ms={:.3f}\n",
             median(ours_base_ms), median(direct_base_ms));
  fmt::print("level_views_p50_ms={:.3f}\nlevel_views_direct_sql_p50_ms={:.3f}\n",
             median(ours_level_ms), median(direct_level_ms));
  if (!ours_level_ms.empty()) {
    fmt::print("level_views_vs_direct_sql_ratio={:.2f}\n",
               median(direct_level_ms) / median(ours_level_ms));
  }
  fmt::print("m4_input_points={:.0f}\nm4_points_per_s={:.0f}\n", m4_points,
             m4_points / (median(m4_ms) / 1000.0));
  fmt::print("level1_chunks_fetch_ms={:.3f}\nlevel1_arrow_conversion_extra_ms={:.3f}\n",
             fetch.chunks_ms, fetch.arrow_extra_ms);
  fmt::print("page_first_with_count_ms={:.3f}\n", first_page_with_count_ms);
  fmt::print("page_ms_at_0={:.3f}\npage_ms_at_1m={:.3f}\npage_ms_at_50m={:.3f}\n", median(page0),
             median(page1m), median(page50m));
  fmt::print("page_offset_1m={}\npage_offset_50m={}\n", mid, deep);
  // Over a range of 2 M rows at the 1 M offset: the sorted query's time over ours.
  fmt::print("sorted_page_ms_at_1m_of_2m={:.3f}\npage_ms_at_1m_of_2m={:.3f}\n", sorted_short,
             median(short_page));
  fmt::print("page_vs_sorted_ratio_at_1m_of_2m={:.2f}\n", sorted_short / median(short_page));
  return sink == 0 ? 1 : 0;
}
