/*
 * Wraps DuckDB's C interface in move-only owners and turns its error texts into failed Results.
 * Work runs from a database to a connection, from there to a prepared statement with bound values,
 * and then to a result whose chunks are fetched one by one until none is left. A result reads its
 * column names and types once and shares them with its chunks, which copy their vectors into
 * record batches. A connection and the statements it prepares share one interrupt flag, so an
 * interrupt also stops executions that have not begun, until the flag is cleared.
 */
#include "platform/duckdb.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace morrowtide {

namespace {

// Set once any database has opened in this process.
std::atomic<bool> database_opened{false};

// Doubles each quote character inside the text, which is how SQL escapes it: a"b in double quotes
// becomes "a""b". The reserved size covers a text without inner quotes; others may grow the
// string.
std::string quote_with(std::string_view text, char quote) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += quote;
  for (char c : text) {
    if (c == quote) quoted += quote;
    quoted += c;
  }
  quoted += quote;
  return quoted;
}

// Destroys the configuration when the open is done, whichever way it went.
struct ConfigOwner {
  duckdb_config config = nullptr;
  // The pointer is still null when creating the configuration failed.
  ~ConfigOwner() {
    if (config != nullptr) duckdb_destroy_config(&config);
  }
};

// Frees the extracted statements on each way out of prepare. Their error text belongs to them, so
// it must be copied before this runs.
struct ExtractedOwner {
  duckdb_extracted_statements statements = nullptr;
  ~ExtractedOwner() {
    if (statements != nullptr) duckdb_destroy_extracted(&statements);
  }
};

// Copies the message into the error, so the caller may free or destroy its source right
// afterwards. A null or empty message gives the fallback.
std::unexpected<Error> duckdb_failure(const char* message, std::string_view fallback) {
  return fail(message != nullptr && *message != '\0' ? std::string(message)
                                                     : std::string(fallback));
}

// The index counts from 1, as DuckDB numbers parameters. The alternative held by the parameter
// picks the overload and thereby the bound type: std::monostate binds NULL, int64_t a BIGINT.
duckdb_state bind_one(duckdb_prepared_statement statement, idx_t index, const DuckParam& param) {
  struct Binder {
    duckdb_prepared_statement statement;
    idx_t index;
    duckdb_state operator()(std::monostate) const { return duckdb_bind_null(statement, index); }
    duckdb_state operator()(bool value) const {
      return duckdb_bind_boolean(statement, index, value);
    }
    duckdb_state operator()(int64_t value) const {
      return duckdb_bind_int64(statement, index, value);
    }
    duckdb_state operator()(uint64_t value) const {
      return duckdb_bind_uint64(statement, index, value);
    }
    duckdb_state operator()(double value) const {
      return duckdb_bind_double(statement, index, value);
    }
    duckdb_state operator()(std::string_view value) const {
      // An empty view may carry a null data pointer; an empty literal is passed in its place, with
      // length 0.
      return duckdb_bind_varchar_length(statement, index, value.empty() ? "" : value.data(),
                                        value.size());
    }
  };
  return std::visit(Binder{statement, index}, param);
}

// Sends each value to the append call for its kind, chosen at compile time from T. The column's
// type must fit that call, because the append functions select their storage by it.
template <class T>
void append_numbers(Column& column, const DuckVector& vector, std::span<const T> values) {
  for (size_t row = 0; row < values.size(); ++row) {
    if (!vector.is_valid(row)) {
      // The vector's value at a null row is not used; append_null stores a zero there, so the
      // column can still be read by position.
      column.append_null();
    } else if constexpr (std::is_same_v<T, bool>) {
      // bool has to be tested before signedness: it counts as an unsigned type, and append_uint
      // has no case for a Boolean column.
      column.append_bool(values[row]);
    } else if constexpr (std::is_floating_point_v<T>) {
      column.append_double(values[row]);
    } else if constexpr (std::is_signed_v<T>) {
      column.append_int(values[row]);
    } else {
      column.append_uint(values[row]);
    }
  }
}

// The vector is read as T before anything is appended, so a failure here leaves the column as it
// was.
template <class T>
Status copy_numbers(Column& column, const DuckVector& vector) {
  Result<std::span<const T>> values = vector.values<T>();
  if (!values) return fail(std::move(values).error());
  append_numbers(column, vector, *values);
  return {};
}

