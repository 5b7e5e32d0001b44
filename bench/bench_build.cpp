// Whole cache build (Base file, pyramid, manifest) against DuckDB's own CSV-to-Parquet
// conversion of the same files with the same settings, in the same run on the same cores.
// Every measurement runs in a child process pinned to --threads cores, so that each one has
// its own peak RSS. Prints key=value lines; times are medians of --repeats runs.
//
// With --columns N the source is wide instead: X and N float series (a source of 10,000
// columns by 300 rows is `--columns 10000 --rows 300`). The build is then timed against
// DuckDB's conversion of the same file and with the first chart query that follows it (the
// whole X range on a plot 1,240 pixels wide, as the window asks after a build), and the level
// writes and the query's parts are printed. A list of counts, `--columns 100,1000,5000`,
// measures each width in turn, one block of lines per width, each starting with mode=wide.
//
// After the build it times the first chart of the whole extent (query and reduction) with two
// series shown, with the first charts a window shows once a wide source is ready
// (`chart_in_sight_*`), and with every series shown, and the peak RSS of each; --charts-only 1 times
// only these, on the cache an earlier wide run of the same size left in --dir.
//
//   bench_build [--rows N] [--threads N] [--x text|epoch] [--repeats N] [--dir DIR]
//               [--columns N[,N...]] [--charts-only 1]

#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/desktop/view_records.h"
#include "data/cache/build_job.h"
#include "data/inspection/csv_inspection.h"
#include "pipeline/query/viewport.h"
#include "platform/clock.h"
#include "platform/duckdb.h"
#include "platform/fs.h"
#include "runtime/worker/m4_worker.h"
#include "stats.h"

namespace {

namespace fs = std::filesystem;
using namespace morrowtide;

struct Options {
  uint64_t rows = 10'000'000;
  int threads = 2;
  bool text_x = false;
  int repeats = 3;
  uint64_t columns = 0;                // 0: the narrow source
  std::vector<uint64_t> column_sweep;  // the widths of --columns, in order
  bool charts_only = false;            // --charts-only 1: chart the cache a wide run left, no build
  fs::path dir = fs::temp_directory_path() / "morrowtide-bench-build";
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--rows") {
      o.rows = std::strtoull(value, nullptr, 10);
    } else if (name == "--threads") {
      o.threads = std::atoi(value);
    } else if (name == "--x") {
      o.text_x = std::string_view(value) == "text";
    } else if (name == "--repeats") {
      o.repeats = std::max(1, std::atoi(value));
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--columns") {
      for (std::string_view rest = value; !rest.empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        o.column_sweep.push_back(
            std::strtoull(std::string(rest.substr(0, comma)).c_str(), nullptr, 10));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
      }
    } else if (name == "--charts-only") {
      o.charts_only = std::string_view(value) == "1";
    } else {
      fmt::print(stderr, "unknown option {}\n", name);
      std::exit(2);
    }
  }
  return o;
}

// X (epoch milliseconds or date-time text), four float series, one integer series and one
// short text column; about 55 bytes a row.
// Writes a generated file once: `write` fills it through a partial file that is renamed at
// the end, so that an interrupted run never leaves a short file behind.
template <class Write>
fs::path generate_once(const fs::path& path, Write write) {
  if (fs::exists(path)) return path;
  const fs::path partial = path.string() + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) {
    fmt::print(stderr, "cannot write {}\n", partial.string());
    std::exit(1);
  }
  write(out);
  std::fclose(out);
  fs::rename(partial, path);
  return path;
}

fs::path generate_csv(const Options& o) {
  const fs::path path = o.dir / fmt::format("{}-{}.csv", o.text_x ? "text" : "epoch", o.rows);
  return generate_once(path, [&](std::FILE* out) {
    std::fputs("ts,temp,pressure,flow,level,count,state\n", out);
    std::mt19937_64 random(7);
    std::normal_distribution<double> step(0.0, 0.01);
    double a = 20.0, b = 1013.0, c = 5.0, d = 0.5;
    static constexpr const char* kStates[] = {"ok", "warn", "idle", "run"};
    const int64_t start_ms = 1'700'000'000'000;
    std::string line;
    for (uint64_t i = 0; i < o.rows; ++i) {
      const int64_t x = start_ms + static_cast<int64_t>(i) * 10;
      a += step(random);
      b += step(random);
      c += step(random);
      d += step(random);
      line.clear();
      if (o.text_x) {
        const time_t seconds = x / 1000;
        struct tm t {};
        gmtime_r(&seconds, &t);
        line += fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.tm_year + 1900,
                            t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, x % 1000);
      } else {
        line += fmt::format("{}", x);
      }
      line += fmt::format(",{:.4f},{:.3f},{:.5f},{:.6f},{},{}\n", a, b, c, d, i % 1000,
                          kStates[(i / 97) % 4]);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  });
}

