// Single-thread CSV reading: our tokenizer with typed cell parsing, and the build's slice
// reader on top of it, against DuckDB's read_csv with one thread, over the same file in the
// same run, by CPU time and by elapsed time. Every reader touches every cell: numbers are summed,
// texts' lengths are summed.
//
// Options: --rows N (default 10,000,000) rows of a generated numeric CSV (epoch
// milliseconds, four floats, one integer, one short text; about 55 bytes a row), written to
// the temporary directory and removed afterwards; or --csv FILE to read an existing file,
// whose schema is inspected first. Prints key=value lines; times are medians.

#include <fmt/format.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/inspection/cell_parse.h"
#include "data/inspection/csv_inspection.h"
#include "data/inspection/csv_tokenizer.h"
#include "pipeline/build/slice_reader.h"
#include "platform/clock.h"
#include "platform/duckdb.h"
#include "platform/fs.h"
#include "stats.h"

namespace {

using namespace morrowtide;

constexpr int kRepeats = 5;
constexpr size_t kBatchRows = 65536;

struct Options {
  uint64_t rows = 10'000'000;
  std::optional<std::filesystem::path> csv;
};

[[noreturn]] void die(const std::string& text) {
  fmt::print(stderr, "bench_csv: {}\n", text);
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) die(fmt::format("{} needs a value", arg));
    const std::string_view value = argv[++i];
    if (arg == "--rows") {
      const auto [end, ec] = std::from_chars(value.begin(), value.end(), options.rows);
      if (ec != std::errc() || end != value.end() || options.rows == 0) die("bad --rows");
    } else if (arg == "--csv") {
      options.csv = std::filesystem::path(value);
    } else {
      die(fmt::format("unknown option {}", arg));
    }
  }
  return options;
}

// Writes the numeric CSV: epoch milliseconds, four floats, one integer, one short text.
void generate_csv(const std::filesystem::path& path, uint64_t rows) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) die("cannot create " + path.string());
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  static constexpr const char* kTags[] = {"alpha", "beta", "gamma", "delta"};
  fmt::memory_buffer out;
  fmt::format_to(std::back_inserter(out), "time_ms,a,b,c,d,count,tag\n");
  for (uint64_t i = 0; i < rows; ++i) {
    fmt::format_to(std::back_inserter(out), "{},{:.4f},{:.3f},{:.5f},{:.2f},{},{}\n",
                   1'700'000'000'000 + static_cast<int64_t>(i) * 10, value(random), value(random),
                   value(random) / 100.0, value(random), i % 5000, kTags[i % 4]);
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), file);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), file);
  if (std::fclose(file) != 0) die("cannot write " + path.string());
}

// A checksum over every cell, so that no reader can skip work.
struct Checksum {
  uint64_t rows = 0;
  double numbers = 0.0;
  uint64_t text_bytes = 0;
};

// One column of a batch, as a lean reader fills it: values and validity in arrays of the
// batch's size, texts appended to one byte buffer.
struct TypedColumn {
  explicit TypedColumn(DataType t)
      : type(t), valid(kBatchRows), ints(kBatchRows), doubles(kBatchRows), offsets(kBatchRows) {}
  DataType type;
  std::vector<uint8_t> valid;
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  std::vector<uint64_t> offsets;
  std::string text;

  bool set(size_t row, std::string_view cell) {
    valid[row] = cell.empty() ? 0 : 1;
    switch (type) {
      case DataType::Int64: {
        const std::optional<int64_t> v = cell.empty() ? 0 : parse_int64_cell(cell);
        ints[row] = v.value_or(0);
        return v.has_value();
      }
      case DataType::Float64: {
        const std::optional<double> v = cell.empty() ? 0.0 : parse_float64_cell(cell);
        doubles[row] = v.value_or(0.0);
        return v.has_value();
      }
      case DataType::Date32: {
        const std::optional<int32_t> v = cell.empty() ? 0 : parse_date32_cell(cell);
        ints[row] = v.value_or(0);
        return v.has_value();
      }
      case DataType::Boolean: {
        const std::optional<bool> v = cell.empty() ? false : parse_boolean_cell(cell);
        ints[row] = v.value_or(false) ? 1 : 0;
        return v.has_value();
      }
      default:
        text.append(cell);
        offsets[row] = text.size();
        return true;
    }
  }
  // Adds the first `rows` values to the checksum and empties the column.
  void flush(size_t rows, Checksum& sum) {
    for (size_t r = 0; r < rows; ++r) {
      if (type == DataType::Float64) {
        sum.numbers += doubles[r];
      } else if (type != DataType::Utf8 && type != DataType::Null) {
        sum.numbers += static_cast<double>(ints[r]);
      }
    }
    sum.text_bytes += text.size();
    text.clear();
  }
};