// The column's type, taken from the schema, chooses how the vector is read; the vector's own type
// does not. The vector's rows are added after those the column already holds.
Status copy_vector(Column& column, const DuckVector& vector) {
  switch (column.type()) {
    case DataType::Null:
      // The vector's data is not looked at: whatever it holds, its rows become nulls.
      for (size_t row = 0; row < vector.size(); ++row) column.append_null();
      return {};
    case DataType::Boolean:
      return copy_numbers<bool>(column, vector);
    case DataType::Int8:
      return copy_numbers<int8_t>(column, vector);
    case DataType::Int16:
      return copy_numbers<int16_t>(column, vector);
    case DataType::Int32:
    // DuckDB stores a DATE as a 32-bit count of days since 1970-01-01, the same unit as Date32, so
    // the numbers are copied unchanged.
    case DataType::Date32:
      return copy_numbers<int32_t>(column, vector);
    case DataType::Int64:
      return copy_numbers<int64_t>(column, vector);
    case DataType::UInt8:
      return copy_numbers<uint8_t>(column, vector);
    case DataType::UInt16:
      return copy_numbers<uint16_t>(column, vector);
    case DataType::UInt32:
      return copy_numbers<uint32_t>(column, vector);
    case DataType::UInt64:
      return copy_numbers<uint64_t>(column, vector);
    case DataType::Float32:
      return copy_numbers<float>(column, vector);
    case DataType::Float64:
      return copy_numbers<double>(column, vector);
    case DataType::Utf8: {
      Result<DuckVector::Texts> texts = vector.texts();
      if (!texts) return fail(std::move(texts).error());
      for (size_t row = 0; row < texts->size(); ++row) {
        if (vector.is_valid(row)) {
          // The bytes are copied into the column's own buffer, so the column outlives the chunk.
          column.append_text((*texts)[row]);
        } else {
          column.append_null();
        }
      }
      return {};
    }
    // data_type_from_duckdb does not produce Float16, so only a schema built elsewhere can lead
    // here, and it ends in the failure below.
    case DataType::Float16:
      break;
  }
  return fail(fmt::format("no DuckDB type is read into a {} column", type_name(column.type())));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string quote_identifier(std::string_view name) {
  return quote_with(name, '"');
}

std::string quote_literal(std::string_view text) {
  return quote_with(text, '\'');
}

// The C functions that take a terminated string would stop at the first NUL and silently use a
// shortened text. The offset counts bytes from 0: for "ab", a NUL and "c" it is 2.
Status check_no_nul(std::string_view text, std::string_view what) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  return fail(fmt::format("{} contains a NUL byte at offset {}", what, nul));
}

std::string_view duckdb_type_name(duckdb_type type) {
  switch (type) {
    case DUCKDB_TYPE_BOOLEAN:
      return "BOOLEAN";
    case DUCKDB_TYPE_TINYINT:
      return "TINYINT";
    case DUCKDB_TYPE_SMALLINT:
      return "SMALLINT";
    case DUCKDB_TYPE_INTEGER:
      return "INTEGER";
    case DUCKDB_TYPE_BIGINT:
      return "BIGINT";
    case DUCKDB_TYPE_UTINYINT:
      return "UTINYINT";
    case DUCKDB_TYPE_USMALLINT:
      return "USMALLINT";
    case DUCKDB_TYPE_UINTEGER:
      return "UINTEGER";
    case DUCKDB_TYPE_UBIGINT:
      return "UBIGINT";
    case DUCKDB_TYPE_FLOAT:
      return "FLOAT";
    case DUCKDB_TYPE_DOUBLE:
      return "DOUBLE";
    case DUCKDB_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case DUCKDB_TYPE_DATE:
      return "DATE";
    case DUCKDB_TYPE_TIME:
      return "TIME";
    case DUCKDB_TYPE_INTERVAL:
      return "INTERVAL";
    case DUCKDB_TYPE_HUGEINT:
      return "HUGEINT";
    case DUCKDB_TYPE_UHUGEINT:
      return "UHUGEINT";
    case DUCKDB_TYPE_VARCHAR:
      return "VARCHAR";
    case DUCKDB_TYPE_BLOB:
      return "BLOB";
    case DUCKDB_TYPE_DECIMAL:
      return "DECIMAL";
    case DUCKDB_TYPE_TIMESTAMP_S:
      return "TIMESTAMP_S";
    case DUCKDB_TYPE_TIMESTAMP_MS:
      return "TIMESTAMP_MS";
    case DUCKDB_TYPE_TIMESTAMP_NS:
      return "TIMESTAMP_NS";
    case DUCKDB_TYPE_ENUM:
      return "ENUM";
    case DUCKDB_TYPE_LIST:
      return "LIST";
    case DUCKDB_TYPE_STRUCT:
      return "STRUCT";
    case DUCKDB_TYPE_MAP:
      return "MAP";
    case DUCKDB_TYPE_ARRAY:
      return "ARRAY";
    case DUCKDB_TYPE_UUID:
      return "UUID";
    case DUCKDB_TYPE_UNION:
      return "UNION";
    case DUCKDB_TYPE_BIT:
      return "BIT";
    case DUCKDB_TYPE_TIME_TZ:
      return "TIME WITH TIME ZONE";
    case DUCKDB_TYPE_TIMESTAMP_TZ:
      return "TIMESTAMP WITH TIME ZONE";
    case DUCKDB_TYPE_SQLNULL:
      return "NULL";
    // Also takes in types that a DuckDB library may know but that have no case above.
    default:
      return "INVALID";
  }
}

