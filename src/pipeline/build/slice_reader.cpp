#include "pipeline/build/slice_reader.h"

#include <fmt/format.h>

#include <utility>

#include "data/inspection/cell_parse.h"

namespace morrowtide {

Result<size_t> CountingReader::read(std::span<char> buffer) {
  Result<size_t> n = inner_->read(buffer);
  if (n) counter_->fetch_add(*n);
  return n;
}

SliceReader::SliceReader(std::unique_ptr<CsvTokenizer> tokenizer, SchemaRef schema,
                         size_t batch_rows)
    : tokenizer_(std::move(tokenizer)), schema_(std::move(schema)), batch_rows_(batch_rows) {}

namespace {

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

// Appends one non-empty cell; false when it does not parse as the column's type.
bool append_cell(Column& column, std::string_view text) {
  switch (column.type()) {
    case DataType::Boolean:
      if (auto v = parse_boolean_cell(text)) return column.append_bool(*v), true;
      return false;
    case DataType::Int64:
      if (auto v = parse_int64_cell(text)) return column.append_int(*v), true;
      return false;
    case DataType::Float64:
      if (auto v = parse_float64_cell(text)) return column.append_double(*v), true;
      return false;
    case DataType::Date32:
      if (auto v = parse_date32_cell(text)) return column.append_int(*v), true;
      return false;
    case DataType::Utf8:
      column.append_text(text);
      return true;
    default:
      return false;
  }
}

}  // namespace

Status SliceReader::append_record(const CsvRecord& record,
                                  std::vector<std::shared_ptr<Column>>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string_view text = record[i];
    Column& column = *columns[i];
    if (text.empty()) {
      column.append_null();
    } else if (!append_cell(column, text)) {
      return fail(cell_error(schema_->field(i), text, record.line()));
    }
  }
  return {};
}

Result<std::optional<RecordBatch>> SliceReader::next_batch() {
  if (!header_skipped_) {
    Result<const CsvRecord*> header = tokenizer_->next();
    if (!header) return fail(std::move(header).error());
    header_skipped_ = true;
    if (*header == nullptr) return std::nullopt;
  }
  std::vector<std::shared_ptr<Column>> columns;
  columns.reserve(schema_->size());
  for (const Field& field : schema_->fields) {
    columns.push_back(std::make_shared<Column>(field.type));
    columns.back()->reserve(batch_rows_);
  }
  size_t rows = 0;
  while (rows < batch_rows_) {
    Result<const CsvRecord*> record = tokenizer_->next();
    if (!record) return fail(std::move(record).error());
    if (*record == nullptr) break;
    if (Status appended = append_record(**record, columns); !appended) {
      return fail(std::move(appended).error());
    }
    ++rows;
  }
  if (rows == 0) return std::nullopt;
  return RecordBatch::make(schema_, std::vector<ColumnRef>(columns.begin(), columns.end()));
}

Result<SliceReader> open_csv_reader(const std::filesystem::path& path, SchemaRef schema,
                                    uint64_t batch_rows, ByteCounter counter) {
  Result<std::unique_ptr<CsvFileSource>> file = CsvFileSource::open(path);
  if (!file) return fail(std::move(file).error());
  for (const Field& field : schema->fields) {
    if (!readable_type(field.type)) {
      return fail(Error(fmt::format("unsupported CSV column type {} of column \"{}\"",
                                    type_name(field.type), field.name))
                      .context("create Arrow CSV reader"));
    }
  }
  auto source = std::make_unique<CountingReader>(std::move(*file), std::move(counter));
  auto tokenizer = std::make_unique<CsvTokenizer>(std::move(source), schema->size());
  return SliceReader(std::move(tokenizer), std::move(schema), batch_rows);
}

Result<std::optional<RecordBatch>> read_csv_batch(SliceReader& reader) {
  return reader.next_batch();
}

}  // namespace morrowtide
