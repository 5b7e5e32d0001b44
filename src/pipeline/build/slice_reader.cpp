/*
 * Turns one CSV file into record batches whose column types are fixed by the schema. Bytes pass
 * through CountingReader, which adds them to the shared counter, into the tokenizer; next_batch
 * takes records from it and gives each cell to the CellColumn of its position. When the batch is
 * full or the file ends, the columns are finished and joined into a RecordBatch. A cell that does
 * not parse fails the whole batch. An empty optional marks the end of the slice, and
 * open_csv_reader must have accepted the schema's types before any row is read.
 */
#include "pipeline/build/slice_reader.h"

#include <fmt/format.h>

#include <utility>

#include "data/inspection/cell_parse.h"
#include "platform/fs.h"

namespace morrowtide {

// Counts the bytes for this file and in the counter shared with the caller. A read of 0 bytes is
// taken as the end of the file, and only there is the total compared: with 1000 bytes measured, an
// end after 800 is an error, while an end at 1000 or beyond is not. Without a measured size the
// comparison is skipped.
Result<size_t> CountingReader::read(std::span<char> buffer) {
  Result<size_t> n = inner_->read(buffer);
  if (!n && !path_.empty()) return fail(std::move(n).error().context(path_text(path_)));
  if (!n) return n;
  counter_->fetch_add(*n);
  read_bytes_ += *n;
  if (*n == 0 && measured_bytes_ && read_bytes_ < *measured_bytes_) {
    return fail(fmt::format(
        "CSV file \"{}\" changed while it was read: it held {} bytes when the build started "
        "and ended after {}",
        path_text(path_), *measured_bytes_, read_bytes_));
  }
  return n;
}

SliceReader::SliceReader(std::unique_ptr<CsvTokenizer> tokenizer, SchemaRef schema,
                         size_t batch_rows)
    : tokenizer_(std::move(tokenizer)), schema_(std::move(schema)), batch_rows_(batch_rows) {}

namespace {

// Rows parsed between two asks whether the batch is still wanted: a few milliseconds of a row
// of thousands of columns.
constexpr size_t kParsedRowsBetweenChecks = 64;

// Accepts just the types CellColumn can store. A type added here also needs a case in its
// switches: add refuses values of a type it does not list, and finish would build a text column
// from it.
bool readable_type(DataType type) {
  switch (type) {
    case DataType::Null:
    case DataType::Boolean:
    case DataType::Int64:
    case DataType::Float64:
    case DataType::Date32:
    case DataType::Utf8:
      return true;
    default:
      return false;
  }
}

Error cell_error(const Field& field, std::string_view text, uint64_t line) {
  if (field.type == DataType::Null) {
    return Error(fmt::format(
        "Csv error: column \"{}\" holds a value at line {}, but no value was seen in it when "
        "the source was inspected (type Null)",
        field.name, line));
  }
  return Error(fmt::format("Csv error: cannot parse \"{}\" as {} in column \"{}\" at line {}", text,
                           type_name(field.type), field.name, line));
}

// The cells of one column of the batch being read, kept as the finished column stores them.
class CellColumn {
 public:
  // Only the vector that belongs to the type is used. Text needs one offset more than it has rows,
  // each cell lying between two neighbours: "ab", an empty cell and "c" give the offsets 0, 2, 2,
  // 3.
  CellColumn(DataType type, size_t rows) : type_(type) {
    switch (type) {
      case DataType::Boolean:
        bools_.reserve(rows);
        break;
      case DataType::Int64:
        ints_.reserve(rows);
        break;
      case DataType::Float64:
        doubles_.reserve(rows);
        break;
      case DataType::Date32:
        days_.reserve(rows);
        break;
      case DataType::Utf8:
        offsets_.reserve(rows + 1);
        offsets_.push_back(0);
        break;
      default:
        break;
    }
  }

  // Adds one cell: an empty one as null, any other parsed as the column's type. False when
  // it does not parse.
  bool add(std::string_view text) {
    if (text.empty()) {
      add_null();
      return true;
    }
    switch (type_) {
      case DataType::Boolean:
        return push(bools_, parse_boolean_cell(text), [](bool v) { return uint8_t{v}; });
      case DataType::Int64:
        return push(ints_, parse_int64_cell(text), [](int64_t v) { return v; });
      case DataType::Float64:
        return push(doubles_, parse_float64_cell(text), [](double v) { return v; });
      case DataType::Date32:
        return push(days_, parse_date32_cell(text), [](int32_t v) { return v; });
      case DataType::Utf8:
        bytes_.append(text);
        offsets_.push_back(bytes_.size());
        mark(true);
        return true;
      default:
        return false;  // a Null column takes no value
    }
  }

  // Moves the storage out, so it can be called once per column. A column without nulls gets an
  // empty validity bitmap, and a Null column needs nothing but its row count.
  ColumnRef finish() {
    if (type_ == DataType::Null) return std::make_shared<Column>(Column::nulls(rows_));
    if (null_count_ == 0) validity_.clear();
    switch (type_) {
      case DataType::Boolean:
        return make(std::move(bools_));
      case DataType::Int64:
        return make(std::move(ints_));
      case DataType::Float64:
        return make(std::move(doubles_));
      case DataType::Date32:
        return make(std::move(days_));
      default:
        return std::make_shared<Column>(Column::from_texts(std::move(offsets_), std::move(bytes_),
                                                           std::move(validity_), null_count_));
    }
  }