// Covers only types a Column can store without conversion. DECIMAL, HUGEINT and the timestamps
// fail, so a query has to cast them: the sum of an INTEGER column is a HUGEINT and needs a cast to
// BIGINT or DOUBLE, for example.
Result<DataType> data_type_from_duckdb(duckdb_type type) {
  switch (type) {
    case DUCKDB_TYPE_SQLNULL:
      return DataType::Null;
    case DUCKDB_TYPE_BOOLEAN:
      return DataType::Boolean;
    case DUCKDB_TYPE_TINYINT:
      return DataType::Int8;
    case DUCKDB_TYPE_SMALLINT:
      return DataType::Int16;
    case DUCKDB_TYPE_INTEGER:
      return DataType::Int32;
    case DUCKDB_TYPE_BIGINT:
      return DataType::Int64;
    case DUCKDB_TYPE_UTINYINT:
      return DataType::UInt8;
    case DUCKDB_TYPE_USMALLINT:
      return DataType::UInt16;
    case DUCKDB_TYPE_UINTEGER:
      return DataType::UInt32;
    case DUCKDB_TYPE_UBIGINT:
      return DataType::UInt64;
    case DUCKDB_TYPE_FLOAT:
      return DataType::Float32;
    case DUCKDB_TYPE_DOUBLE:
      return DataType::Float64;
    case DUCKDB_TYPE_DATE:
      return DataType::Date32;
    case DUCKDB_TYPE_VARCHAR:
      return DataType::Utf8;
    default:
      return fail(fmt::format("unsupported DuckDB type {}", duckdb_type_name(type)));
  }
}

// ---------------------------------------------------------------------------------------------

Result<DuckDatabase> DuckDatabase::open(const std::filesystem::path& path,
                                        const std::vector<DuckOption>& options) {
  // On POSIX the native path is a plain byte string that need not be valid UTF-8, hence the checks
  // before it reaches DuckDB. The reference lasts as long as the path.
  const std::string& text = path.native();
  // A database without a file is asked for through open_in_memory, so an empty path counts as a
  // mistake.
  if (text.empty()) return fail("database path is empty");
  if (Status status = check_no_nul(text, "database path"); !status) {
    return std::unexpected(std::move(status).error());
  }
  if (!is_valid_utf8(text)) {
    // The message shows a repaired copy, since the path itself cannot be printed as UTF-8.
    return fail(fmt::format("database path {} is not valid UTF-8", utf8_lossy(text)));
  }
  return open_path(text.c_str(), options);
}

Result<DuckDatabase> DuckDatabase::open_in_memory(const std::vector<DuckOption>& options) {
  // A null path tells DuckDB to keep the database in memory.
  return open_path(nullptr, options);
}

