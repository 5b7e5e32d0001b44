#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

// The schema inferred from the start of one CSV file.
struct CsvInspection {
  // One nullable field per header cell, in file order, named by the cell's text unchanged.
  // Types are Null (no value seen), Boolean, Int64, Float64, Date32 or Utf8; date-time
  // columns come out as Utf8.
  SchemaRef schema;
  // Data records read for the inference (the header not counted); at most the limit.
  uint64_t sample_rows = 0;
};

// The most columns a source may have. Every query of a wider one would read footers of
// hundreds of thousands of columns, and its build would run for many minutes before any of
// that showed; such a source is refused at once instead.
inline constexpr size_t kMaxSourceColumns = 8192;

// Reads the header and at most `limit` data records of the CSV file at `path` and infers
// every column's type from the kinds of its non-empty cells. Nothing after the limit is
// read or checked. An empty file gives no fields; a file with only a header gives Null
// fields. Fails with "open CSV {path}" over the system's error when the file cannot be
// opened, with "infer CSV schema" over the tokenizer's "Csv error: ..." otherwise, and with
// "CSV {path} has {n} columns, more than the 8192 a source may have" for a header of more
// than kMaxSourceColumns cells, before any record is read.
Result<CsvInspection> inspect_csv(const std::filesystem::path& path, uint64_t limit);

}  // namespace morrowtide
