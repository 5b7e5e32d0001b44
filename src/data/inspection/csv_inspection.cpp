/*
 * Infers a type for each CSV column from a bounded sample of records. Each non-empty cell adds its
 * kind as one bit to its column's set, so the order of the rows does not affect the result. The
 * sets become types in one pass after sampling; until then the fields hold Null.
 */
#include "data/inspection/csv_inspection.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "data/inspection/cell_parse.h"
#include "data/inspection/csv_tokenizer.h"
#include "platform/fs.h"

namespace morrowtide {
namespace {

using KindSet = uint16_t;

constexpr KindSet bit(CellKind kind) {
  // KindSet has 16 bits, so a CellKind value of 16 or more would be lost in the cast.
  return static_cast<KindSet>(1u << static_cast<unsigned>(kind));
}

constexpr KindSet kNumbers = bit(CellKind::Integer) | bit(CellKind::Float);
constexpr KindSet kTimestamps = bit(CellKind::TimestampSeconds) | bit(CellKind::TimestampMillis) |
                                bit(CellKind::TimestampMicros) | bit(CellKind::TimestampNanos);
constexpr KindSet kDateTimes = bit(CellKind::Date) | kTimestamps;

// The column type for the kinds seen in its sampled cells. A column of dates and
// timestamps would be a timestamp of the finest unit seen; timestamp columns are handed
// out as Utf8, so only a column of dates alone keeps a date type.
DataType column_type(KindSet seen) {
  if (seen == 0) return DataType::Null;
  if (seen == bit(CellKind::Boolean)) return DataType::Boolean;
  if (seen == bit(CellKind::Integer)) return DataType::Int64;
  // Integer and Float together leave no bit outside kNumbers and give Float64; one Boolean or Date
  // bit more and the column falls through to Utf8.
  if ((seen & ~kNumbers) == 0) return DataType::Float64;
  if (seen == bit(CellKind::Date)) return DataType::Date32;
  return DataType::Utf8;  // timestamps, and every mixture
}

}  // namespace

Result<CsvInspection> inspect_csv(const std::filesystem::path& path, uint64_t limit) {
  Result<std::unique_ptr<CsvFileSource>> source = CsvFileSource::open(path);
  if (!source) return fail(std::move(source).error());
  CsvTokenizer tokenizer(std::move(*source));

  auto schema = std::make_shared<Schema>();
  Result<const CsvRecord*> header = tokenizer.next();
  if (!header) return fail(std::move(header.error()).context("infer CSV schema"));
  // Input of nothing but line ends has no header record either and ends here.
  if (*header == nullptr) return CsvInspection{std::move(schema), 0};

  const CsvRecord& names = **header;
  if (names.size() > kMaxSourceColumns) {
    return fail(fmt::format("CSV {} has {} columns, more than the {} a source may have",
                            path_text(path), names.size(), kMaxSourceColumns));
  }
  // The names are copied because the header's views point into the tokenizer's buffer and its
  // record is reused by the next call of next().
  for (size_t i = 0; i < names.size(); ++i) {
    schema->fields.push_back(Field{std::string(names[i]), DataType::Null, true});
  }
  std::vector<KindSet> seen(schema->size(), 0);
  uint64_t sample_rows = 0;
  // The limit is tested before reading, so a malformed record just past it cannot fail the
  // inspection.
  while (sample_rows < limit) {
    Result<const CsvRecord*> record = tokenizer.next();
    if (!record) return fail(std::move(record.error()).context("infer CSV schema"));
    if (*record == nullptr) break;
    ++sample_rows;
    const CsvRecord& cells = **record;
    // The tokenizer fails on a record whose length differs from the header's, which keeps i within
    // seen.
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!cells[i].empty()) seen[i] |= bit(cell_kind(cells[i]));
    }
  }
  for (size_t i = 0; i < seen.size(); ++i) schema->fields[i].type = column_type(seen[i]);
  return CsvInspection{std::move(schema), sample_rows};
}

}  // namespace morrowtide