Result<DuckDatabase> DuckDatabase::open_path(const char* path,
                                             const std::vector<DuckOption>& options) {
  ConfigOwner owner;
  if (duckdb_create_config(&owner.config) == DuckDBError) {
    return fail("create DuckDB configuration");
  }
  for (const DuckOption& option : options) {
    // Name and value are checked as one joined text, so the offset in the message runs across
    // both: with a name of 7 bytes, a NUL at the start of the value is reported at 7.
    if (Status status = check_no_nul(option.name + option.value, "DuckDB option"); !status) {
      return std::unexpected(std::move(status).error());
    }
    // Options go in before the open because DuckDB accepts some settings only at start-up. The
    // first one refused ends the attempt, and no database is opened.
    if (duckdb_set_config(owner.config, option.name.c_str(), option.value.c_str()) == DuckDBError) {
      return fail(fmt::format("set DuckDB option {} to {}", option.name, option.value));
    }
  }
  duckdb_database database = nullptr;
  char* error = nullptr;
  if (duckdb_open_ext(path, &database, owner.config, &error) == DuckDBError) {
    // The message is copied into the failure before duckdb_free releases it; the other order would
    // read freed memory.
    auto failure = duckdb_failure(error, "could not open DuckDB database");
    duckdb_free(error);
    duckdb_close(&database);
    return failure;
  }
  // Set only after a successful open, so a failed one does not count as warming.
  database_opened.store(true);
  return DuckDatabase(database);
}

// Opens a throwaway in-memory database, which sets the flag through open_path, and closes it on
// return. Two threads calling this at the same moment may both find the flag unset and each open
// one.
void warm_up_duckdb() {
  if (duckdb_warm()) return;
  // One thread: the warming needs no worker threads of its own.
  Result<DuckDatabase> database = DuckDatabase::open_in_memory({{"threads", "1"}});
  // Errors are dropped on purpose: if the open fails the flag stays unset, and the next call tries
  // again. The temporary connection ends with this statement, before the database closes.
  if (database) (void)DuckConnection::connect(*database);
}

// True after an open of either kind, and still true once that database is closed.
bool duckdb_warm() {
  return database_opened.load();
}

// The source is left with a null handle, so its destructor does not close the database a second
// time.
DuckDatabase::DuckDatabase(DuckDatabase&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)) {}

DuckDatabase& DuckDatabase::operator=(DuckDatabase&& other) noexcept {
  if (this != &other) {
    // The database held so far is closed before the new handle is taken. Without the
    // self-assignment test above, this would close the very handle to be kept.
    if (database_ != nullptr) duckdb_close(&database_);
    database_ = std::exchange(other.database_, nullptr);
  }
  return *this;
}

DuckDatabase::~DuckDatabase() {
  if (database_ != nullptr) duckdb_close(&database_);
}

// ---------------------------------------------------------------------------------------------

Result<DuckConnection> DuckConnection::connect(const DuckDatabase& database) {
  duckdb_connection connection = nullptr;
  // A moved-from database has a null handle and is refused before DuckDB is called.
  if (database.handle() == nullptr ||
      duckdb_connect(database.handle(), &connection) == DuckDBError) {
    return fail("connect to DuckDB database");
  }
  return DuckConnection(connection);
}

