/*
 * Answers one Data View page by counting the rows of an X range, finding the keys of the page's
 * rows, and then reading those rows as text. When the Base file's row groups are in order, the
 * count is built group by group, and the per-group counts also narrow the key search to the groups
 * that hold the page. Counting must come first, because it leaves in the engine the range index
 * that the key search uses. Count and index are kept for the last range only, so paging within one
 * range counts once.
 */
#include "pipeline/query/table_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/fs.h"

namespace morrowtide {
namespace {

// The error text in query_table_page spells this number out, so the two must change together.
constexpr uint64_t kMaxPageSize = 4096;
constexpr std::string_view kConversionError = "out of range integral type conversion attempted";

// Decoding fails this way only for a Base file altered outside the program.
constexpr std::string_view kDecodeContext = "decode Table page query";

constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ?";
// Parameters bind by position: file, start, end, limit, offset. Ordering by row_index after X
// settles equal X values, so successive pages neither repeat nor skip rows that share an instant.
constexpr std::string_view kRangeKeysSql =
    "SELECT row_index, primary_x_ms FROM read_parquet(?) WHERE primary_x_ms >= ? AND "
    "primary_x_ms <= ? ORDER BY primary_x_ms, row_index LIMIT ? OFFSET ?";
// The same order as kRangeKeysSql, with the row index bounds bound between the range's end and the
// limit. The offset here counts from the window's first range row, not from the start of the whole
// range.
constexpr std::string_view kWindowKeysSql =
    "SELECT row_index, primary_x_ms FROM read_parquet(?) WHERE primary_x_ms >= ? AND "
    "primary_x_ms <= ? AND row_index >= ? AND row_index <= ? ORDER BY primary_x_ms, row_index "
    "LIMIT ? OFFSET ?";
constexpr std::string_view kGroupCountSql =
    "SELECT COUNT(*) FROM read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ? AND "
    "row_index >= ? AND row_index <= ?";

// The single BIGINT of a COUNT(*) query.
Result<int64_t> run_count(const DuckConnection& connection, std::string_view sql,
                          std::span<const DuckParam> params) {
  // The statement and the fetched result live only within this call, which leaves the connection
  // free for the next statement.
  Result<DuckPrepared> statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  Result<FetchedResult> fetched = run_prepared(*statement, params);
  if (!fetched) return std::unexpected(std::move(fetched).error());
  for (const DuckChunk& chunk : fetched->chunks) {
    // A chunk without rows or columns has no cell to read, so the search goes on to the next one.
    if (chunk.size() == 0 || chunk.column_count() == 0) continue;
    const DuckVector column = chunk.column(0);
    Result<std::span<const int64_t>> values = column.values<int64_t>();
    if (!values) return std::unexpected(std::move(values).error());
    if (!column.is_valid(0)) return fail("the row count is null");
    return (*values)[0];
  }
  return fail("the row count query returned no row");
}

// Accepts only text that is a number from end to end: "-12" parses, while "12x", an empty text or
// a value outside int64_t gives nullopt.
std::optional<int64_t> parse_int(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_uint(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The Base file's row groups from its footer, or an empty list when the footer cannot be read
// or lacks the statistics of `row_index` and `primary_x_ms`.
std::vector<BaseRowGroup> read_base_row_groups(const QueryEngine& engine) {
  const std::string& file = engine.base_file.proc_path();
  Result<DuckResult> result = engine.connection.query(
      "SELECT row_group_id, row_group_num_rows, path_in_schema, stats_min_value, "
      "stats_max_value FROM parquet_metadata(?) WHERE path_in_schema IN ('row_index', "
      "'primary_x_ms') ORDER BY row_group_id",
      {std::string_view(file)});
  // Failures here and below give an empty list instead of an error, because the caller can still
  // count and page without the row groups.
  if (!result) return {};
  std::vector<BaseRowGroup> groups;
  std::vector<uint8_t> seen;  // per group: 1 row_index, 2 primary_x_ms
  while (true) {
    Result<std::optional<DuckChunk>> chunk = result->next_chunk();
    if (!chunk) return {};
    if (!chunk->has_value()) break;
    const DuckChunk& rows = **chunk;
    Result<std::span<const int64_t>> ids = rows.column(0).values<int64_t>();
    Result<std::span<const int64_t>> sizes = rows.column(1).values<int64_t>();
    Result<DuckVector::Texts> paths = rows.column(2).texts();
    Result<DuckVector::Texts> mins = rows.column(3).texts();
    Result<DuckVector::Texts> maxs = rows.column(4).texts();
    if (!ids || !sizes || !paths || !mins || !maxs) return {};
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t c = 0; c < 5; ++c) {
        // A null in one of the five columns means that a needed statistic is missing, which makes
        // the whole list unusable and not just this group.
        if (!rows.column(c).is_valid(i)) return {};
      }
      const int64_t id = (*ids)[i];
      // The rows are ordered by group id, so an id is either a group already started or the next
      // new one. With two groups held, ids 0 to 2 are accepted and 3 would leave a gap, which ends
      // the read.
      if (id < 0 || static_cast<uint64_t>(id) > groups.size() || (*sizes)[i] < 0) return {};
      if (static_cast<uint64_t>(id) == groups.size()) {
        groups.push_back(BaseRowGroup{static_cast<uint64_t>((*sizes)[i]), 0, 0, 0, 0});
        seen.push_back(0);
      }
      BaseRowGroup& group = groups[static_cast<size_t>(id)];
      // The query lets through two column names only, so the other branch is primary_x_ms. Row
      // indexes are parsed as unsigned and X as signed, since X may be negative.
      if ((*paths)[i] == "row_index") {
        const auto low = parse_uint((*mins)[i]);
        const auto high = parse_uint((*maxs)[i]);
        if (!low || !high) return {};
        group.row_index_min = *low;
        group.row_index_max = *high;
        seen[static_cast<size_t>(id)] |= 1;
      } else {
        const auto low = parse_int((*mins)[i]);
        const auto high = parse_int((*maxs)[i]);
        if (!low || !high) return {};
        group.x_min_ms = *low;
        group.x_max_ms = *high;
        seen[static_cast<size_t>(id)] |= 2;
      }
    }
  }
  // 3 is 1 | 2: both columns have been seen for the group. A group with only one of them would
  // keep zeros as the other's range and pass for real statistics.
  for (uint8_t flags : seen) {
    if (flags != 3) return {};
  }
  return groups;
}

// Whether every row of a group precedes, in (X, row index) order, every row of the groups
// after it, and the row index ranges of the groups are disjoint and ascending.
bool groups_in_order(const std::vector<BaseRowGroup>& groups) {
  const BaseRowGroup* previous = nullptr;
  for (const BaseRowGroup& group : groups) {
    // An empty group has no rows to place, so it is passed over and the next group is compared
    // with the last one that has rows.
    if (group.rows == 0) continue;
    if (group.row_index_min > group.row_index_max || group.x_min_ms > group.x_max_ms) return false;
    // Neighbours may share an X at their border, as in 0..500 followed by 500..900, because the
    // ascending row index then settles the order. Row index ranges may not touch, since a row
    // index filter has to select the rows of one group alone.
    if (previous != nullptr &&
        (previous->x_max_ms > group.x_min_ms || previous->row_index_max >= group.row_index_min)) {
      return false;
    }
    previous = &group;
  }
  return true;
}

const std::vector<BaseRowGroup>& ordered_row_groups(QueryEngine& engine) {
  // Filled once in the engine's life. An empty list is kept too, so a footer that cannot be used
  // is not read again for each new range. The reference returned points into the engine.
  if (!engine.base_row_groups) {
    std::vector<BaseRowGroup> groups = read_base_row_groups(engine);
    if (!groups_in_order(groups)) groups.clear();
    engine.base_row_groups = std::move(groups);
  }
  return *engine.base_row_groups;
}

// Counts the range's rows group by group: whole groups from their statistics, and the at most
// two groups that the range's ends cut by a query over that group's rows alone.
Result<TableRangeIndex> index_range(const QueryEngine& engine,
                                    const std::vector<BaseRowGroup>& groups, int64_t start_ms,
                                    int64_t end_ms) {
  const std::string& file = engine.base_file.proc_path();
  TableRangeIndex index{start_ms, end_ms, {}};
  for (const BaseRowGroup& group : groups) {
    // Both range ends are inclusive, so a group that touches an end by a single X still counts as
    // overlapping.
    if (group.rows == 0 || group.x_max_ms < start_ms || group.x_min_ms > end_ms) continue;
    uint64_t rows = group.rows;
    // For groups 0..99, 100..199 and 200..299 and the range 50..250, the first and third are
    // counted by query and the middle one gives its footer row count.
    if (group.x_min_ms < start_ms || group.x_max_ms > end_ms) {
      const DuckParam params[] = {std::string_view(file), start_ms, end_ms, group.row_index_min,
                                  group.row_index_max};
      Result<int64_t> count = run_count(engine.connection, kGroupCountSql, params);
      if (!count) return std::unexpected(std::move(count).error());
      if (*count < 0) return fail(std::string(kConversionError));
      rows = static_cast<uint64_t>(*count);
    }
    // A cut group may turn out to have no row in the range, when the range falls in a gap between
    // its X values. Leaving it out means that each slice holds at least one row.
    if (rows > 0) index.slices.push_back({group.row_index_min, group.row_index_max, rows});
  }
  return index;
}

// The range's row count, from the cache when it holds this range.
Result<uint64_t> count_range_rows(QueryEngine& engine, int64_t start_ms, int64_t end_ms) {
  // Only the exact same bounds match; a range inside the cached one is counted anew.
  if (engine.table_count_cache && engine.table_count_cache->start_ms == start_ms &&
      engine.table_count_cache->end_ms == end_ms) {
    return engine.table_count_cache->rows;
  }
  const std::vector<BaseRowGroup>& groups = ordered_row_groups(engine);
  // An empty list means that the groups are unusable or out of order, and the count then falls to
  // one query over the whole file.
  if (!groups.empty()) {
    Result<TableRangeIndex> index = index_range(engine, groups, start_ms, end_ms);
    if (!index) return fail(std::move(index).error().context("count table range rows"));
    uint64_t rows = 0;
    for (const TableRangeSlice& slice : index->slices) rows += slice.rows_in_range;
    // The count and the index are set only after the whole count has succeeded, so a failure
    // leaves the previous pair as it was.
    engine.table_count_cache = TableRowCount{start_ms, end_ms, rows};
    engine.table_range_index = std::move(*index);
    return rows;
  }
  const std::string& file = engine.base_file.proc_path();
  const DuckParam params[] = {std::string_view(file), start_ms, end_ms};
  Result<int64_t> count = run_count(engine.connection, kCountSql, params);
  if (!count) return fail(std::move(count).error().context("count table range rows"));
  if (*count < 0) {
    return fail(Error(std::string(kConversionError))
                    .context("table row count does not fit an unsigned machine word"));
  }
  engine.table_count_cache = TableRowCount{start_ms, end_ms, static_cast<uint64_t>(*count)};
  // Without usable groups there is no index for this range, and the key search then covers the
  // whole range.
  engine.table_range_index.reset();
  return static_cast<uint64_t>(*count);
}

std::string page_select_list(const std::vector<std::string>& columns) {
  // The row index is cast to BIGINT, which is why decode_page reads it as int64_t while
  // decode_keys, whose statements do not cast it, reads uint64_t. Each value is named by its
  // position in the column list, and decode_page looks it up by that same name. A null becomes an
  // empty text, so the page does not tell the two apart.
  std::string select = "CAST(row_index AS BIGINT) AS __pg_row_index, primary_x_ms AS __pg_x_ms";
  for (size_t i = 0; i < columns.size(); ++i) {
    select += fmt::format(", COALESCE(CAST({} AS VARCHAR), '') AS __pg_value_{}",
                          quote_identifier(columns[i]), i);
  }
  return select;
}

// The part of the range a page can come from: the row groups from the one holding the page's
// first row to the one holding its last, and the page's offset among the range's rows there.
struct PageWindow {
  uint64_t row_index_min;
  uint64_t row_index_max;
  uint64_t offset;
};

std::optional<PageWindow> page_window(const TableRangeIndex& index, uint64_t offset,
                                      uint64_t page_size) {
  // With slices of 100, 50 and 200 rows, offset 120 and page size 50, the first group is the
  // second slice with 100 rows before it. The page ends at 170 but that slice only reaches 150, so
  // the third is added and the window's offset is 120 - 100 = 20.
  const std::vector<TableRangeSlice>& slices = index.slices;
  // A range without rows has no group to point at; the caller then runs the key query over the
  // whole range, which finds nothing.
  if (slices.empty()) return std::nullopt;
  size_t first = slices.size() - 1;  // past the end the last group yields the empty page
  uint64_t before = 0;               // range rows in the groups before `first`
  uint64_t seen = 0;
  for (size_t i = 0; i < slices.size(); ++i) {
    if (offset < seen + slices[i].rows_in_range) {
      first = i;
      before = seen;
      break;
    }
    seen += slices[i].rows_in_range;
    // Reached on the last slice only if the offset lies past the end. For slices of 100, 50 and
    // 200 rows and offset 400, `before` becomes 350 - 200 = 150, and the window's offset of 250
    // exceeds the 200 rows of that group.
    if (i + 1 == slices.size()) before = seen - slices[i].rows_in_range;
  }
  // The sum is formed in 128 bits because the offset may be close to the 64-bit limit here:
  // query_table_page checks it against the signed range only after the window is made.
  const unsigned __int128 page_end = static_cast<unsigned __int128>(offset) + page_size;
  size_t last = first;
  unsigned __int128 covered = static_cast<unsigned __int128>(before) + slices[first].rows_in_range;
  while (covered < page_end && last + 1 < slices.size()) {
    ++last;
    covered += slices[last].rows_in_range;
  }
  return PageWindow{slices[first].row_index_min, slices[last].row_index_max, offset - before};
}

// The position in (X, row index) order of one page row.
struct PageKey {
  int64_t x_ms;
  uint64_t row_index;
};

Result<std::vector<PageKey>> decode_keys(const FetchedResult& fetched) {
  std::vector<PageKey> keys;
  std::vector<uint64_t> scratch_rows;
  std::vector<int64_t> scratch_x;
  for (const DuckChunk& chunk : fetched.chunks) {
    // Columns are read by position, so both key statements must keep selecting row_index first and
    // primary_x_ms second.
    Result<std::span<const uint64_t>> rows = read_values<uint64_t>(chunk, 0, scratch_rows);
    if (!rows) return std::unexpected(std::move(rows).error());
    Result<std::span<const int64_t>> x = read_values<int64_t>(chunk, 1, scratch_x);
    if (!x) return std::unexpected(std::move(x).error());
    for (size_t i = 0; i < chunk.size(); ++i) keys.push_back({(*x)[i], (*rows)[i]});
  }
  return keys;
}

// Appends the rows of `fetched` whose X and row index are the next of `keys`, in order.
Status decode_page(const FetchedResult& fetched, size_t column_count,
                   const std::vector<PageKey>& keys, TablePageResult& page) {
  Result<size_t> row_column = fetched.column("__pg_row_index");
  if (!row_column) return std::unexpected(std::move(row_column).error());
  Result<size_t> x_column = fetched.column("__pg_x_ms");
  if (!x_column) return std::unexpected(std::move(x_column).error());
  std::vector<size_t> value_columns;
  // The lookup is done once for the whole result, and value_columns keeps the order of the
  // engine's table columns, which is also the order of the values in each row.
  for (size_t i = 0; i < column_count; ++i) {
    Result<size_t> index = fetched.column(fmt::format("__pg_value_{}", i));
    if (!index) return std::unexpected(std::move(index).error());
    value_columns.push_back(*index);
  }
  std::vector<int64_t> scratch_rows;
  std::vector<int64_t> scratch_x;
  size_t next = 0;
  for (const DuckChunk& chunk : fetched.chunks) {
    Result<std::span<const int64_t>> rows = read_values<int64_t>(chunk, *row_column, scratch_rows);
    if (!rows) return std::unexpected(std::move(rows).error());
    Result<std::span<const int64_t>> x = read_values<int64_t>(chunk, *x_column, scratch_x);
    if (!x) return std::unexpected(std::move(x).error());
    std::vector<DuckVector> vectors;
    std::vector<DuckVector::Texts> texts;
    for (size_t column : value_columns) {
      vectors.push_back(chunk.column(column));
      Result<DuckVector::Texts> column_texts = vectors.back().texts();
      if (!column_texts) return std::unexpected(std::move(column_texts).error());
      texts.push_back(*column_texts);
    }
    // Keys and fetched rows ascend in the same order, so one forward pass pairs them, and `next`
    // carries over from chunk to chunk.
    for (size_t i = 0; i < chunk.size() && next < keys.size(); ++i) {
      // The bounds of the row query can admit rows of an earlier or later page. For the keys (10,
      // 4) and (20, 2) they are X 10..20 and row index 2..4, so a row (10, 3) is returned as well,
      // although it sorts before the page.
      if ((*x)[i] != keys[next].x_ms || static_cast<uint64_t>((*rows)[i]) != keys[next].row_index) {
        continue;
      }
      ++next;
      TableRow row;
      row.values.reserve(texts.size());
      for (size_t c = 0; c < texts.size(); ++c) {
        row.values.emplace_back(vectors[c].is_valid(i) ? texts[c][i] : std::string_view());
      }
      row.row_index = (*rows)[i];
      row.x_ms = (*x)[i];
      page.rows.push_back(std::move(row));
    }
  }
  // A key left without its row fails the whole request, so a page is never returned with fewer
  // rows than its keys.
  if (next != keys.size()) return fail("the page's rows changed while they were read");
  return {};
}

}  // namespace

Result<TablePageResult> query_table_page(QueryEngine& engine, const TablePageRange& range) {
  // All checks of the request itself come before the first query. A range whose ends are equal is
  // valid and covers one instant.
  if (range.end_ms < range.start_ms) return fail("table range must be increasing");
  if (range.page_size < 1 || range.page_size > kMaxPageSize) {
    return fail("table page size must be between 1 and 4096");
  }
  uint64_t offset = 0;
  // Both factors come from the request, and a wrapped product would quietly show some other page.
  if (__builtin_mul_overflow(range.page, range.page_size, &offset)) {
    return fail("table page offset overflow");
  }

  // The time reported covers counting, both page queries and decoding, so a page whose range is
  // already counted reports less.
  const auto start = MonotonicClock::now();
  Result<uint64_t> total = count_range_rows(engine, range.start_ms, range.end_ms);
  if (!total) return std::unexpected(std::move(total).error());

  // The page is found in two steps, each ordered exactly as the whole range's sorted query:
  // first the X and row index of the page's rows, reading only those two columns (and, with
  // the range indexed, only the row groups that hold the page); then the rendered rows
  // between the first and the last of them.
  std::optional<PageWindow> window;
  // The bounds are compared again because the index belongs to the range counted last. Without a
  // window the key query sorts the whole range, which gives the same keys with more work.
  if (engine.table_range_index && engine.table_range_index->start_ms == range.start_ms &&
      engine.table_range_index->end_ms == range.end_ms) {
    window = page_window(*engine.table_range_index, offset, range.page_size);
  }
  const std::string& file = engine.base_file.proc_path();
  Result<DuckPrepared> key_statement =
      engine.connection.prepare(window ? kWindowKeysSql : kRangeKeysSql);
  // The choice of statement and the choice of parameters below both hang on `window`: the windowed
  // text takes seven parameters and the other five.
  if (!key_statement) {
    return fail(std::move(key_statement).error().context("prepare Table page query"));
  }
  // This check covers both casts of an offset to int64_t below, since the window's offset is never
  // larger than the full one.
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(Error(std::string(kConversionError))
                    .context("table page offset does not fit a signed 64-bit integer"));
  }
  const int64_t limit = static_cast<int64_t>(range.page_size);
  Result<FetchedResult> key_result = [&] {
    if (window) {
      const DuckParam params[] = {std::string_view(file),
                                  range.start_ms,
                                  range.end_ms,
                                  window->row_index_min,
                                  window->row_index_max,
                                  limit,
                                  static_cast<int64_t>(window->offset)};
      return run_prepared(*key_statement, params);
    }
    const DuckParam params[] = {std::string_view(file), range.start_ms, range.end_ms, limit,
                                static_cast<int64_t>(offset)};
    return run_prepared(*key_statement, params);
  }();
  if (!key_result) {
    return fail(std::move(key_result).error().context("execute Table page query"));
  }
  Result<std::vector<PageKey>> keys = decode_keys(*key_result);
  if (!keys) return fail(std::move(keys).error().context(std::string(kDecodeContext)));