// X in epoch milliseconds and `columns` float series named c0, c1, ..., whose cells are short
// ("7" or "7.5", about 3 bytes with the comma), so that 5,000 series by 2,000 rows make a
// file of about 29 MB.
fs::path generate_wide_csv(const Options& o) {
  const fs::path path = o.dir / fmt::format("wide-short-{}x{}.csv", o.columns, o.rows);
  return generate_once(path, [&](std::FILE* out) {
    std::string line = "ts";
    for (uint64_t c = 0; c < o.columns; ++c) line += fmt::format(",c{}", c);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::mt19937_64 random(7);
    for (uint64_t i = 0; i < o.rows; ++i) {
      line = fmt::format("{}", 1'700'000'000'000 + static_cast<int64_t>(i) * 10);
      for (uint64_t c = 0; c < o.columns; ++c) {
        const uint64_t bits = random();
        line += fmt::format(",{}", bits % 10);
        if ((bits >> 8) % 2 == 0) line += fmt::format(".{}", (bits >> 16) % 10);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
    }
  });
}

// The schema as the inspection hands it to the build; X is the first column.
SchemaRef inspected_schema(const fs::path& csv) {
  Result<CsvInspection> inspection = inspect_csv(csv, 2048);
  if (!inspection) {
    fmt::print(stderr, "inspect: {}\n", inspection.error().to_string());
    std::exit(1);
  }
  return inspection->schema;
}

void pin_to_cores(int threads) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < threads; ++cpu) CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double build_once(const fs::path& csv, const SchemaRef& schema, size_t x_column,
                  const fs::path& out_dir) {
  BuildRequest request;
  request.source_paths = {csv};
  request.datasets_dir = out_dir / "datasets";
  request.schema = schema;
  request.x_column_index = x_column;
  BuildProgressReporter reporter([] { return true; }, [](float) {});
  const auto start = MonotonicClock::now();
  Result<BuildOutcome> outcome = build_dataset_cache(std::move(request), reporter);
  const double ms = elapsed_ms(start);
  if (!outcome) {
    fmt::print(stderr, "build failed: {}\n", outcome.error().to_string());
    std::exit(1);
  }
  return ms;
}

double duckdb_once(const fs::path& csv, const fs::path& out_dir, int threads) {
  const fs::path target = out_dir / "duckdb.parquet";
  Result<DuckDatabase> db = DuckDatabase::open_in_memory({{"threads", std::to_string(threads)}});
  Result<DuckConnection> conn = db ? DuckConnection::connect(*db) : fail(db.error());
  if (!conn) {
    fmt::print(stderr, "duckdb: {}\n", conn.error().to_string());
    std::exit(1);
  }
  const std::string sql = fmt::format(
      "COPY (SELECT * FROM read_csv({})) TO {} (FORMAT parquet, COMPRESSION zstd, "
      "COMPRESSION_LEVEL 1)",
      quote_literal(csv.string()), quote_literal(target.string()));
  const auto start = MonotonicClock::now();
  Result<DuckResult> result = conn->query(sql);
  const double ms = elapsed_ms(start);
  if (!result) {
    fmt::print(stderr, "duckdb: {}\n", result.error().to_string());
    std::exit(1);
  }
  return ms;
}

struct Sample {
  double ms;
  double cpu_ms;  // user and system time of the whole process
  double peak_rss_mb;
  double extra_ms[3];  // what a measurement times besides `ms`
};

double cpu_ms(const struct rusage& usage) {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs `body` in a child process pinned to the cores and returns its time and peak RSS.
template <class Body>
Sample in_child(int threads, Body body) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    pin_to_cores(threads);
    Sample sample{};
    if constexpr (std::is_same_v<decltype(body()), double>) {
      sample.ms = body();
    } else {
      sample = body();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    sample.cpu_ms = cpu_ms(usage);
    sample.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (write(fds[1], &sample, sizeof sample) != sizeof sample) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Sample sample{};
  const ssize_t got = read(fds[0], &sample, sizeof sample);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof sample || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "measurement failed\n");
    std::exit(1);
  }
  return sample;
}