DuckConnection::DuckConnection(DuckConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      interrupted_(std::move(other.interrupted_)) {}

DuckConnection& DuckConnection::operator=(DuckConnection&& other) noexcept {
  if (this != &other) {
    if (connection_ != nullptr) duckdb_disconnect(&connection_);
    connection_ = std::exchange(other.connection_, nullptr);
    interrupted_ = std::move(other.interrupted_);
  }
  return *this;
}

DuckConnection::~DuckConnection() {
  if (connection_ != nullptr) duckdb_disconnect(&connection_);
}

// Goes through statement extraction so that the text can be held to exactly one statement. Parse
// errors are reported by the extraction, and errors such as an unknown table by the preparation
// after it.
Result<DuckPrepared> DuckConnection::prepare(std::string_view sql) const {
  if (Status status = check_no_nul(sql, "SQL text"); !status) {
    return std::unexpected(std::move(status).error());
  }
  // The view need not end in a NUL, which the C call requires, so the text is copied.
  const std::string text(sql);
  ExtractedOwner extracted;
  const idx_t count = duckdb_extract_statements(connection_, text.c_str(), &extracted.statements);
  // "SELECT 1; SELECT 2" counts 2 and is refused. A count of 0 means a parse error or a text
  // without statements, and only then is DuckDB asked for a message.
  if (count != 1) {
    const char* error = count == 0 && extracted.statements != nullptr
                            ? duckdb_extract_statements_error(extracted.statements)
                            : nullptr;
    return duckdb_failure(error, fmt::format("expected one SQL statement, found {}", count));
  }
  duckdb_prepared_statement statement = nullptr;
  const duckdb_state state =
      duckdb_prepare_extracted_statement(connection_, extracted.statements, 0, &statement);
  // Takes ownership before the state is examined, because DuckDB wants a statement destroyed even
  // when preparing it failed. The error text is read from the statement while this object still
  // holds it.
  DuckPrepared prepared(statement, interrupted_);
  if (state == DuckDBError) {
    return duckdb_failure(duckdb_prepare_error(statement), "could not prepare SQL statement");
  }
  return prepared;
}

Result<DuckResult> DuckConnection::query(std::string_view sql,
                                         std::span<const DuckParam> params) const {
  Result<DuckPrepared> prepared = prepare(sql);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  if (Status status = prepared->bind(params); !status) {
    return std::unexpected(std::move(status).error());
  }
  // The statement is destroyed as this returns; the result has a handle of its own and is not tied
  // to it.
  return prepared->execute();
}

void DuckConnection::interrupt() const {
  if (connection_ == nullptr) return;
  // duckdb_interrupt acts on a running query, while the flag makes executions that start later
  // fail. It stays set, so further queries on this connection fail too until clear_interrupt is
  // called.
  interrupted_->store(true);
  duckdb_interrupt(connection_);
}

void DuckConnection::clear_interrupt() const {
  // The test guards against a connection whose flag has been moved away.
  if (interrupted_) interrupted_->store(false);
}

// ---------------------------------------------------------------------------------------------

DuckPrepared::DuckPrepared(DuckPrepared&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      interrupted_(std::move(other.interrupted_)) {}

DuckPrepared& DuckPrepared::operator=(DuckPrepared&& other) noexcept {
  if (this != &other) {
    // Frees the statement held so far before taking over the other one, together with the
    // interrupt flag of the connection that prepared it.
    if (statement_ != nullptr) duckdb_destroy_prepare(&statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    interrupted_ = std::move(other.interrupted_);
  }
  return *this;
}

DuckPrepared::~DuckPrepared() {
  if (statement_ != nullptr) duckdb_destroy_prepare(&statement_);
}

size_t DuckPrepared::parameter_count() const {
  return duckdb_nparams(statement_);
}

// The parameters are given by position and all at once: a differing count is refused before any
// existing binding is touched. If one value is rejected, those before it remain bound until the
// next bind clears them.
Status DuckPrepared::bind(std::span<const DuckParam> params) {
  const size_t expected = parameter_count();
  if (params.size() != expected) {
    return fail(
        fmt::format("the statement takes {} parameters, {} given", expected, params.size()));
  }
  // Drops the values of an earlier run, so a statement can be bound and executed repeatedly.
  duckdb_clear_bindings(statement_);
  for (size_t i = 0; i < params.size(); ++i) {
    // params[0] becomes parameter 1.
    if (bind_one(statement_, i + 1, params[i]) == DuckDBError) {
      const char* error = duckdb_prepare_error(statement_);
      return fail(
          fmt::format("bind parameter {}: {}", i + 1, error != nullptr ? error : "value rejected"));
    }
  }
  return {};
}

Result<DuckResult> DuckPrepared::execute() {
  // Catches an interrupt that came before the start, for example between two statements of one
  // piece of work, when duckdb_interrupt had no query to stop.
  if (interrupted_ && interrupted_->load()) return fail("query interrupted");
  // Owned before the call, because a failed execution also leaves a result that must be destroyed,
  // and its error message is read from there first.
  std::unique_ptr<duckdb_result, DuckResult::Destroy> result(new duckdb_result{});
  if (duckdb_execute_prepared(statement_, result.get()) == DuckDBError) {
    return duckdb_failure(duckdb_result_error(result.get()), "could not execute SQL statement");
  }
  return DuckResult(std::move(result));
}

size_t DuckPrepared::column_count() const {
  return duckdb_prepared_statement_column_count(statement_);
}

// DuckDB allocates the name for the caller, so it is copied and then released with duckdb_free. A
// null pointer, as for a column that does not exist, gives an empty name.
std::string DuckPrepared::column_name(size_t column) const {
  const char* name = duckdb_prepared_statement_column_name(statement_, column);
  if (name == nullptr) return {};
  std::string copy(name);
  duckdb_free(const_cast<char*>(name));
  return copy;
}

duckdb_type DuckPrepared::column_type(size_t column) const {
  return duckdb_prepared_statement_column_type(statement_, column);
}

// ---------------------------------------------------------------------------------------------

DuckVector::DuckVector(duckdb_vector vector, size_t rows, duckdb_type type, const std::string* name)
    : data_(duckdb_vector_get_data(vector)),
      validity_(duckdb_vector_get_validity(vector)),
      size_(rows),
      type_(type),
      name_(name) {}

// The data pointer is untyped, so this check is what keeps a vector from being read as the wrong
// type. The accepted list must not be empty: its first entry is the type named in the message.
Status DuckVector::expect_type(std::span<const duckdb_type> accepted) const {
  if (std::ranges::find(accepted, type_) != accepted.end()) return {};
  return fail(fmt::format("column '{}' holds {}, read as {}", *name_, duckdb_type_name(type_),
                          duckdb_type_name(accepted.front())));
}

Result<DuckVector::Texts> DuckVector::texts() const {
  // DuckDB lays out both types as duckdb_string_t, so one reader serves them.
  static constexpr duckdb_type kTextTypes[] = {DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_BLOB};
  if (Status status = expect_type(kTextTypes); !status) {
    return std::unexpected(std::move(status).error());
  }
  // Nothing is copied: the texts point into the chunk and must not be used after it is gone.
  // Entries of null rows are included, so callers have to ask is_valid first, as copy_vector does.
  return Texts(std::span<const duckdb_string_t>(static_cast<const duckdb_string_t*>(data_), size_));
}

// Takes ownership of the chunk and shares the column names and types, so a chunk can still
// describe its columns after its result is destroyed.
DuckChunk::DuckChunk(duckdb_data_chunk chunk, std::shared_ptr<const DuckColumns> columns)
    : chunk_(chunk), columns_(std::move(columns)), size_(duckdb_data_chunk_get_size(chunk)) {}

DuckChunk::DuckChunk(DuckChunk&& other) noexcept
    : chunk_(std::exchange(other.chunk_, nullptr)),
      columns_(std::move(other.columns_)),
      size_(other.size_) {}

DuckChunk& DuckChunk::operator=(DuckChunk&& other) noexcept {
  if (this != &other) {
    // Vectors taken from the old chunk lose their data here.
    if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
    chunk_ = std::exchange(other.chunk_, nullptr);
    columns_ = std::move(other.columns_);
    size_ = other.size_;
  }
  return *this;
}

DuckChunk::~DuckChunk() {
  if (chunk_ != nullptr) duckdb_destroy_data_chunk(&chunk_);
}

// The vector borrows its data from the chunk and its name from the shared column list, so it must
// not outlive this chunk. The index is not checked and must be below column_count().
DuckVector DuckChunk::column(size_t column) const {
  return DuckVector(duckdb_data_chunk_get_vector(chunk_, column), size_, columns_->types[column],
                    &columns_->names[column]);
}

// Pairs fields with columns by position; the names are not compared. A field whose type does not
// suit its vector makes the whole conversion fail, and the columns already copied are discarded.
Result<RecordBatch> DuckChunk::to_record_batch(const SchemaRef& schema) const {
  if (schema->size() != column_count()) {
    return fail(fmt::format("schema has {} fields for a chunk of {} columns", schema->size(),
                            column_count()));
  }
  std::vector<ColumnRef> columns;
  columns.reserve(column_count());
  for (size_t i = 0; i < column_count(); ++i) {
    auto column = std::make_shared<Column>(schema->field(i).type);
    // Reserves for the rows only; the bytes of a text column grow as they are appended.
    column->reserve(size_);
    if (Status status = copy_vector(*column, this->column(i)); !status) {
      return std::unexpected(std::move(status).error());
    }
    columns.push_back(std::move(column));
  }
  // Checks types and lengths again and also refuses a null in a field the schema declares
  // non-nullable.
  return RecordBatch::make(schema, std::move(columns));
}

// ---------------------------------------------------------------------------------------------

void DuckResult::Destroy::operator()(duckdb_result* result) const {
  // DuckDB frees what the struct refers to but not the struct itself, which execute allocated with
  // new.
  duckdb_destroy_result(result);
  delete result;
}

DuckResult::DuckResult(std::unique_ptr<duckdb_result, Destroy> result)
    : result_(std::move(result)) {
  auto columns = std::make_shared<DuckColumns>();
  const idx_t count = duckdb_column_count(result_.get());
  for (idx_t i = 0; i < count; ++i) {
    const char* name = duckdb_column_name(result_.get(), i);
    // The names are copied, because DuckDB's pointers last only as long as the result while chunks
    // may keep this list longer.
    columns->names.emplace_back(name != nullptr ? name : "");
    columns->types.push_back(duckdb_column_type(result_.get(), i));
  }
  // The names no longer move: the views stay valid.
  columns->positions.reserve(columns->names.size());
  for (size_t i = 0; i < columns->names.size(); ++i)
    columns->positions.emplace(columns->names[i], i);
  // From here on the list does not change, so the result and its chunks can share it.
  columns_ = std::move(columns);
}

std::optional<size_t> DuckResult::column_index(std::string_view name) const {
  const auto found = columns_->positions.find(name);
  if (found == columns_->positions.end()) return std::nullopt;
  return found->second;
}

uint64_t DuckResult::rows_changed() const {
  return duckdb_rows_changed(result_.get());
}

uint64_t DuckResult::row_count() const {
  // Marked for removal in a later DuckDB release, but the only call that tells a materialized
  // result's size before its chunks are fetched.
  return duckdb_row_count(result_.get());
}

// Hands over the next chunk and moves the result forward: a chunk fetched once is not delivered
// again. The end is a successful, empty optional, distinct from an error.
Result<std::optional<DuckChunk>> DuckResult::next_chunk() {
  duckdb_data_chunk chunk = duckdb_fetch_chunk(*result_);
  if (chunk == nullptr) {
    // DuckDB returns a null chunk both at the end and on failure; only the result's error text
    // tells them apart.
    if (const char* error = duckdb_result_error(result_.get()); error != nullptr) {
      return fail(error);
    }
    return std::optional<DuckChunk>();
  }
  return std::optional<DuckChunk>(DuckChunk(chunk, columns_));
}

Result<SchemaRef> DuckResult::schema() const {
  auto schema = std::make_shared<Schema>();
  for (size_t i = 0; i < column_count(); ++i) {
    // The first column without a matching DataType fails the whole schema, and the error is given
    // that column's name.
    Result<DataType> type = data_type_from_duckdb(column_type(i));
    if (!type) {
      return std::unexpected(
          std::move(type).error().context(fmt::format("result column '{}'", column_name(i))));
    }
    // Declared nullable, so a null in any column passes the check in RecordBatch::make.
    schema->fields.push_back(Field{column_name(i), *type, true});
  }
  return SchemaRef(std::move(schema));
}

Result<std::vector<RecordBatch>> DuckResult::fetch_record_batches() {
  // Read before the first fetch, so an unsupported column type fails without using up any chunk.
  Result<SchemaRef> schema = this->schema();
  if (!schema) return std::unexpected(std::move(schema).error());
  std::vector<RecordBatch> batches;
  while (true) {
    Result<std::optional<DuckChunk>> chunk = next_chunk();
    if (!chunk) return std::unexpected(std::move(chunk).error());
    // A result without chunks gives an empty list, which carries no schema; a caller that needs
    // one then has to ask schema(). Chunks taken earlier through next_chunk are missing from the
    // list.
    if (!chunk->has_value()) return batches;
    // The values are copied, so the chunk can be freed at the end of each round while its batch
    // stays.
    Result<RecordBatch> batch = (*chunk)->to_record_batch(*schema);
    if (!batch) return std::unexpected(std::move(batch).error());
    batches.push_back(std::move(*batch));
  }
}

}  // namespace morrowtide
