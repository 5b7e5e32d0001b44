#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/columnar.h"
#include "platform/error.h"
#include "platform/still_wanted.h"

namespace morrowtide {

// Streams record batches into one Parquet file, encoded here rather than through DuckDB, whose
// writer spends time and memory per column that grow faster than the column count and cannot
// be stopped while it encodes a row group.
//
// Row groups hold exactly `max_row_group_rows` rows, only the last one fewer. Each batch
// becomes plain-encoded data pages, one per column (more for very long texts), compressed with
// Zstandard. A nullable field is an optional column with its definition levels, any other a
// required one. Every column chunk records its null count; Int64 and UInt64 chunks also their
// minimum and maximum, so that filters on them skip row groups. Column names follow
// parquet_column_names. DuckDB's read_parquet reads Boolean, Int8 to Int64, UInt8 to UInt64,
// Float32, Float64, Date32 and Utf8 columns as BOOLEAN, TINYINT to BIGINT, UTINYINT to
// UBIGINT, FLOAT, DOUBLE, DATE and VARCHAR, and a Null column as an INTEGER column whose every
// cell is null. Float16 is refused.
//
// write() encodes the batch at once; the pages of the row group being filled stay in memory
// (compressed) until it is full, and then go to the file. Only the footer waits for close().
// Every failure leaves the writer closed; a writer closed by a failure or by abort(), or
// dropped without close(), leaves the file without a footer.
class ParquetWriter {
 public:
  // Creates (or truncates) the file. Fails for a schema without columns or with a Float16
  // column, a row group size of 0 and a Zstandard level outside 1 to the library's highest.
  static Result<ParquetWriter> open(const std::filesystem::path& path, SchemaRef schema,
                                    uint64_t max_row_group_rows, int zstd_level);

  ParquetWriter(ParquetWriter&& other) noexcept;
  ParquetWriter& operator=(ParquetWriter&& other) noexcept;
  ~ParquetWriter();

  // Encodes a batch of the writer's schema (same field count and types, no null in a
  // non-nullable field); an empty batch writes nothing. `still_wanted` is asked before each
  // page, and a write it stops fails with stopped_error().
  Status write(const RecordBatch& batch, const StillWanted& still_wanted = {});
  // Writes the rows of the unfinished row group and the footer, and closes the file.
  Status close();
  // Closes the file without its footer. Does nothing on a closed writer.
  void abort();

  const SchemaRef& schema() const;
  // The column names in the file, one per field (see parquet_column_names).
  const std::vector<std::string>& column_names() const;

  struct State;

 private:
  explicit ParquetWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morrowtide