// Opens the query engine on the cache the last build left and asks the first chart of the
// whole X range: `ms` the open and the query together, then the open, the query and its level.
Sample first_chart_query(const fs::path& datasets, const CacheManifest& manifest) {
  const auto start = MonotonicClock::now();
  Result<QueryEngine> engine = open_query_engine(datasets, manifest);
  if (!engine) {
    fmt::print(stderr, "open engine: {}\n", engine.error().to_string());
    std::exit(1);
  }
  const double open_ms = elapsed_ms(start);
  const auto query_start = MonotonicClock::now();
  // Every series shown, as the window ticks them after a build.
  std::vector<uint32_t> every(manifest.series.size());
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
  Result<ViewportAnswer> answer = query_viewport(
      *engine, ViewportRequest{manifest.x_min_ms, manifest.x_max_ms, 1240.0, 1.0, every});
  if (!answer) {
    // Reported as -1 ms, so that the build's figures are still printed.
    fmt::print(stderr, "chart query: {}\n", answer.error().to_string());
    return Sample{-1.0, 0.0, 0.0, {-1.0, -1.0, -1.0}};
  }
  Sample sample{};
  sample.ms = elapsed_ms(start);
  sample.extra_ms[0] = open_ms;
  sample.extra_ms[1] = elapsed_ms(query_start);
  sample.extra_ms[2] = answer->result->level;
  return sample;
}

// The first chart of the whole X range as the window makes it once the dataset is ready: the
// query of the series the charts show (`shown`, manifest positions) and their reduction, in a
// process that has opened the engine; `ms` from the query's submission to the M4 result, then
// the statements' share, the level and the series read. The process's peak RSS is what the
// window holds beside its own state while it charts them.
Sample first_chart(const fs::path& datasets, const CacheManifest& manifest,
                   std::vector<uint32_t> shown) {
  Result<QueryEngine> engine = open_query_engine(datasets, manifest);
  if (!engine) {
    fmt::print(stderr, "open engine: {}\n", engine.error().to_string());
    std::exit(1);
  }
  const ViewportRequest view{manifest.x_min_ms, manifest.x_max_ms, 1240.0, 1.0, std::move(shown)};
  const auto start = MonotonicClock::now();
  Result<ViewportAnswer> answer = query_viewport(*engine, view);
  if (!answer) {
    fmt::print(stderr, "chart query: {}\n", answer.error().to_string());
    std::exit(1);
  }
  M4Pool pool(1);
  const std::vector<M4Series> reduced = reduce_series(pool, *answer->result, view);
  Sample sample{};
  sample.ms = elapsed_ms(start);
  sample.extra_ms[0] = answer->query_ms;
  sample.extra_ms[1] = answer->result->level;
  sample.extra_ms[2] = static_cast<double>(reduced.size());
  return sample;
}

// The manifest of the cache in `datasets`, as the I/O worker hands it to the engine.
CacheManifest read_bench_manifest(const fs::path& datasets) {
  Result<std::string> text = read_file(datasets / "manifest.json");
  if (!text) {
    fmt::print(stderr, "no cache in {}\n", datasets.string());
    std::exit(1);
  }
  const nlohmann::json json = nlohmann::json::parse(*text);
  CacheManifest manifest;
  manifest.base_file = json["base_file"].get<std::string>();
  manifest.row_count = json["row_count"].get<uint64_t>();
  manifest.x_min_ms = json["x_min_ms"].get<int64_t>();
  manifest.x_max_ms = json["x_max_ms"].get<int64_t>();
  for (const auto& entry : json["levels"]) {
    manifest.levels.push_back(
        {entry["level"].get<uint8_t>(), entry["rows_per_bucket"].get<uint64_t>(),
         entry["bucket_count"].get<uint64_t>(), entry["file"].get<std::string>(), 0, 0.0});
  }
  for (const auto& entry : json["series"]) {
    manifest.series.push_back({entry["id"].get<std::string>(),
                               entry["source_column_name"].get<std::string>(),
                               entry["source_column_index"].get<uint64_t>()});
  }
  return manifest;
}

