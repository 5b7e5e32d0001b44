#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/query/query_engine.h"
#include "pipeline/query/requests.h"
#include "platform/error.h"

namespace morrowtide {

// One Base row of a Data View page.
struct TableRow {
  std::vector<std::string> values;  // one per table column; a null cell is the empty text
  int64_t row_index = 0;
  int64_t x_ms = 0;
};

// One Data View page.
struct TablePageResult {
  std::vector<TableRow> rows;  // in X order, then row index; at most page_size
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  uint64_t page = 0;
  uint64_t page_size = 0;
  uint64_t total_rows = 0;  // Base rows with start_ms <= X <= end_ms
  double query_ms = 0.0;    // from the row count to the end of decoding
};

// One page of the Base rows with start_ms <= X <= end_ms, ordered by X and then row index,
// every column rendered as DuckDB's text for it. The range's row count is kept in the
// engine, so paging through one range counts it once.
Result<TablePageResult> query_table_page(QueryEngine& engine, const TablePageRange& range);

}  // namespace morrowtide