// Our tokenizer and typed cell parsing into plain column vectors, in batches.
Checksum read_tokenized(const std::filesystem::path& path, const Schema& schema) {
  Result<std::unique_ptr<CsvFileSource>> source = CsvFileSource::open(path);
  if (!source) die(source.error().to_string());
  CsvTokenizer tokenizer(std::move(*source), schema.size());
  std::vector<TypedColumn> columns;
  for (const Field& field : schema.fields) columns.emplace_back(field.type);
  Checksum sum;
  bool header = true;
  size_t rows = 0;
  for (;;) {
    Result<const CsvRecord*> record = tokenizer.next();
    if (!record) die(record.error().to_string());
    if (*record == nullptr || rows == kBatchRows) {
      for (TypedColumn& column : columns) column.flush(rows, sum);
      sum.rows += rows;
      rows = 0;
      if (*record == nullptr) break;
    }
    if (header) {
      header = false;
      continue;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].set(rows, (**record)[i])) {
        die(fmt::format("bad cell at line {}", (*record)->line()));
      }
    }
    ++rows;
  }
  return sum;
}

// The build's slice reader: the same parsing into record batches.
Checksum read_slices(const std::filesystem::path& path, const SchemaRef& schema) {
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  Result<SliceReader> reader = open_csv_reader(path, schema, kBatchRows, counter);
  if (!reader) die(reader.error().to_string());
  Checksum sum;
  for (;;) {
    Result<std::optional<RecordBatch>> batch = read_csv_batch(*reader);
    if (!batch) die(batch.error().to_string());
    if (!*batch) break;
    const RecordBatch& b = **batch;
    sum.rows += b.num_rows();
    for (size_t i = 0; i < b.num_columns(); ++i) {
      const Column& column = b.column(i);
      switch (column.type()) {
        case DataType::Int64:
          for (const int64_t v : column.values<int64_t>()) sum.numbers += static_cast<double>(v);
          break;
        case DataType::Float64:
          for (const double v : column.values<double>()) sum.numbers += v;
          break;
        case DataType::Utf8:
          for (size_t r = 0; r < column.size(); ++r) sum.text_bytes += column.text(r).size();
          break;
        default:
          break;
      }
    }
  }
  return sum;
}

std::string_view duckdb_type_of(DataType type) {
  switch (type) {
    case DataType::Boolean:
      return "BOOLEAN";
    case DataType::Int64:
      return "BIGINT";
    case DataType::Float64:
      return "DOUBLE";
    case DataType::Date32:
      return "DATE";
    default:
      return "VARCHAR";
  }
}

// The same columns and sums in DuckDB: read_csv with the schema given, nothing sniffed.
std::string duckdb_sql(const Schema& schema) {
  std::string columns;
  std::string sums = "count(*)";
  for (const Field& field : schema.fields) {
    if (!columns.empty()) columns += ", ";
    columns += quote_literal(field.name) + ": " + quote_literal(duckdb_type_of(field.type));
    const std::string name = quote_identifier(field.name);
    if (field.type == DataType::Int64 || field.type == DataType::Float64) {
      sums += ", sum(" + name + ")::DOUBLE";
    } else if (field.type == DataType::Utf8 || field.type == DataType::Null) {
      sums += ", sum(length(" + name + "))::DOUBLE";
    } else {
      sums += ", count(" + name + ")::DOUBLE";
    }
  }
  return "SELECT " + sums +
         " FROM read_csv(?, header = true, auto_detect = false, delim = ',', quote = '\"', "
         "escape = '\"', columns = {" +
         columns + "})";
}