// The first chart of the whole extent with two series shown, with the first charts a window
// asks for once a build of a wide source is ready (every column ticked), and with every series
// shown, each the median of --repeats processes; key=value lines.
void print_first_charts(const Options& o, const fs::path& datasets) {
  const CacheManifest manifest = read_bench_manifest(datasets);
  std::vector<uint32_t> every(manifest.series.size());
  for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
  const std::vector<uint32_t> two(every.begin(), every.begin() + std::min<size_t>(2, every.size()));
  const std::vector<uint32_t> in_sight(
      every.begin(), every.begin() + std::min<size_t>(kFirstChartsRead, every.size()));
  for (const auto& [name, shown] :
       {std::pair{"two", two}, std::pair{"in_sight", in_sight}, std::pair{"all", every}}) {
    std::vector<double> ms, query, rss;
    Sample last{};
    for (int r = 0; r < o.repeats; ++r) {
      last = in_child(o.threads, [&] { return first_chart(datasets, manifest, shown); });
      ms.push_back(last.ms);
      query.push_back(last.extra_ms[0]);
      rss.push_back(last.peak_rss_mb);
    }
    fmt::print("chart_{}_series_shown={}\n", name, shown.size());
    fmt::print("chart_{}_series_read={:.0f}\n", name, last.extra_ms[2]);
    fmt::print("chart_{}_level={:.0f}\n", name, last.extra_ms[1]);
    fmt::print("chart_{}_first_chart_ms={:.1f}\n", name, median(ms));
    fmt::print("chart_{}_query_ms={:.1f}\n", name, median(query));
    fmt::print("chart_{}_peak_rss_mb={:.0f}\n", name, median(rss));
  }
}

