/*
 * Chooses column names for Parquet files and reads back a file's schema and row counts. Names are
 * made unique without regard to ASCII case, and those that can stay as they are take precedence
 * over generated ones. Footers are read by querying a short-lived in-memory DuckDB instance, so no
 * database state is shared between calls.
 */
#include "platform/parquet.h"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/duckdb.h"
#include "platform/fs.h"

namespace morrowtide {

namespace {

// The private DuckDB instance of one footer read: no extension is fetched or loaded on demand
// (Parquet support is built in), and the read runs on the calling thread alone.
const std::vector<DuckOption>& private_instance_options() {
  static const std::vector<DuckOption> options = {
      {"threads", "1"},
      {"preserve_insertion_order", "true"},
      {"autoinstall_known_extensions", "false"},
      {"autoload_known_extensions", "false"},
  };
  return options;
}

// Bytes outside A to Z stay unchanged, including those of multi-byte UTF-8, so "É" and "é" remain
// distinct names.
std::string fold_ascii_case(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool usable_name(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

}  // namespace

// The first pass reserves every usable name at its first occurrence; the second renames the rest
// around them. Columns "a", "A", "a_1" become "a", "A_2", "a_1": "A" clashes with "a", and "A_1"
// with the third column's own name.
std::vector<std::string> parquet_column_names(const Schema& schema) {
  const size_t count = schema.size();
  std::vector<std::string> names(count);
  std::vector<bool> kept(count, false);
  std::unordered_set<std::string> taken;  // ASCII-case-folded
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = schema.field(i).name;
    if (usable_name(name) && taken.insert(fold_ascii_case(name)).second) {
      names[i] = name;
      kept[i] = true;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (kept[i]) continue;
    const std::string& name = schema.field(i).name;
    // The number is the column's zero-based position, so an empty name in the third column becomes
    // "column2".
    const std::string base = usable_name(name) ? name : fmt::format("column{}", i);
    std::string candidate = base;
    // The insert both tests a candidate and reserves the one that succeeds, so later columns avoid
    // it too.
    for (uint64_t k = 1; !taken.insert(fold_ascii_case(candidate)).second; ++k) {
      candidate = fmt::format("{}_{}", base, k);
    }
    names[i] = std::move(candidate);
  }
  return names;
}

Result<ParquetFileInfo> read_parquet_footer(const std::filesystem::path& path) {
  // DuckDB reads the file through the descriptor opened here: its reader takes a path with
  // "*", "?" or "[" as a glob pattern, which could pick another file.
  Result<ReadOnlyFile> opened = ReadOnlyFile::open(path);
  if (!opened) return fail(std::move(opened).error());
  // The path leads through the open descriptor, so `opened` must outlive both queries.
  const std::string& text = opened->proc_path();

  Result<DuckDatabase> database = DuckDatabase::open_in_memory(private_instance_options());
  if (!database) return fail(std::move(database).error());
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) return fail(std::move(connection).error());

  const DuckParam file{std::string_view(text)};
  const std::string context = fmt::format("read the Parquet footer of {}", path_text(path));
  // LIMIT 0 yields the column names and types without returning rows.
  Result<DuckResult> columns = connection->query("SELECT * FROM read_parquet(?) LIMIT 0", {file});
  if (!columns) return fail(std::move(columns).error().context(context));
  Result<SchemaRef> schema = columns->schema();
  if (!schema) return fail(std::move(schema).error().context(context));

  // parquet_metadata gives one row per column chunk, each repeating its group's row count, so
  // grouping reduces them to one and max picks the repeated number. The cast matches the uint64_t
  // read below, and the ordering puts the counts in row group order.
  Result<DuckResult> groups = connection->query(
      "SELECT row_group_id, max(row_group_num_rows)::UBIGINT FROM parquet_metadata(?) "
      "GROUP BY row_group_id ORDER BY row_group_id",
      {file});
  if (!groups) return fail(std::move(groups).error().context(context));
  ParquetFileInfo info;
  info.schema = std::move(*schema);
  while (true) {
    Result<std::optional<DuckChunk>> chunk = groups->next_chunk();
    if (!chunk) return fail(std::move(chunk).error().context(context));
    // An empty optional marks the end of the result, as distinct from a failed read.
    if (!*chunk) break;
    Result<std::span<const uint64_t>> rows = (*chunk)->column(1).values<uint64_t>();
    if (!rows) return fail(std::move(rows).error().context(context));
    for (uint64_t count : *rows) {
      info.row_group_rows.push_back(count);
      info.total_rows += count;
    }
  }
  return info;
}

}  // namespace morrowtide
