// Speed of ParquetWriter against DuckDB writing the same rows from an in-memory table with
// the same COPY options, measured in the same run, and the writer's peak memory. Rows: a
// UInt64 row index, an Int64 time, four Float64 columns of random values and one short text.
// Prints key=value lines; times are medians of the repeats.
//
//   bench_parquet_writer [--rows N] [--repeats N]

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/columnar.h"
#include "platform/duckdb.h"
#include "platform/parquet.h"
#include "platform/parquet_writer.h"
#include "stats.h"

namespace {

using namespace morrowtide;

// Builds table t once in an in-memory DuckDB, copies it into record batches, and then in each
// round times the writer on those batches and DuckDB's COPY on the table. A round writes three
// files into one temporary directory: the writer's, DuckDB's on one thread and DuckDB's on many.
// Later rounds reuse the names, so the footer check and the file sizes describe the last round.
// Any failed step ends the process through die, so figures are printed only after every write and
// the footer check succeeded.
constexpr uint64_t kRowGroupRows = 524'288;
constexpr int kZstdLevel = 1;
constexpr size_t kBatchRows = 65'536;  // rows per written batch, as the CSV reader delivers

// std::exit does not unwind main, so the temporary directory stays on disk when a step fails after
// it was created.
[[noreturn]] void die(const std::string& message) {
  fmt::print(stderr, "bench_parquet_writer: {}\n", message);
  std::exit(1);
}

// Takes the result by value and moves the content out, so move-only types pass through. Callers
// that need only the success drop the returned value.
template <class T>
T value_or_die(Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().to_string()));
  return std::move(*result);
}

void check(const Status& status, std::string_view what) {
  if (!status) die(fmt::format("{}: {}", what, status.error().to_string()));
}

uint64_t parse_count(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "10k" fails the end test, and an
  // overflow sets the error. Zero is refused because no rows would leave batches.front() without
  // an element, and no repeats would leave no files to compare.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) {
    die(fmt::format("not a positive count: {}", text));
  }
  return value;
}

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS").
double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the key directly, so "VmR" does not match the line "VmRSS:".
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      // strtod skips the blanks before the number and stops at the kB unit; 2048 kB gives 2.0.
      return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
  }
  return 0.0;
}