int run_wide(const Options& o) {
  const fs::path csv = generate_wide_csv(o);
  const fs::path out_dir = o.dir / "out-wide";
  if (o.charts_only) {
    fmt::print("mode=wide-charts\ncolumns={}\nrows={}\nrepeats={}\n", o.columns + 1, o.rows,
               o.repeats);
    print_first_charts(o, out_dir / "datasets");
    return 0;
  }
  fs::create_directories(out_dir);
  const SchemaRef schema = inspected_schema(csv);
  std::vector<double> build_ms, query_ms, open_ms, duckdb_query_ms, build_rss, query_rss;
  std::vector<double> duck_ms, duck_rss;
  double level = 0.0;
  for (int r = 0; r < o.repeats; ++r) {
    const Sample duck = in_child(o.threads, [&] { return duckdb_once(csv, out_dir, o.threads); });
    duck_ms.push_back(duck.ms);
    duck_rss.push_back(duck.peak_rss_mb);
    const Sample build = in_child(o.threads, [&] { return build_once(csv, schema, 0, out_dir); });
    build_ms.push_back(build.ms);
    build_rss.push_back(build.peak_rss_mb);
    const CacheManifest manifest = read_bench_manifest(out_dir / "datasets");
    const Sample query =
        in_child(o.threads, [&] { return first_chart_query(out_dir / "datasets", manifest); });
    query_ms.push_back(query.ms);
    open_ms.push_back(query.extra_ms[0]);
    duckdb_query_ms.push_back(query.extra_ms[1]);
    query_rss.push_back(query.peak_rss_mb);
    level = query.extra_ms[2];
  }
  fmt::print("mode=wide\n");
  fmt::print("columns={}\n", o.columns + 1);
  fmt::print("series={}\n", o.columns);
  fmt::print("rows={}\n", o.rows);
  fmt::print("threads={}\n", o.threads);
  fmt::print("repeats={}\n", o.repeats);
  fmt::print("csv_bytes={}\n", fs::file_size(csv));
  fmt::print("build_ms={:.1f}\n", median(build_ms));
  fmt::print("duckdb_ms={:.1f}\n", median(duck_ms));
  fmt::print("build_peak_rss_median_mb={:.0f}\n", median(build_rss));
  fmt::print("duckdb_peak_rss_median_mb={:.0f}\n", median(duck_rss));
  // The goals: a build at most twice DuckDB's conversion, and a peak of at most 1 GiB.
  fmt::print("build_over_duckdb_time={:.2f}\n", median(build_ms) / median(duck_ms));
  fmt::print("build_over_duckdb_peak_rss={:.2f}\n", median(build_rss) / median(duck_rss));
  fmt::print("first_query_ms={:.1f}\n", median(query_ms));
  fmt::print("first_query_engine_open_ms={:.1f}\n", median(open_ms));
  fmt::print("first_query_viewport_ms={:.1f}\n", median(duckdb_query_ms));
  fmt::print("first_query_level={:.0f}\n", level);
  fmt::print("first_query_level_columns={}\n", 6 + 13 * o.columns);
  Result<std::string> manifest = read_file(out_dir / "datasets" / "manifest.json");
  if (manifest) {
    const nlohmann::json json = nlohmann::json::parse(*manifest);
    const nlohmann::json& metrics = json["build_metrics"];
    for (const char* key : {"csv_read_ms", "x_normalize_ms", "lod_aggregate_ms", "base_write_ms",
                            "finalize_ms", "base_bytes", "lod_bytes"}) {
      fmt::print("last_build_{}={}\n", key, metrics[key].dump());
    }
    for (const auto& entry : json["levels"]) {
      fmt::print("last_build_level_{}_write_ms={:.1f}\n", entry["level"].get<int>(),
                 entry["write_ms"].get<double>());
    }
  }
  fmt::print("build_peak_rss_mb={:.0f}\n", *std::max_element(build_rss.begin(), build_rss.end()));
  fmt::print("duckdb_peak_rss_mb={:.0f}\n", *std::max_element(duck_rss.begin(), duck_rss.end()));
  fmt::print("query_peak_rss_mb={:.0f}\n", *std::max_element(query_rss.begin(), query_rss.end()));
  print_first_charts(o, out_dir / "datasets");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  fs::create_directories(o.dir);
  for (const uint64_t columns : o.column_sweep) {
    Options wide = o;
    wide.columns = columns;
    if (run_wide(wide) != 0) return 1;
  }
  if (!o.column_sweep.empty()) return 0;
  const fs::path csv = generate_csv(o);
  const fs::path out_dir = o.dir / "out";
  fs::create_directories(out_dir);

  const SchemaRef schema = inspected_schema(csv);

  std::vector<double> build_ms, duck_ms, build_cpu, duck_cpu, build_rss, duck_rss;
  for (int r = 0; r < o.repeats; ++r) {
    const Sample duck = in_child(o.threads, [&] { return duckdb_once(csv, out_dir, o.threads); });
    const Sample build = in_child(o.threads, [&] { return build_once(csv, schema, 0, out_dir); });
    duck_ms.push_back(duck.ms);
    duck_cpu.push_back(duck.cpu_ms);
    build_cpu.push_back(build.cpu_ms);
    duck_rss.push_back(duck.peak_rss_mb);
    build_ms.push_back(build.ms);
    build_rss.push_back(build.peak_rss_mb);
  }
  const double ratio = median(duck_ms) / median(build_ms);
  fmt::print("rows={}\n", o.rows);
  fmt::print("x={}\n", o.text_x ? "text" : "epoch");
  fmt::print("threads={}\n", o.threads);
  fmt::print("repeats={}\n", o.repeats);
  fmt::print("csv_bytes={}\n", fs::file_size(csv));
  fmt::print("build_ms={:.1f}\n", median(build_ms));
  fmt::print("duckdb_ms={:.1f}\n", median(duck_ms));
  fmt::print("build_cpu_ms={:.1f}\n", median(build_cpu));
  fmt::print("duckdb_cpu_ms={:.1f}\n", median(duck_cpu));
  fmt::print("build_mb_per_s={:.1f}\n",
             static_cast<double>(fs::file_size(csv)) / 1048576.0 / (median(build_ms) / 1000.0));
  // The phase times of the last build, as its manifest records them.
  Result<std::string> manifest = read_file(out_dir / "datasets" / "manifest.json");
  if (manifest) {
    const nlohmann::json metrics = nlohmann::json::parse(*manifest)["build_metrics"];
    for (const char* key :
         {"csv_read_ms", "x_normalize_ms", "lod_aggregate_ms", "base_write_ms", "finalize_ms"}) {
      fmt::print("last_build_{}={:.1f}\n", key, metrics[key].get<double>());
    }
  }
  fmt::print("build_peak_rss_mb={:.0f}\n", *std::max_element(build_rss.begin(), build_rss.end()));
  fmt::print("duckdb_peak_rss_mb={:.0f}\n", *std::max_element(duck_rss.begin(), duck_rss.end()));
  // Above 1 when the whole build is faster than DuckDB's plain conversion.
  fmt::print("build_ratio_{}threads={:.3f}\n", o.threads, ratio);
  fmt::print("build_vs_duckdb_ratio={:.3f}\n", ratio);
  return 0;
}
