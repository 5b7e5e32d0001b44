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

// Writes a Parquet file whose columns are all required 64-bit numbers (Int64, UInt64 or
// Float64), encoding it here rather than through DuckDB, whose writer spends time and memory
// per column that grow faster than the column count (a file of 65,000 columns took minutes
// and gigabytes). Each row group holds one plain data page per column, compressed with
// Zstandard; Int64 and UInt64 columns carry their minimum and maximum. Column names follow
// parquet_column_names, and DuckDB's read_parquet reads the file with the types BIGINT,
// UBIGINT and DOUBLE.
//
// The file is written as the row groups come; only the footer waits for close(). A writer
// dropped without close() leaves the file without a footer.
class NumericParquetWriter {
 public:
  // Creates (or truncates) the file. Fails for a schema without columns or with a column of
  // another type or a nullable one.
  static Result<NumericParquetWriter> create(const std::filesystem::path& path, SchemaRef schema,
                                             int zstd_level);

  NumericParquetWriter(NumericParquetWriter&& other) noexcept;
  NumericParquetWriter& operator=(NumericParquetWriter&& other) noexcept;
  ~NumericParquetWriter();

  // Writes the batch (of the writer's schema) as one row group; an empty batch writes
  // nothing. `still_wanted` is asked between columns. Any failure leaves the writer closed.
  Status write_row_group(const RecordBatch& batch, const StillWanted& still_wanted = {});
  // Writes the footer and closes the file.
  Status close();

  const SchemaRef& schema() const;

  struct State;

 private:
  explicit NumericParquetWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morrowtide
