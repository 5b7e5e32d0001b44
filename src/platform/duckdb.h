#pragma once

#include <duckdb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

// ---------------------------------------------------------------------------------------------
// Outside text in SQL. Text from outside (a column name, a path) enters SQL either as a bound
// parameter or through one of these two functions, nowhere else.

// A double quote, the name with every double quote doubled, a double quote. Nothing else is
// escaped or rejected.
std::string quote_identifier(std::string_view name);
// A single quote, the text with every single quote doubled, a single quote.
std::string quote_literal(std::string_view text);

// DuckDB's C API takes NUL-terminated text, which would cut text holding a NUL byte short.
// Fails with "{what} contains a NUL byte at offset {n}" for such text.
Status check_no_nul(std::string_view text, std::string_view what);

// ---------------------------------------------------------------------------------------------
// Types.

// DuckDB's name of a type ("BIGINT", "DOUBLE", "VARCHAR", ...), for messages.
std::string_view duckdb_type_name(duckdb_type type);
// The column type that holds values of a DuckDB type: BOOLEAN, TINYINT to UBIGINT, FLOAT,
// DOUBLE, DATE, VARCHAR and the NULL type. Other types fail ("unsupported DuckDB type X").
Result<DataType> data_type_from_duckdb(duckdb_type type);

// One positional parameter of a prepared statement: NULL, a boolean, a signed or unsigned
// 64-bit integer, a double or text (bound with its length, so any byte may appear in it).
using DuckParam = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string_view>;

// One configuration option, set with duckdb_set_config before the database opens.
struct DuckOption {
  std::string name;
  std::string value;
};

namespace detail {
// The DuckDB types whose values a vector stores as T.
template <class T>
struct DuckStorage;
template <>
struct DuckStorage<bool> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_BOOLEAN};
};
template <>
struct DuckStorage<int8_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_TINYINT};
};
template <>
struct DuckStorage<int16_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_SMALLINT};
};
template <>
struct DuckStorage<int32_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_INTEGER, DUCKDB_TYPE_DATE};
};
template <>
struct DuckStorage<int64_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_BIGINT};
};
template <>
struct DuckStorage<uint8_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_UTINYINT};
};
template <>
struct DuckStorage<uint16_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_USMALLINT};
};
template <>
struct DuckStorage<uint32_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_UINTEGER};
};
template <>
struct DuckStorage<uint64_t> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_UBIGINT};
};
template <>
struct DuckStorage<float> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_FLOAT};
};
template <>
struct DuckStorage<double> {
  static constexpr duckdb_type types[] = {DUCKDB_TYPE_DOUBLE};
};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Owners of DuckDB handles. Every one is move-only and releases its handle when destroyed.
// A database, connection, statement or result is used by one thread at a time; only
// DuckConnection::interrupt may be called from another thread. A connection keeps its
// database's instance alive by itself, so destruction order does not matter.

// The names and types of a result's columns, shared by the result and its chunks.
struct DuckColumns {
  std::vector<std::string> names;
  std::vector<duckdb_type> types;
  // The position of the first column of each name: a result of a pyramid level of a wide
  // source has over a hundred thousand columns, each looked up by name.
  std::unordered_map<std::string_view, size_t> positions;
};

// A read-only view of one column of a chunk. Values under a null are undefined: read them
// only where is_valid(row) holds.
class DuckVector {
 public:
  DuckVector(duckdb_vector vector, size_t rows, duckdb_type type, const std::string* name);

  duckdb_type type() const { return type_; }
  size_t size() const { return size_; }
  bool is_valid(size_t row) const {
    return validity_ == nullptr || ((validity_[row >> 6] >> (row & 63)) & 1) != 0;
  }
  // False when every row is valid; true does not mean there is a null.
  bool may_have_nulls() const { return validity_ != nullptr; }

