#include "pipeline/query/query_engine.h"

#include <fmt/format.h>

#include <utility>

#include "data/cache/cache_columns.h"
#include "pipeline/query/viewport.h"
#include "platform/fs.h"
#include "platform/utf8.h"

namespace morrowtide {
namespace {

// The name under which this program opens DuckDB databases.
constexpr std::string_view kDuckdbApi = "morrowtide";

// The names of the Base file's top-level columns, from its footer alone: binding
// read_parquet reads the footer, and LIMIT 0 reads no row. One thread: the read needs none
// of DuckDB's worker threads, which would cost more to start and stop than the read itself.
Result<std::vector<std::string>> base_column_names(const std::string& base_text) {
  Result<DuckDatabase> database =
      DuckDatabase::open_in_memory({{"duckdb_api", std::string(kDuckdbApi)}, {"threads", "1"}});
  if (!database) return std::unexpected(std::move(database).error());
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) return std::unexpected(std::move(connection).error());
  Result<DuckResult> result =
      connection->query("SELECT * FROM read_parquet(?) LIMIT 0", {std::string_view(base_text)});
  if (!result) return std::unexpected(std::move(result).error());
  std::vector<std::string> names;
  for (size_t i = 0; i < result->column_count(); ++i) names.push_back(result->column_name(i));
  return names;
}

}  // namespace

Result<QueryEngine> open_query_engine(std::filesystem::path datasets_dir, CacheManifest manifest) {
  const std::filesystem::path base = datasets_dir / manifest.base_file;
  Result<ReadOnlyFile> base_file = ReadOnlyFile::open(base);
  if (!base_file) {
    return fail(std::move(base_file).error().context(
        fmt::format("open Base Parquet schema {}", path_text(base))));
  }
  Result<std::vector<std::string>> names = base_column_names(base_file->proc_path());
  if (!names) return fail(std::move(names).error().context("read Base Parquet schema"));
  std::vector<ReadOnlyFile> level_files;
  for (const LodLevelEntry& level : manifest.levels) {
    Result<ReadOnlyFile> file = ReadOnlyFile::open(datasets_dir / level.file);
    level_files.push_back(file ? std::move(*file) : ReadOnlyFile());
  }

  std::vector<std::string> table_columns = base_source_columns(*names);

  const std::filesystem::path database_path = datasets_dir / "project.duckdb";
  Result<DuckDatabase> database =
      DuckDatabase::open(database_path, {{"duckdb_api", std::string(kDuckdbApi)}});
  if (!database) return fail(std::move(database).error().context("open cache DuckDB database"));
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) {
    return fail(std::move(connection).error().context("open cache DuckDB database"));
  }
  // Every statement reads the footer of the file it names, which for a wide source lists tens
  // of thousands of columns; kept parsed, a later statement on the same file skips that. The
  // files never change while the engine lives. Without the cache queries only run slower.
  (void)connection->query("SET parquet_metadata_cache = true");
  return QueryEngine{
      .table_count_cache = std::nullopt,
      .datasets_dir = std::move(datasets_dir),
      .manifest = std::move(manifest),
      .table_columns = std::move(table_columns),
      .base_file = std::move(*base_file),
      .level_files = std::move(level_files),
      .database = std::move(*database),
      .connection = std::move(*connection),
      .viewport_buffer = nullptr,
      .base_row_groups = std::nullopt,
      .table_range_index = std::nullopt,
  };
}

Result<size_t> ExecutedResult::column(std::string_view name) const {
  if (std::optional<size_t> index = result.column_index(name)) return *index;
  return fail(fmt::format("query result has no column {}", name));
}

Result<ExecutedResult> execute_prepared(DuckPrepared& statement,
                                        std::span<const DuckParam> params) {
  if (Status bound = statement.bind(params); !bound) {
    return std::unexpected(std::move(bound).error());
  }
  Result<DuckResult> result = statement.execute();
  if (!result) return std::unexpected(std::move(result).error());
  return ExecutedResult{std::move(*result)};
}

Result<FetchedResult> run_prepared(DuckPrepared& statement, std::span<const DuckParam> params) {
  Result<ExecutedResult> executed = execute_prepared(statement, params);
  if (!executed) return std::unexpected(std::move(executed).error());
  FetchedResult fetched{std::move(*executed), {}};
  while (true) {
    Result<std::optional<DuckChunk>> chunk = fetched.result.next_chunk();
    if (!chunk) return fail(std::move(chunk).error().context("fetch result chunk"));
    if (!chunk->has_value()) return fetched;
    fetched.chunks.push_back(std::move(**chunk));
  }
}

}  // namespace morrowtide