 private:
  // Nothing is stored when the cell did not parse, so values and validity bits stay equal in
  // number.
  template <class T, class V, class Convert>
  bool push(std::vector<T>& values, const std::optional<V>& parsed, Convert convert) {
    if (!parsed) return false;
    values.push_back(convert(*parsed));
    mark(true);
    return true;
  }

  // Stores a placeholder, so that the value of row i stays at index i; for text, the repeated
  // offset makes a cell of length zero. The cleared validity bit is what tells a null from a real
  // 0 or false.
  void add_null() {
    switch (type_) {
      case DataType::Boolean:
        bools_.push_back(0);
        break;
      case DataType::Int64:
        ints_.push_back(0);
        break;
      case DataType::Float64:
        doubles_.push_back(0.0);
        break;
      case DataType::Date32:
        days_.push_back(0);
        break;
      case DataType::Utf8:
        offsets_.push_back(bytes_.size());
        break;
      default:
        break;
    }
    mark(false);
  }

  // Must run once for each cell, as it also counts the rows. Bits fill each byte from the lowest
  // up: row 9 is bit 1 of the second byte, and a new byte is begun at rows 0, 8, 16 and so on.
  void mark(bool valid) {
    if ((rows_ & 7) == 0) validity_.push_back(0);
    if (valid) {
      validity_.back() |= static_cast<uint8_t>(1u << (rows_ & 7));
    } else {
      ++null_count_;
    }
    ++rows_;
  }

  template <class T>
  ColumnRef make(std::vector<T> values) {
    return std::make_shared<Column>(
        Column::from_values(type_, std::move(values), std::move(validity_), null_count_));
  }

  DataType type_;
  std::vector<uint8_t> bools_;
  std::vector<int64_t> ints_;
  std::vector<double> doubles_;
  std::vector<int32_t> days_;
  std::vector<uint64_t> offsets_;
  std::string bytes_;
  std::vector<uint8_t> validity_;
  size_t null_count_ = 0;
  size_t rows_ = 0;
};

// Reads one cell per schema column, so the record must hold at least that many. After a failure
// the columns before the bad cell are one row longer than the rest; next_batch then drops them
// all.
Status append_record(const CsvRecord& record, const Schema& schema,
                     std::vector<CellColumn>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string_view text = record[i];
    if (!columns[i].add(text)) return fail(cell_error(schema.field(i), text, record.line()));
  }
  return {};
}

}  // namespace

Result<std::optional<RecordBatch>> SliceReader::next_batch(const StillWanted& still_wanted) {
  // The header record is consumed once per file and its names are not compared with the schema. A
  // file without even a header ends here with no batch.
  if (!header_skipped_) {
    Result<const CsvRecord*> header = tokenizer_->next();
    if (!header) return fail(std::move(header).error());
    header_skipped_ = true;
    if (*header == nullptr) return std::nullopt;
  }
  std::vector<CellColumn> columns;
  columns.reserve(schema_->size());
  for (const Field& field : schema_->fields) columns.emplace_back(field.type, batch_rows_);
  size_t rows = 0;
  lines_.clear();
  while (rows < batch_rows_) {
    // Also asked at row 0, so an unwanted batch ends before its first record is parsed.
    if (rows % kParsedRowsBetweenChecks == 0 && !is_wanted(still_wanted)) return fail(stopped_error());
    Result<const CsvRecord*> record = tokenizer_->next();
    if (!record) return fail(std::move(record).error());
    if (*record == nullptr) break;
    if (Status appended = append_record(**record, *schema_, columns); !appended) {
      return fail(std::move(appended).error());
    }
    // Kept in step with the rows of the current batch, so that a row index can be turned into a
    // line of the file for error messages.
    lines_.push_back((*record)->line());
    ++rows;
  }
  // A short last batch is still returned, and the call after it finds no rows: 250 rows read 100
  // at a time give 100, 100, 50 and then the end. batch_rows_ must be above 0, or the slice would
  // seem to end at once.
  if (rows == 0) return std::nullopt;
  std::vector<ColumnRef> finished;
  finished.reserve(columns.size());
  for (CellColumn& column : columns) finished.push_back(column.finish());
  return RecordBatch::make(schema_, std::move(finished));
}

Result<SliceReader> open_csv_reader(const std::filesystem::path& path, SchemaRef schema,
                                    uint64_t batch_rows, ByteCounter counter,
                                    std::optional<uint64_t> measured_bytes) {
  Result<std::unique_ptr<CsvFileSource>> file = CsvFileSource::open(path);
  if (!file) return fail(std::move(file).error());
  for (const Field& field : schema->fields) {
    if (!readable_type(field.type)) {
      return fail(Error(fmt::format("unsupported CSV column type {} of column \"{}\"",
                                    type_name(field.type), field.name))
                      .context("create Arrow CSV reader"));
    }
  }
  auto source =
      std::make_unique<CountingReader>(std::move(*file), std::move(counter), path, measured_bytes);
  // Takes the column count from schema before the next line moves it away.
  auto tokenizer = std::make_unique<CsvTokenizer>(std::move(source), schema->size());
  return SliceReader(std::move(tokenizer), std::move(schema), batch_rows);
}

Result<std::optional<RecordBatch>> read_csv_batch(SliceReader& reader,
                                                  const StillWanted& still_wanted) {
  return reader.next_batch(still_wanted);
}

}  // namespace morrowtide