// Starts a new peak-RSS measurement.
void reset_peak_rss() {
  // Writing 5 sets VmHWM back to the current resident size. The temporary stream is flushed and
  // closed at the end of this statement, so the reset is done before the caller starts its write.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Copies the table's rows into record batches of kBatchRows rows.
std::vector<RecordBatch> table_batches(const DuckConnection& connection) {
  DuckResult result = value_or_die(connection.query("SELECT * FROM t"), "read table");
  const SchemaRef schema = value_or_die(result.schema(), "table schema");
  std::vector<RecordBatch> batches;
  std::vector<std::shared_ptr<Column>> columns;
  size_t rows = 0;
  // Hands the filled columns to a batch and forgets them, so the next chunk starts new columns
  // instead of appending to a finished batch. The row test makes the last call harmless when the
  // rows ended exactly on a batch boundary.
  auto flush = [&] {
    if (rows == 0) return;
    std::vector<ColumnRef> refs(columns.begin(), columns.end());
    batches.push_back(value_or_die(RecordBatch::make(schema, refs), "make batch"));
    columns.clear();
    rows = 0;
  };
  while (std::optional<DuckChunk> chunk = value_or_die(result.next_chunk(), "fetch")) {
    const RecordBatch part = value_or_die(chunk->to_record_batch(schema), "convert chunk");
    if (columns.empty()) {
      for (const Field& field : schema->fields) {
        columns.push_back(std::make_shared<Column>(field.type));
        columns.back()->reserve(kBatchRows, field.type == DataType::Utf8 ? kBatchRows * 12 : 0);
      }
    }
    for (size_t c = 0; c < part.num_columns(); ++c) {
      const Column& from = part.column(c);
      Column& to = *columns[c];
      for (size_t row = 0; row < part.num_rows(); ++row) {
        // Values are copied without a look at nulls, which holds because no expression in the
        // CREATE TABLE yields one. A new column type in t needs its own case here.
        switch (from.type()) {
          case DataType::UInt64:
            to.append_uint(from.values<uint64_t>()[row]);
            break;
          case DataType::Int64:
            to.append_int(from.values<int64_t>()[row]);
            break;
          case DataType::Float64:
            to.append_double(from.values<double>()[row]);
            break;
          case DataType::Utf8:
            to.append_text(from.text(row));
            break;
          default:
            die("unexpected column type");
        }
      }
    }
    rows += part.num_rows();
    // Chunks are never split, so a batch can exceed kBatchRows by less than one chunk. With chunks
    // of 2048 rows, 32 of them fill a batch exactly.
    if (rows >= kBatchRows) flush();
  }
  flush();
  return batches;
}

double write_with_writer(const std::filesystem::path& path,
                         const std::vector<RecordBatch>& batches) {
  // The time runs from open to close, because a Parquet file is complete only once its footer is
  // written.
  const MonotonicClock::time_point start = MonotonicClock::now();
  ParquetWriter writer =
      value_or_die(ParquetWriter::open(path, batches.front().schema(), kRowGroupRows, kZstdLevel),
                   "open writer");
  for (const RecordBatch& batch : batches) check(writer.write(batch), "write");
  check(writer.close(), "close");
  return elapsed_ms(start);
}

double write_with_duckdb(const DuckConnection& connection, const std::filesystem::path& path) {
  // The thread count is not part of the statement: COPY uses what the instance is set to at the
  // call.
  const std::string sql = fmt::format(
      "COPY (SELECT * FROM t) TO {} (FORMAT parquet, COMPRESSION zstd, "
      "COMPRESSION_LEVEL {}, ROW_GROUP_SIZE {}, USE_TMP_FILE false)",
      quote_literal(path.native()), kZstdLevel, kRowGroupRows);
  const MonotonicClock::time_point start = MonotonicClock::now();
  value_or_die(connection.query(sql), "DuckDB COPY");
  return elapsed_ms(start);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t rows = 10'000'000;
  uint64_t repeats = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = parse_count(argv[++i]);
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats = parse_count(argv[++i]);
    } else {
      die(fmt::format("unknown argument {}", arg));
    }
  }
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char dir_template[] = "/tmp/bench_parquet_writer.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) die("cannot create a temporary directory");
  const std::filesystem::path dir = dir_template;

  // DuckDB's baseline runs with the writer's own instance settings: one thread, rows in order.
  DuckDatabase database = value_or_die(
      DuckDatabase::open_in_memory({{"threads", "1"}, {"preserve_insertion_order", "true"}}),
      "open DuckDB");
  DuckConnection connection = value_or_die(DuckConnection::connect(database), "connect");
  const std::string create = fmt::format(
      "CREATE TABLE t AS SELECT i::UBIGINT AS row_index, 1700000000000 + i * 8 AS time_ms, "
      "random() * 100 AS a, random() - 0.5 AS b, sin(i / 1000.0) + random() / 100 AS c, "
      "round(random() * 1000, 2) AS d, 'sensor-' || (i % 16)::VARCHAR AS label "
      "FROM range({}) r(i)",
      rows);
  // Storing the table fixes the random values, so both writers and all rounds see the same data.
  value_or_die(connection.query(create), "create table");
  const std::vector<RecordBatch> batches = table_batches(connection);

  std::vector<double> writer_ms;
  std::vector<double> duckdb_ms;
  std::vector<double> ratios;
  std::vector<double> duckdb_parallel_ms;  // DuckDB's COPY on all cores, for comparison
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned parallel_threads = std::max(1u, std::thread::hardware_concurrency());
  double writer_extra_rss_mib = 0.0;
  double writer_peak_rss_mib = 0.0;
  for (uint64_t r = 0; r < repeats; ++r) {
    // The table and the batches are already resident here, so subtracting this leaves the growth
    // during the write. The peak must be read before DuckDB's COPY, whose memory would otherwise
    // count too.
    const double base_rss = status_mib("VmRSS");
    reset_peak_rss();
    const double writer = write_with_writer(dir / "writer.parquet", batches);
    const double peak = status_mib("VmHWM");
    writer_peak_rss_mib = std::max(writer_peak_rss_mib, peak);
    writer_extra_rss_mib = std::max(writer_extra_rss_mib, peak - base_rss);
    const double duck = write_with_duckdb(connection, dir / "duckdb.parquet");
    value_or_die(connection.query(fmt::format("SET threads = {}", parallel_threads)),
                 "set threads");
    duckdb_parallel_ms.push_back(write_with_duckdb(connection, dir / "parallel.parquet"));
    // The setting outlives the query, so without this the next round's baseline would run on many
    // threads.
    value_or_die(connection.query("SET threads = 1"), "set threads");
    writer_ms.push_back(writer);
    duckdb_ms.push_back(duck);
    // Above 1 the writer is faster: 1200 ms against 800 ms gives 1.5.
    ratios.push_back(duck / writer);
  }
  const ParquetFileInfo mine = value_or_die(read_parquet_footer(dir / "writer.parquet"), "footer");
  const ParquetFileInfo theirs =
      value_or_die(read_parquet_footer(dir / "duckdb.parquet"), "footer");
  // Guards against comparing times for different work. At 10,000,000 rows, groups of 524,288 make
  // 19 full ones and a last one of 38,528.
  if (mine.total_rows != rows || mine.row_group_rows != theirs.row_group_rows) {
    die("the writer's file does not hold the rows and row groups of DuckDB's");
  }

  fmt::print("rows={}\n", rows);
  fmt::print("repeats={}\n", repeats);
  fmt::print("row_group_rows={}\n", kRowGroupRows);
  fmt::print("batch_rows={}\n", kBatchRows);
  fmt::print("writer_file_bytes={}\n", std::filesystem::file_size(dir / "writer.parquet"));
  fmt::print("duckdb_file_bytes={}\n", std::filesystem::file_size(dir / "duckdb.parquet"));
  fmt::print("writer_ms={:.1f}\n", median(writer_ms));
  fmt::print("duckdb_ms={:.1f}\n", median(duckdb_ms));
  fmt::print("duckdb_parallel_threads={}\n", parallel_threads);
  fmt::print("duckdb_parallel_ms={:.1f}\n", median(duckdb_parallel_ms));
  fmt::print("writer_rows_per_s={:.0f}\n", rows / median(writer_ms) * 1000.0);
  fmt::print("writer_extra_peak_rss_mib={:.1f}\n", writer_extra_rss_mib);
  fmt::print("peak_rss_mib={:.1f}\n", writer_peak_rss_mib);
  fmt::print("writer_vs_duckdb_ratio={:.3f}\n", median(ratios));
  std::filesystem::remove_all(dir);
  return 0;
}