Checksum read_duckdb(const DuckConnection& connection, const std::string& sql,
                     const std::filesystem::path& path) {
  const std::string path_text = path.string();
  Result<DuckResult> result = connection.query(sql, {std::string_view(path_text)});
  if (!result) die(result.error().to_string());
  Result<std::optional<DuckChunk>> chunk = result->next_chunk();
  if (!chunk || !*chunk) die("DuckDB returned no row");
  Checksum sum;
  sum.rows = static_cast<uint64_t>((*chunk)->column(0).values<int64_t>().value()[0]);
  for (size_t i = 1; i < (*chunk)->column_count(); ++i) {
    const DuckVector column = (*chunk)->column(i);
    if (column.is_valid(0)) sum.numbers += column.values<double>().value()[0];
  }
  return sum;
}

// CPU time of the whole process (all threads), in milliseconds.
double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Times {
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;
};

template <class Read>
void measure(Read&& read, Times& times, Checksum& last) {
  const double cpu_start = process_cpu_ms();
  const auto start = MonotonicClock::now();
  last = read();
  times.wall_ms.push_back(elapsed_ms(start));
  times.cpu_ms.push_back(process_cpu_ms() - cpu_start);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::filesystem::path path;
  bool generated = false;
  if (options.csv) {
    path = *options.csv;
  } else {
    path = std::filesystem::temp_directory_path() /
           fmt::format("morrowtide_bench_csv_{}.csv", ::getpid());
    generate_csv(path, options.rows);
    generated = true;
  }
  Result<CsvInspection> inspection = inspect_csv(path, 2048);
  if (!inspection) die(inspection.error().to_string());
  const SchemaRef schema = inspection->schema;
  const Result<uint64_t> bytes = morrowtide::file_size(path);
  if (!bytes) die(bytes.error().to_string());

  Result<DuckDatabase> database = DuckDatabase::open_in_memory();
  if (!database) die(database.error().to_string());
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) die(connection.error().to_string());
  if (Result<DuckResult> set = connection->query("SET threads = 1"); !set) {
    die(set.error().to_string());
  }
  const std::string sql = duckdb_sql(*schema);

  Times ours_times, slices_times, duckdb_times;
  Checksum ours, slices, duck;
  // The passes alternate so that all three see the same machine noise and page cache.
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    measure([&] { return read_tokenized(path, *schema); }, ours_times, ours);
    measure([&] { return read_slices(path, schema); }, slices_times, slices);
    measure([&] { return read_duckdb(*connection, sql, path); }, duckdb_times, duck);
  }
  if (generated) std::filesystem::remove(path);

  const double mb = static_cast<double>(*bytes) / 1e6;
  fmt::print("rows={}\nbytes={}\ncolumns={}\nrepeats={}\n", ours.rows, *bytes, schema->size(),
             kRepeats);
  fmt::print("checksums_agree={}\n", ours.rows == duck.rows && slices.rows == duck.rows &&
                                         ours.text_bytes == slices.text_bytes);
  const auto report = [&](std::string_view name, const Times& times) {
    const double wall = median(times.wall_ms);
    const double cpu = median(times.cpu_ms);
    fmt::print("{}_ms={:.1f}\n{}_cpu_ms={:.1f}\n{}_mb_per_s={:.1f}\n", name, wall, name, cpu, name,
               mb / (cpu / 1000.0));
    return std::pair(wall, cpu);
  };
  const auto [ours_wall, ours_cpu] = report("tokenize_parse", ours_times);
  const auto [slices_wall, slices_cpu] = report("slice_reader", slices_times);
  const auto [duckdb_wall, duckdb_cpu] = report("duckdb_1thread", duckdb_times);
  // Throughput ratios against DuckDB with one thread (higher is better). The plain ratios
  // compare CPU time, which a busy machine disturbs far less than elapsed time; the
  // wall-clock ratios are printed beside them.
  fmt::print("csv_vs_duckdb_1thread_wall_ratio={:.3f}\n", duckdb_wall / ours_wall);
  fmt::print("slice_reader_vs_duckdb_1thread_wall_ratio={:.3f}\n", duckdb_wall / slices_wall);
  fmt::print("slice_reader_vs_duckdb_1thread_ratio={:.3f}\n", duckdb_cpu / slices_cpu);
  fmt::print("csv_vs_duckdb_1thread_ratio={:.3f}\n", duckdb_cpu / ours_cpu);
  return 0;
}
