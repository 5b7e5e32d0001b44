/*
 * Answers viewport requests by choosing a level of detail, reading a range wider than the view and
 * keeping the decoded result in the engine. query_viewport drives this: series_to_read fixes the
 * series, choose_lod_level the level, and execute_level_query turns to the Base file for level 0
 * or a level file otherwise. Both readers spread the series over SQL statements to respect the
 * column limit, and run_statements executes and decodes these in order into one ViewportResult.
 * The first statement supplies the rows; later ones must repeat its keys and add just their own
 * series' points. Level files stay open in the engine between queries.
 */
#include "pipeline/query/viewport.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "data/cache/cache_columns.h"
#include "observability/observability.h"
#include "pipeline/query/level_choice.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/saturating.h"

namespace morrowtide {
namespace {

// A role is used below as an index into this list, both when column names are built and when they
// are found again. LevelSeriesColumns has four slots per part, so the list may not grow past four
// without widening those arrays.
constexpr const auto& kRoles = kSummaryRoles;
constexpr size_t kBucketColumns = 6;
// 4 roles times 3 parts (x, value, row) plus one valid count. It must match what query_level_file
// selects per series, or the split into statements and the reported column count are wrong.
constexpr size_t kColumnsPerSeries = 13;

// Series ids are written into the level query bare; the build makes them "s" and digits, and
// nothing else may reach the SQL text.
Status check_series_ids(const std::vector<SeriesEntry>& series) {
  // Checks the whole list it is given, so one bad id fails a level query even when that series is
  // not being read. "s12" passes; "", "s" and "s1a" fail.
  for (const SeriesEntry& entry : series) {
    const std::string_view id = entry.id;
    // The size test comes first so that begin() + 1 is not formed for an empty id.
    const bool digits = id.size() > 1 && std::all_of(id.begin() + 1, id.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    if (id.empty() || id.front() != 's' || !digits) {
      return fail(fmt::format("series id \"{}\" is not s followed by digits", id));
    }
  }
  return {};
}

// Builds the result shell that the decoders fill: one SeriesPoints per position, in the order of
// `positions`, with no points yet. Statement groups are index ranges into this series list, so its
// order and length must stay as set here. Positions index the manifest unchecked and must be below
// its series count.
ViewportResult empty_result(const CacheManifest& manifest, std::span<const uint32_t> positions,
                            std::string sql, int64_t min_ms, int64_t max_ms, uint8_t level,
                            size_t selected_columns) {
  ViewportResult result;
  result.series.reserve(positions.size());
  for (const uint32_t position : positions) {
    const SeriesEntry& entry = manifest.series[position];
    result.series.push_back(SeriesPoints{entry.id, entry.source_column_name, {}, 0});
  }
  result.series_positions.assign(positions.begin(), positions.end());
  result.sql = std::move(sql);
  result.query_min_ms = min_ms;
  result.query_max_ms = max_ms;
  result.selected_columns = selected_columns;
  result.level = level;
  return result;
}

// The series one statement reads: [begin, end) of the positions read.
struct StatementSeries {
  size_t begin;
  size_t end;
};

// The positions read, cut into as few statements as the column limit allows: each selects
// `fixed_columns` and `per_series` columns per series. At least one statement, also for no
// series.
std::vector<StatementSeries> statement_series(size_t series, size_t fixed_columns,
                                              size_t per_series) {
  // With a limit of 100 columns, 6 fixed and 13 per series, (100 - 6) / 13 gives 7 series, so 16
  // series become [0,7), [7,14) and [14,16). The floor of 1 keeps the loop advancing when not even
  // one series fits. `fixed_columns` must not exceed the limit, since the subtraction is unsigned.
  const size_t per_statement =
      std::max<size_t>((kMaxSelectedColumns - fixed_columns) / per_series, 1);
  std::vector<StatementSeries> statements;
  // The empty() test yields the single group [0,0) when there are no series, so the bucket fields
  // are still read.
  for (size_t begin = 0; begin < series || statements.empty(); begin += per_statement) {
    statements.push_back({begin, std::min(series, begin + per_statement)});
  }
  return statements;
}

// Room for `rows` result rows: their bucket fields and `points_per_row` points per series.
void reserve_rows(ViewportResult& result, uint64_t rows, size_t points_per_row) {
  result.bucket_ids.reserve(rows);
  result.bucket_x_start.reserve(rows);
  result.bucket_x_end.reserve(rows);
  // Reserves for every series of the result, not just the first statement's, because later
  // statements must return the same number of rows. 1000 buckets at 4 points each reserve 4000
  // points per series.
  for (SeriesPoints& series : result.series) series.points.reserve(rows * points_per_row);
}

// Fetches the result's chunks one at a time and decodes each before the next is fetched, so
// that one chunk at a time is held beside the decoded points. A chunk that cannot be fetched
// fails under `execute_context`, one that cannot be decoded under `decode_context`. Returns
// the rows decoded.
template <class Decode>
Result<uint64_t> decode_chunks(DuckResult& result, std::string_view execute_context,
                               std::string_view decode_context, Decode decode) {
  uint64_t rows = 0;
  while (true) {
    Result<std::optional<DuckChunk>> chunk = result.next_chunk();
    if (!chunk) {
      return fail(std::move(chunk)
                      .error()
                      .context("fetch result chunk")
                      .context(std::string(execute_context)));
    }
    // An empty optional is the normal end of the result, as opposed to the failed fetch handled
    // above.
    if (!chunk->has_value()) return rows;
    if (Status decoded = decode(**chunk); !decoded) {
      return fail(std::move(decoded).error().context(std::string(decode_context)));
    }
    rows += (*chunk)->size();
  }
}

// Appends one column of the chunk to `out`, leaving what earlier chunks put there. The span read
// may lie in `scratch`, so it is copied out before the scratch vector is used again.
template <class T>
Status append_values(const DuckChunk& chunk, size_t column, std::vector<T>& out,
                     std::vector<T>& scratch) {
  Result<std::span<const T>> values = read_values<T>(chunk, column, scratch);
  if (!values) return std::unexpected(std::move(values).error());
  out.insert(out.end(), values->begin(), values->end());
  return {};
}

// Result column positions of one series of a level query.
struct LevelSeriesColumns {
  std::array<size_t, 4> x;
  std::array<size_t, 4> value;
  std::array<size_t, 4> row;
  size_t valid_count;
};

// Of the bucket columns a level query selects, just these three are decoded. `series` runs
// parallel to the statement's span of SeriesPoints, which lets decode_level_chunk pair the two by
// index.
struct LevelColumns {
  size_t bucket_id, bucket_x_start, bucket_x_end;
  std::vector<LevelSeriesColumns> series;
};

// Looks columns up by name, using the same naming functions that built the SELECT list, so
// decoding does not depend on the order of the selected columns. It runs once per statement, and
// the indexes then serve all its chunks.
Result<LevelColumns> find_level_columns(const ExecutedResult& fetched,
                                        std::span<const SeriesPoints> series) {
  LevelColumns columns{};
  for (auto [name, slot] : {std::pair{"bucket_id", &columns.bucket_id},
                            std::pair{"bucket_x_start", &columns.bucket_x_start},
                            std::pair{"bucket_x_end", &columns.bucket_x_end}}) {
    Result<size_t> index = fetched.column(name);
    if (!index) return std::unexpected(std::move(index).error());
    *slot = *index;
  }
  for (const SeriesPoints& entry : series) {
    LevelSeriesColumns found{};
    for (size_t role = 0; role < kRoles.size(); ++role) {
      // The slot order has to follow kPointParts: x, value, row. A different order there would put
      // the wrong column index in a slot.
      size_t* slots[] = {&found.x[role], &found.value[role], &found.row[role]};
      for (size_t part = 0; part < kPointParts.size(); ++part) {
        Result<size_t> index = fetched.column(level_point_column(entry.id, role, part));
        if (!index) return std::unexpected(std::move(index).error());
        *slots[part] = *index;
      }
    }
    Result<size_t> valid = fetched.column(level_valid_count_column(entry.id));
    if (!valid) return std::unexpected(std::move(valid).error());
    found.valid_count = *valid;
    columns.series.push_back(found);
  }
  return columns;
}

// Scratch space for columns that hold nulls, reused across chunks.
struct Scratch {
  // One vector per kind of column, because the x, value and row spans of a role are in use at the
  // same time and may each point into their own vector.
  std::vector<int64_t> x;
  std::vector<double> value;
  std::vector<uint64_t> row;
  std::vector<int64_t> row_signed;
};

// Where one statement's rows go: the first statement fills the result's bucket fields; a
// later one only collects its row keys, which must equal the first's.
struct RowSink {
  ViewportResult& result;
  std::vector<uint64_t>* later_keys = nullptr;  // null for the first statement
};

// Appends one chunk's rows: first the bucket fields or, for a later statement, just the keys, then
// the points. An error can leave the result partly filled; callers drop it and return the error.
Status decode_level_chunk(const DuckChunk& chunk, const LevelColumns& columns,
                          std::span<SeriesPoints> series_out, RowSink sink, Scratch& scratch) {
  if (sink.later_keys != nullptr) {
    if (Status status =
            append_values<uint64_t>(chunk, columns.bucket_id, *sink.later_keys, scratch.row);
        !status) {
      return status;
    }
  } else {
    ViewportResult& result = sink.result;
    for (auto [column, out] : {std::pair{columns.bucket_x_start, &result.bucket_x_start},
                               std::pair{columns.bucket_x_end, &result.bucket_x_end}}) {
      if (Status status = append_values<int64_t>(chunk, column, *out, scratch.x); !status)
        return status;
    }
    if (Status status =
            append_values<uint64_t>(chunk, columns.bucket_id, result.bucket_ids, scratch.row);
        !status) {
      return status;
    }
  }
  for (size_t s = 0; s < columns.series.size(); ++s) {
    const LevelSeriesColumns& found = columns.series[s];
    SeriesPoints& series = series_out[s];
    // Points are laid out by chunk, then role, then row, not bucket by bucket. A chunk of 3
    // buckets adds 12 points to a series: 3 for role 0, then 3 for each following role, and the
    // next chunk's points come after those.
    for (size_t role = 0; role < kRoles.size(); ++role) {
      Result<std::span<const int64_t>> x = read_values<int64_t>(chunk, found.x[role], scratch.x);
      if (!x) return std::unexpected(std::move(x).error());
      Result<std::span<const double>> value =
          read_values<double>(chunk, found.value[role], scratch.value);
      if (!value) return std::unexpected(std::move(value).error());
      Result<std::span<const uint64_t>> row =
          read_values<uint64_t>(chunk, found.row[role], scratch.row);
      if (!row) return std::unexpected(std::move(row).error());
      for (size_t i = 0; i < chunk.size(); ++i) {
        series.points.push_back(SeriesPoint{(*x)[i], (*value)[i], (*row)[i]});
      }
    }
    // Reusing scratch.row is possible here because the row spans of the roles have already been
    // copied into points.
    Result<std::span<const uint64_t>> valid =
        read_values<uint64_t>(chunk, found.valid_count, scratch.row);
    if (!valid) return std::unexpected(std::move(valid).error());
    for (uint64_t count : *valid) series.valid_total += count;
  }
  return {};
}

// A later statement's rows must be the first's: the file changed between them otherwise.
Status check_same_rows(const std::vector<uint64_t>& first, const std::vector<uint64_t>& later) {
  // Compares position by position, so the same keys in another order fail as well. Points of all
  // groups share the first statement's bucket_ids; a mismatch would attach them to the wrong rows.
  if (first == later) return {};
  return fail("the rows changed between the statements that read them");
}

// Runs one statement per group of series and decodes each with `decode(executed, group,
// sink)`; the first fills the result's rows, the later ones are checked against them.
template <class Decode>
Status run_statements(QueryEngine& engine, const std::vector<std::string>& sqls,
                      const std::vector<StatementSeries>& groups, std::span<const DuckParam> params,
                      std::string_view prepare_context, std::string_view execute_context,
                      std::string_view decode_context, ViewportResult& result, Decode decode) {
  // `sqls` and `groups` must have the same length and order, as statement g selects the columns of
  // group g. Group 0 has to run first: it fills bucket_ids, against which the others are compared.
  for (size_t g = 0; g < groups.size(); ++g) {
    Result<DuckPrepared> statement = engine.connection.prepare(sqls[g]);
    if (!statement) {
      return fail(std::move(statement).error().context(std::string(prepare_context)));
    }
    Result<ExecutedResult> fetched = execute_prepared(*statement, params);
    if (!fetched) return fail(std::move(fetched).error().context(std::string(execute_context)));
    std::vector<uint64_t> later_keys;
    const RowSink sink{result, g == 0 ? nullptr : &later_keys};
    // A view of this group's part of result.series, so points land in place without a merge step.
    // The vector must not be resized while statements run.
    const std::span<SeriesPoints> series =
        std::span(result.series).subspan(groups[g].begin, groups[g].end - groups[g].begin);
    Result<uint64_t> rows = decode(*fetched, series, sink);
    // Returned without further context, as the decode callbacks have already added their own.
    if (!rows) return std::unexpected(std::move(rows).error());
    if (g == 0) {
      result.rows = *rows;
    } else if (Status same = check_same_rows(result.bucket_ids, later_keys); !same) {
      return fail(std::move(same).error().context(std::string(decode_context)));
    }
  }
  return {};
}

// Reads the buckets of one level file that touch the range, four points per bucket and series.
// Fails if the manifest has no entry for `level` or if a series id could not be written into the
// SQL.
Result<ViewportResult> query_level_file(QueryEngine& engine, uint8_t level, int64_t min_ms,
                                        int64_t max_ms, std::span<const uint32_t> positions) {
  const CacheManifest& manifest = engine.manifest;
  const auto entry = std::ranges::find(manifest.levels, level, &LodLevelEntry::level);
  if (entry == manifest.levels.end()) return fail("selected LOD artifact missing");
  if (Status ids = check_series_ids(manifest.series); !ids)
    return std::unexpected(std::move(ids).error());

  const std::vector<StatementSeries> groups =
      statement_series(positions.size(), kBucketColumns, kColumnsPerSeries);
  std::vector<std::string> sqls;
  for (const StatementSeries& group : groups) {
    std::vector<std::string> select(kLevelBucketColumns.begin(), kLevelBucketColumns.end());
    for (size_t i = group.begin; i < group.end; ++i) {
      const std::string& id = manifest.series[positions[i]].id;
      for (size_t role = 0; role < kRoles.size(); ++role) {
        for (size_t part = 0; part < kPointParts.size(); ++part) {
          select.push_back(level_point_column(id, role, part));
        }
      }
      select.push_back(level_valid_count_column(id));
    }
    // Selects by overlap, so edge buckets can reach beyond the range: for 100 to 200, a bucket
    // from 90 to 105 is kept and one starting at 201 is not. The ORDER BY gives each statement the
    // same row order, which check_same_rows depends on.
    sqls.push_back(fmt::format(
        "SELECT {} FROM read_parquet(?) WHERE bucket_x_end >= ? AND bucket_x_start <= ? ORDER BY "
        "bucket_id",
        fmt::join(select, ", ")));
  }
  // Resized before the reference below is taken, since growing the vector afterwards would
  // invalidate it. Slots are matched to manifest.levels by index, not by level number.
  if (engine.level_files.size() < manifest.levels.size()) {
    engine.level_files.resize(manifest.levels.size());
  }
  ReadOnlyFile& file = engine.level_files[static_cast<size_t>(entry - manifest.levels.begin())];
  // The joined SQL is kept in the result as one text; the statements themselves are run
  // separately. The column count takes the bucket columns once, however many statements repeat
  // them: 3 series give 6 + 3 * 13 = 45.
  ViewportResult result =
      empty_result(manifest, positions, fmt::format("{}", fmt::join(sqls, "; ")), min_ms, max_ms,
                   level, kBucketColumns + kColumnsPerSeries * positions.size());

  // The clock starts before the file is opened, so the first query on a level includes that cost
  // in query_ms.
  const auto start = MonotonicClock::now();
  // Opened on first use and then left open in the engine, so later queries on this level skip the
  // open. A failed open leaves the slot closed and the next query tries again.
  if (!file.is_open()) {
    const std::filesystem::path path = engine.datasets_dir / entry->file;
    Result<ReadOnlyFile> opened = ReadOnlyFile::open(path);
    if (!opened) {
      return fail(std::move(opened)
                      .error()
                      .context(fmt::format("open LOD file {}", path_text(path)))
                      .context("execute LOD Arrow query"));
    }
    file = std::move(*opened);
  }
  // Bound in the order of the question marks: file path, lower bound, upper bound. The same values
  // serve every statement.
  const DuckParam params[] = {std::string_view(file.proc_path()), min_ms, max_ms};
  Scratch scratch;
  const auto decode = [&](ExecutedResult& fetched, std::span<SeriesPoints> series,
                          RowSink sink) -> Result<uint64_t> {
    Result<LevelColumns> columns = find_level_columns(fetched, series);
    if (!columns) return fail(std::move(columns).error().context("decode LOD query result"));
    // The first statement reserves the whole result. Later ones need room for their keys alone,
    // and bucket_ids already holds the expected number.
    if (sink.later_keys == nullptr) {
      reserve_rows(result, fetched.result.row_count(), kRoles.size());
    } else {
      sink.later_keys->reserve(result.bucket_ids.size());
    }
    return decode_chunks(fetched.result, "execute LOD Arrow query", "decode LOD query result",
                         [&](const DuckChunk& chunk) {
                           return decode_level_chunk(chunk, *columns, series, sink, scratch);
                         });
  };
  if (Status ran =
          run_statements(engine, sqls, groups, params, "prepare LOD query",
                         "execute LOD Arrow query", "decode LOD query result", result, decode);
      !ran) {
    return std::unexpected(std::move(ran).error());
  }
  result.query_ms = elapsed_ms(start);
  return result;
}

// Treats each Base row as a bucket of its own: the row index is its id, and its X is both start
// and end. Each series gets one point per row. `value_columns` and `series_out` must be in the
// same order, as they are paired by index.
Status decode_base_chunk(const DuckChunk& chunk, size_t row_column, size_t x_column,
                         const std::vector<size_t>& value_columns,
                         std::span<SeriesPoints> series_out, RowSink sink, Scratch& scratch) {
  // The rows and x spans stay in use through the series loop below, so they need scratch vectors
  // separate from the one for values, which is refilled for each series.
  Result<std::span<const int64_t>> rows =
      read_values<int64_t>(chunk, row_column, scratch.row_signed);
  if (!rows) return std::unexpected(std::move(rows).error());
  Result<std::span<const int64_t>> x = read_values<int64_t>(chunk, x_column, scratch.x);
  if (!x) return std::unexpected(std::move(x).error());
  if (sink.later_keys != nullptr) {
    for (const int64_t row : *rows) sink.later_keys->push_back(static_cast<uint64_t>(row));
  } else {
    ViewportResult& result = sink.result;
    for (size_t i = 0; i < chunk.size(); ++i) {
      result.bucket_ids.push_back(static_cast<uint64_t>((*rows)[i]));
      result.bucket_x_start.push_back((*x)[i]);
      result.bucket_x_end.push_back((*x)[i]);
    }
  }
  for (size_t s = 0; s < value_columns.size(); ++s) {
    Result<std::span<const double>> values =
        read_values<double>(chunk, value_columns[s], scratch.value);
    if (!values) return std::unexpected(std::move(values).error());
    SeriesPoints& series = series_out[s];
    for (size_t i = 0; i < chunk.size(); ++i) {
      series.points.push_back(
          SeriesPoint{(*x)[i], (*values)[i], static_cast<uint64_t>((*rows)[i])});
    }
    series.valid_total += chunk.size();
  }
  return {};
}

// Reads the single rows with X inside the range, both ends included. Unlike the level reader it
// does not check series ids, because the names it writes into the SQL go through quote_identifier.
Result<ViewportResult> query_base_file(QueryEngine& engine, int64_t min_ms, int64_t max_ms,
                                       std::span<const uint32_t> positions) {
  const CacheManifest& manifest = engine.manifest;
  const std::vector<StatementSeries> groups =
      statement_series(positions.size(), kBaseFixedColumns, 1);
  std::vector<std::string> sqls;
  for (const StatementSeries& group : groups) {
    // The cast fixes the type as signed 64-bit, which is how decode_base_chunk reads the column
    // before turning it into an unsigned key.
    std::vector<std::string> select = {"CAST(row_index AS BIGINT) AS row_index", "primary_x_ms"};
    for (size_t i = group.begin; i < group.end; ++i) {
      const SeriesEntry& series = manifest.series[positions[i]];
      Result<std::string_view> column =
          base_source_column(engine.table_columns, series.source_column_index);
      if (!column) return fail(std::move(column).error().context("prepare Base query"));
      // The value column is converted to DOUBLE for read_values<double>, and a value DuckDB cannot
      // convert fails the query. The alias, such as s3__value, is the name the decode step looks
      // up, so both must change together.
      select.push_back(fmt::format("CAST({} AS DOUBLE) AS {}", quote_identifier(*column),
                                   quote_identifier(fmt::format("{}__value", series.id))));
    }
    // There is no ORDER BY, so rows arrive in the order DuckDB returns them. When the series need
    // several statements, that order has to agree between them for check_same_rows to pass.
    sqls.push_back(
        fmt::format("SELECT {} FROM read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ?",
                    fmt::join(select, ", ")));
  }
  const std::string& file = engine.base_file.proc_path();
  ViewportResult result =
      empty_result(manifest, positions, fmt::format("{}", fmt::join(sqls, "; ")), min_ms, max_ms, 0,
                   kBaseFixedColumns + positions.size());

  const auto start = MonotonicClock::now();
  const DuckParam params[] = {std::string_view(file), min_ms, max_ms};
  Scratch scratch;
  const auto decode = [&](ExecutedResult& fetched, std::span<SeriesPoints> series,
                          RowSink sink) -> Result<uint64_t> {
    Result<size_t> row_column = fetched.column("row_index");
    if (!row_column) return fail(std::move(row_column).error().context("decode Base query result"));
    Result<size_t> x_column = fetched.column("primary_x_ms");
    if (!x_column) return fail(std::move(x_column).error().context("decode Base query result"));
    std::vector<size_t> value_columns;
    for (const SeriesPoints& entry : series) {
      Result<size_t> index = fetched.column(fmt::format("{}__value", entry.id));
      if (!index) return fail(std::move(index).error().context("decode Base query result"));
      value_columns.push_back(*index);
    }
    if (sink.later_keys == nullptr) {
      reserve_rows(result, fetched.result.row_count(), 1);
    } else {
      sink.later_keys->reserve(result.bucket_ids.size());
    }
    return decode_chunks(fetched.result, "execute Base Arrow query", "decode Base query result",
                         [&](const DuckChunk& chunk) {
                           return decode_base_chunk(chunk, *row_column, *x_column, value_columns,
                                                    series, sink, scratch);
                         });
  };
  if (Status ran =
          run_statements(engine, sqls, groups, params, "prepare Base query",
                         "execute Base Arrow query", "decode Base query result", result, decode);
      !ran) {
    return std::unexpected(std::move(ran).error());
  }
  result.query_ms = elapsed_ms(start);
  return result;
}

}  // namespace

// Adds half the view's width on each side, then clamps to the data's extent. A view of 1000 to
// 2000 over data from 800 to 10000 gives 500 to 2500, clamped to 800 to 2500. A view wholly before
// the data ends up with min above max, which matches no Base row.
QueryRange widened_query_range(int64_t view_min_ms, int64_t view_max_ms, int64_t x_min_ms,
                               int64_t x_max_ms) {
  // 128-bit arithmetic, because the width of a view spanning most of the int64 range does not fit
  // in 64 bits, nor may the widened ends.
  const __int128 half = (static_cast<__int128>(view_max_ms) - view_min_ms) / 2;
  const __int128 low = std::max<__int128>(view_min_ms - half, x_min_ms);
  const __int128 high = std::min<__int128>(view_max_ms + half, x_max_ms);
  return {saturating_narrow<int64_t>(low), saturating_narrow<int64_t>(high)};
}

// True when one level statement can hold all series. The integer division rounds down: a limit of
// 100 would allow (100 - 6) / 13 = 7 series.
bool reads_every_series(const CacheManifest& manifest) {
  return manifest.series.size() <= (kMaxSelectedColumns - kBucketColumns) / kColumnsPerSeries;
}

// When all series fit, the request's selection is ignored, so changing it leaves the positions
// equal and the buffered result usable. Otherwise the selection is filtered: with 10 series, {5,
// 2, 5, 99} becomes {2, 5}. Every position returned is a valid manifest index, as the readers
// require.
std::vector<uint32_t> series_to_read(const CacheManifest& manifest,
                                     const ViewportRequest& request) {
  std::vector<uint32_t> positions;
  if (reads_every_series(manifest)) {
    positions.resize(manifest.series.size());
    std::iota(positions.begin(), positions.end(), uint32_t{0});
    return positions;
  }
  for (const uint32_t position : request.series) {
    if (position < manifest.series.size()) positions.push_back(position);
  }
  // Sorting is needed for unique, which drops only neighbouring duplicates, and it makes equal
  // selections compare equal in query_viewport whatever their order.
  std::ranges::sort(positions);
  const auto [first, last] = std::ranges::unique(positions);
  positions.erase(first, last);
  return positions;
}

// Level 0 stands for the Base rows and has no lookup in manifest.levels. Positions are passed on
// unchecked.
Result<ViewportResult> execute_level_query(QueryEngine& engine, uint8_t level, int64_t min_ms,
                                           int64_t max_ms, std::span<const uint32_t> positions) {
  if (level == 0) return query_base_file(engine, min_ms, max_ms, positions);
  return query_level_file(engine, level, min_ms, max_ms, positions);
}

// Reads all series even when they exceed the column limit; the readers then split them over
// several statements.
Result<ViewportResult> execute_level_query(QueryEngine& engine, uint8_t level, int64_t min_ms,
                                           int64_t max_ms) {
  std::vector<uint32_t> every(engine.manifest.series.size());
  std::iota(every.begin(), every.end(), uint32_t{0});
  return execute_level_query(engine, level, min_ms, max_ms, every);
}

// Returns the buffered result when it covers the view, or runs a query and makes its result the
// new buffer. A failure leaves the previous buffer in place.
Result<ViewportAnswer> query_viewport(QueryEngine& engine, const ViewportRequest& request) {
  const CacheManifest& manifest = engine.manifest;
  std::vector<uint32_t> positions = series_to_read(manifest, request);
  Result<uint8_t> level =
      choose_lod_level(manifest, positions.size(), request.view_min_ms, request.view_max_ms,
                       request.plot_width_points, request.pixels_per_point);
  if (!level) return std::unexpected(std::move(level).error());

  const std::shared_ptr<const ViewportResult>& buffer = engine.viewport_buffer;
  // A hit needs the same level, the same positions and a view inside the buffered range. After a
  // query over 500 to 2500, a view of 1300 to 2300 can be served from the buffer, while 1600 to
  // 2600 needs a new query.
  if (buffer != nullptr && buffer->level == *level && request.view_min_ms >= buffer->query_min_ms &&
      request.view_max_ms <= buffer->query_max_ms && buffer->series_positions == positions) {
    log_event(LogLevel::Info, kQueryTarget, "",
              {{"stage", LogValue::quoted("viewport_buffer_hit")},
               {"level", *level},
               {"viewport_min_ms", request.view_min_ms},
               {"viewport_max_ms", request.view_max_ms},
               {"buffer_min_ms", buffer->query_min_ms},
               {"buffer_max_ms", buffer->query_max_ms}});
    // Reports a query time of 0 because no query ran; the buffered result still carries the time
    // of its own query.
    return ViewportAnswer{buffer, 0.0, true};
  }

  const QueryRange range = widened_query_range(request.view_min_ms, request.view_max_ms,
                                               manifest.x_min_ms, manifest.x_max_ms);
  Result<ViewportResult> result =
      execute_level_query(engine, *level, range.min_ms, range.max_ms, positions);
  if (!result) return std::unexpected(std::move(result).error());
  // Shared as const, so the engine's buffer and the answer can hold one result without copying its
  // points.
  auto shared = std::make_shared<const ViewportResult>(std::move(*result));
  log_event(LogLevel::Info, kQueryTarget, "",
            {{"stage", LogValue::quoted("duckdb_query_complete")},
             {"level", *level},
             {"viewport_min_ms", request.view_min_ms},
             {"viewport_max_ms", request.view_max_ms},
             {"query_min_ms", range.min_ms},
             {"query_max_ms", range.max_ms},
             {"buckets", shared->rows},
             {"selected_columns", shared->selected_columns},
             {"query_ms", shared->query_ms}});
  // Replaces the single buffer, and happens only after the query has succeeded. An answer still
  // holding the earlier result keeps it alive.
  engine.viewport_buffer = shared;
  return ViewportAnswer{shared, shared->query_ms, false};
}

}  // namespace morrowtide