  // The values of a vector whose DuckDB type is stored as T: bool BOOLEAN; int8_t to int64_t
  // TINYINT to BIGINT (int32_t also DATE, as days since 1970-01-01); uint8_t to uint64_t
  // UTINYINT to UBIGINT; float FLOAT; double DOUBLE. Another type fails, naming the column.
  template <class T>
  Result<std::span<const T>> values() const {
    if (Status status = expect_type(detail::DuckStorage<T>::types); !status) {
      return std::unexpected(std::move(status).error());
    }
    return std::span<const T>(static_cast<const T*>(data_), size_);
  }

  // The texts of a VARCHAR or BLOB vector; views stay valid while the chunk lives.
  class Texts {
   public:
    explicit Texts(std::span<const duckdb_string_t> cells) : cells_(cells) {}
    size_t size() const { return cells_.size(); }
    std::string_view operator[](size_t row) const {
      const duckdb_string_t& cell = cells_[row];
      const uint32_t length = cell.value.inlined.length;
      return {length <= 12 ? cell.value.inlined.inlined : cell.value.pointer.ptr, length};
    }

   private:
    std::span<const duckdb_string_t> cells_;
  };
  Result<Texts> texts() const;

 private:
  Status expect_type(std::span<const duckdb_type> accepted) const;

  const void* data_;
  const uint64_t* validity_;
  size_t size_;
  duckdb_type type_;
  const std::string* name_;
};

// One fetched chunk of a result: up to duckdb_vector_size() rows of every column.
class DuckChunk {
 public:
  DuckChunk(duckdb_data_chunk chunk, std::shared_ptr<const DuckColumns> columns);
  DuckChunk(DuckChunk&& other) noexcept;
  DuckChunk& operator=(DuckChunk&& other) noexcept;
  ~DuckChunk();

  size_t size() const { return size_; }
  size_t column_count() const { return columns_->types.size(); }
  DuckVector column(size_t column) const;
  // Copies the chunk into a record batch of `schema`, which must have one field per column of
  // a type that holds the column's DuckDB type (see DuckResult::schema). Null cells hold 0,
  // 0.0 or the empty text.
  Result<RecordBatch> to_record_batch(const SchemaRef& schema) const;

 private:
  duckdb_data_chunk chunk_ = nullptr;
  std::shared_ptr<const DuckColumns> columns_;
  size_t size_ = 0;
};

class DuckResult {
 public:
  DuckResult(DuckResult&&) noexcept = default;
  DuckResult& operator=(DuckResult&&) noexcept = default;
  ~DuckResult() = default;

  size_t column_count() const { return columns_->names.size(); }
  const std::string& column_name(size_t column) const { return columns_->names[column]; }
  duckdb_type column_type(size_t column) const { return columns_->types[column]; }
  // The first column of exactly this name.
  std::optional<size_t> column_index(std::string_view name) const;
  // Rows changed by an INSERT, UPDATE, DELETE or COPY statement.
  uint64_t rows_changed() const;
  // The number of rows of the whole result, known before the first fetch: execute() keeps the
  // result in memory.
  uint64_t row_count() const;

  // The next chunk; nothing once every row has been fetched.
  Result<std::optional<DuckChunk>> next_chunk();

  // The result's columns as a schema: names as DuckDB gives them, types mapped by
  // data_type_from_duckdb, every field nullable.
  Result<SchemaRef> schema() const;
  // Fetches every remaining chunk, each copied into one record batch of schema().
  Result<std::vector<RecordBatch>> fetch_record_batches();

 private:
  friend class DuckPrepared;
  struct Destroy {
    void operator()(duckdb_result* result) const;
  };
  explicit DuckResult(std::unique_ptr<duckdb_result, Destroy> result);

  std::unique_ptr<duckdb_result, Destroy> result_;
  std::shared_ptr<const DuckColumns> columns_;
};