  TablePageResult page;
  // The page size has been checked above, so this reserves room for at most 4096 rows.
  page.rows.reserve(range.page_size);
  // A page past the end has no keys. It skips the second query and is returned without rows but
  // with the true total, not as an error.
  if (!keys->empty()) {
    uint64_t row_min = keys->front().row_index;
    uint64_t row_max = row_min;
    // The keys ascend in X first, so their row indexes need not ascend and the smallest and
    // largest must be searched for. The X bounds can be taken from the first and last key.
    for (const PageKey& key : *keys) {
      row_min = std::min(row_min, key.row_index);
      row_max = std::max(row_max, key.row_index);
    }
    const std::string sql = fmt::format(
        "SELECT {} FROM read_parquet(?) WHERE primary_x_ms >= ? AND primary_x_ms <= ? AND "
        "row_index >= ? AND row_index <= ? ORDER BY primary_x_ms, row_index",
        page_select_list(engine.table_columns));
    Result<DuckPrepared> statement = engine.connection.prepare(sql);
    if (!statement) {
      return fail(std::move(statement).error().context("prepare Table page query"));
    }
    // The bounds come from the page's own keys and not from the requested range, which keeps the
    // wide read of all columns close to the rows of the page.
    const DuckParam params[] = {std::string_view(file), keys->front().x_ms, keys->back().x_ms,
                                row_min, row_max};
    Result<FetchedResult> fetched = run_prepared(*statement, params);
    if (!fetched) return fail(std::move(fetched).error().context("execute Table page query"));
    if (Status decoded = decode_page(*fetched, engine.table_columns.size(), *keys, page);
        !decoded) {
      return fail(std::move(decoded).error().context(std::string(kDecodeContext)));
    }
  }
  // The request is copied into the result, so a receiver can tell which range and page the rows
  // belong to.
  page.start_ms = range.start_ms;
  page.end_ms = range.end_ms;
  page.page = range.page;
  page.page_size = range.page_size;
  page.total_rows = *total;
  page.query_ms = elapsed_ms(start);
  return page;
}

}  // namespace morrowtide
