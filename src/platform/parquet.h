#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

class StopSignal;

// Parquet files written and inspected through DuckDB.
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

// Streams record batches into one Parquet file: Zstandard compression on every column and
// row groups of exactly `max_row_group_rows` rows, only the last one smaller.
//
// open() creates (or truncates) the file, which DuckDB then writes in place (no temporary file
// renamed over it), and starts a COPY ... TO on a thread of its own, with a private in-memory
// DuckDB instance whose table function reads the batches from a small bounded queue; write()
// hands a batch to that queue and waits only while the queue is full, so the file is never
// held in memory whole. close() writes the rest and the footer. abort(), and destruction
// without close(), stop the COPY so that the file gets no footer.
//
// Every failure (DuckDB's error text of the COPY, a batch that does not fit the schema)
// leaves the writer closed, and the COPY thread has ended before the failing call returns;
// any later write() or close() fails. Column types: Boolean, Int8 to Int64, UInt8 to UInt64,
// Float32, Float64, Date32 and Utf8 map to DuckDB's BOOLEAN, TINYINT to BIGINT, UTINYINT to
// UBIGINT, FLOAT, DOUBLE, DATE and VARCHAR; a Null column is written as an INTEGER column in
// which every cell is null. Float16 is refused. Field nullability is not recorded: every
// column of the file is optional.
class ParquetWriter {
 public:
  // `stop`, when given, must outlive the writer: its raise interrupts the COPY wherever it is,
  // and the call waiting for it fails; the file is then left as DuckDB left it (removed).
  static Result<ParquetWriter> open(const std::filesystem::path& path, SchemaRef schema,
                                    uint64_t max_row_group_rows, int zstd_level,
                                    StopSignal* stop = nullptr);

  ParquetWriter(ParquetWriter&& other) noexcept;
  ParquetWriter& operator=(ParquetWriter&& other) noexcept;
  ~ParquetWriter();  // aborts a writer that was not closed

  // Queues a batch of the writer's schema (same field count and types). An empty batch is
  // accepted and writes nothing.
  Status write(const RecordBatch& batch);
  // Waits until the COPY has taken in every batch written so far, so that their complete row
  // groups are encoded, compressed and written to the file. Fails like write() when the COPY
  // has ended.
  Status wait_written();
  // Writes the queued rows and the footer, and waits for the COPY to end.
  Status close();
  // Stops the COPY without a footer and waits for it to end. Does nothing on a closed writer.
  void abort();

  const SchemaRef& schema() const;
  // The column names in the file, one per field (see parquet_column_names).
  const std::vector<std::string>& column_names() const;

  struct State;

 private:
  explicit ParquetWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The options of the COPY ... TO statement the writer runs (without the parentheses), for
// comparing the writer against DuckDB writing the same file from a table.
std::string parquet_copy_options(uint64_t max_row_group_rows, int zstd_level);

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
