#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

// Column names in Parquet files, and the footer of a file as DuckDB reads it.
//
// Column names in the file. DuckDB refuses a result column without a name and two columns
// whose names differ only in the letters A to Z (it compares names without regard to ASCII
// case); its C API also cannot take a name holding a NUL byte. parquet_column_names gives
// every field a name DuckDB takes, deterministically:
//   1. A name that is not empty, holds no NUL byte and is the first of its ASCII-case-folded
//      spelling keeps its text unchanged; no other column may take it.
//   2. Every other field gets a replacement: its base is the name itself, or "column{i}" (i
//      the field's 0-based position) when the name is empty or holds a NUL byte; the
//      replacement is the base when still free, otherwise the base followed by "_{k}" with
//      the smallest k from 1 on whose spelling no earlier column and no kept name uses.
// So the fields of a Base file named row_index, primary_x_ms, "", "a", "A", "row_index"
// are written as row_index, primary_x_ms, column2, a, A_1, row_index_1: the leading fixed
// columns always keep their names, and every column of the source is still written.
std::vector<std::string> parquet_column_names(const Schema& schema);

// What the footer of a Parquet file says: the columns as DuckDB's read_parquet reads them
// (names and types in file order, every field nullable) and the rows of each row group.
struct ParquetFileInfo {
  SchemaRef schema;
  std::vector<uint64_t> row_group_rows;
  uint64_t total_rows = 0;
};

// Reads the footer of the Parquet file at `path`; no row data is read. A file that cannot be
// opened fails with the system's error alone; a file that is not Parquet, or holds a column
// of a type without a DataType, fails with "read the Parquet footer of {path}" over DuckDB's
// message. The file is read through the descriptor opened here, so a name holding "*", "?" or
// "[" is never taken as a pattern that matches another file.
Result<ParquetFileInfo> read_parquet_footer(const std::filesystem::path& path);

}  // namespace morrowtide