class DuckDatabase {
 public:
  // Opens the database file at `path`, creating it when missing, with a configuration holding
  // `options`. The path must be valid UTF-8 without NUL bytes. A failed open returns DuckDB's
  // own message.
  static Result<DuckDatabase> open(const std::filesystem::path& path,
                                   const std::vector<DuckOption>& options = {});
  // A private database in memory.
  static Result<DuckDatabase> open_in_memory(const std::vector<DuckOption>& options = {});

  DuckDatabase(DuckDatabase&& other) noexcept;
  DuckDatabase& operator=(DuckDatabase&& other) noexcept;
  ~DuckDatabase();

  duckdb_database handle() const { return database_; }

 private:
  static Result<DuckDatabase> open_path(const char* path, const std::vector<DuckOption>& options);
  explicit DuckDatabase(duckdb_database database) : database_(database) {}
  duckdb_database database_ = nullptr;
};

// DuckDB's first database in a process costs several times what a later one does: its code
// is paged in and its built-in tables are set up. Unless a database was opened before in this
// process, this opens and closes a small in-memory one, so that the first database someone
// waits for does not pay that. A failure is ignored: the database opened later reports its own.
void warm_up_duckdb();
// Whether a database has been opened in this process.
bool duckdb_warm();

class DuckPrepared {
 public:
  DuckPrepared(DuckPrepared&& other) noexcept;
  DuckPrepared& operator=(DuckPrepared&& other) noexcept;
  ~DuckPrepared();

  // The number of parameters the statement takes.
  size_t parameter_count() const;
  // Binds `params` by position (the first to $1 or the first ?), after checking their number
  // against the statement's.
  Status bind(std::span<const DuckParam> params);
  Status bind(std::initializer_list<DuckParam> params) {
    return bind(std::span<const DuckParam>(params.begin(), params.size()));
  }
  // Runs the statement with the parameters bound last; the whole result is kept in memory.
  Result<DuckResult> execute();

  // The columns the statement will return, known once it is prepared.
  size_t column_count() const;
  std::string column_name(size_t column) const;
  duckdb_type column_type(size_t column) const;

  duckdb_prepared_statement handle() const { return statement_; }

 private:
  friend class DuckConnection;
  DuckPrepared(duckdb_prepared_statement statement,
               std::shared_ptr<const std::atomic<bool>> interrupted)
      : statement_(statement), interrupted_(std::move(interrupted)) {}
  duckdb_prepared_statement statement_ = nullptr;
  // The connection's interrupt request: DuckDB forgets an interrupt that came before the
  // execution started, so execute() looks at it first.
  std::shared_ptr<const std::atomic<bool>> interrupted_;
};

class DuckConnection {
 public:
  static Result<DuckConnection> connect(const DuckDatabase& database);

  DuckConnection(DuckConnection&& other) noexcept;
  DuckConnection& operator=(DuckConnection&& other) noexcept;
  ~DuckConnection();

  // Prepares exactly one SQL statement (extracted, then prepared); text holding no statement
  // or several fails, and so does text with a NUL byte. Errors carry DuckDB's message.
  Result<DuckPrepared> prepare(std::string_view sql) const;
  // Prepares, binds and runs one statement; the prepared statement is released afterwards.
  Result<DuckResult> query(std::string_view sql, std::span<const DuckParam> params = {}) const;
  Result<DuckResult> query(std::string_view sql, std::initializer_list<DuckParam> params) const {
    return query(sql, std::span<const DuckParam>(params.begin(), params.size()));
  }
  // Asks the statement running on this connection to stop; callable from any thread. Until
  // clear_interrupt(), statements prepared on it also fail when their execution starts
  // ("query interrupted"), so an interrupt that came before is not lost.
  void interrupt() const;
  void clear_interrupt() const;

  duckdb_connection handle() const { return connection_; }

 private:
  explicit DuckConnection(duckdb_connection connection)
      : connection_(connection), interrupted_(std::make_shared<std::atomic<bool>>(false)) {}
  duckdb_connection connection_ = nullptr;
  std::shared_ptr<std::atomic<bool>> interrupted_;
};

}  // namespace morrowtide
