#include "platform/parquet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/c_callback.h"
#include "platform/channel.h"
#include "platform/duckdb.h"
#include "platform/fs.h"
#include "platform/stop_signal.h"
#include "platform/utf8.h"

namespace morrowtide {

namespace {

// Batches waiting between write() and the COPY. DuckDB encodes a row group only once it is
// full, and takes no rows meanwhile; a queue as deep as a Base row group (8 batches of 65,536
// rows) and a little more lets the caller prepare the next row group during that time.
constexpr size_t kQueuedBatches = 10;
constexpr const char* kProducerName = "morrowtide_batches";

// The private DuckDB instance of one writer or footer read: no extension is fetched or loaded
// on demand (Parquet support is built in); the COPY runs on the calling thread alone and keeps
// rows in the order the table function produces them.
const std::vector<DuckOption>& private_instance_options() {
  static const std::vector<DuckOption> options = {
      {"threads", "1"},
      {"preserve_insertion_order", "true"},
      {"autoinstall_known_extensions", "false"},
      {"autoload_known_extensions", "false"},
  };
  return options;
}

std::string fold_ascii_case(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool usable_name(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

// The DuckDB type a column of `type` is handed over as; nothing for types a file cannot hold.
std::optional<duckdb_type> duckdb_type_of(DataType type) {
  switch (type) {
    case DataType::Null:
      return DUCKDB_TYPE_SQLNULL;
    case DataType::Boolean:
      return DUCKDB_TYPE_BOOLEAN;
    case DataType::Int8:
      return DUCKDB_TYPE_TINYINT;
    case DataType::Int16:
      return DUCKDB_TYPE_SMALLINT;
    case DataType::Int32:
      return DUCKDB_TYPE_INTEGER;
    case DataType::Int64:
      return DUCKDB_TYPE_BIGINT;
    case DataType::UInt8:
      return DUCKDB_TYPE_UTINYINT;
    case DataType::UInt16:
      return DUCKDB_TYPE_USMALLINT;
    case DataType::UInt32:
      return DUCKDB_TYPE_UINTEGER;
    case DataType::UInt64:
      return DUCKDB_TYPE_UBIGINT;
    case DataType::Float32:
      return DUCKDB_TYPE_FLOAT;
    case DataType::Float64:
      return DUCKDB_TYPE_DOUBLE;
    case DataType::Date32:
      return DUCKDB_TYPE_DATE;
    case DataType::Utf8:
      return DUCKDB_TYPE_VARCHAR;
    case DataType::Float16:
      break;
  }
  return std::nullopt;
}

// The path as DuckDB gets it: absolute, so that DuckDB takes it as a local file and expands
// no leading "~", and valid UTF-8 without NUL bytes.
Result<std::string> duckdb_path_text(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(Error::os(error));
  const std::string& text = absolute.native();
  if (Status status = check_no_nul(text, "Parquet path"); !status) {
    return std::unexpected(std::move(status).error());
  }
  if (!is_valid_utf8(text)) {
    return fail(fmt::format("Parquet path {} is not valid UTF-8", utf8_lossy(text)));
  }
  return text;
}

template <class T>
void copy_fixed(const Column& column, duckdb_vector out, size_t offset, size_t rows) {
  const std::span<const T> values = column.values<T>();
  std::memcpy(duckdb_vector_get_data(out), values.data() + offset, rows * sizeof(T));
}

void copy_values(const Column& column, duckdb_vector out, size_t offset, size_t rows) {
  switch (column.type()) {
    case DataType::Null:
      return;
    case DataType::Boolean:
    case DataType::UInt8:
      return copy_fixed<uint8_t>(column, out, offset, rows);
    case DataType::Int8:
      return copy_fixed<int8_t>(column, out, offset, rows);
    case DataType::Int16:
      return copy_fixed<int16_t>(column, out, offset, rows);
    case DataType::Int32:
    case DataType::Date32:
      return copy_fixed<int32_t>(column, out, offset, rows);
    case DataType::Int64:
      return copy_fixed<int64_t>(column, out, offset, rows);
    case DataType::UInt16:
      return copy_fixed<uint16_t>(column, out, offset, rows);
    case DataType::UInt32:
      return copy_fixed<uint32_t>(column, out, offset, rows);
    case DataType::UInt64:
      return copy_fixed<uint64_t>(column, out, offset, rows);
    case DataType::Float32:
      return copy_fixed<float>(column, out, offset, rows);
    case DataType::Float64:
      return copy_fixed<double>(column, out, offset, rows);
    case DataType::Utf8:
      for (size_t row = 0; row < rows; ++row) {
        if (column.is_null(offset + row)) continue;
        const std::string_view text = column.text(offset + row);
        duckdb_vector_assign_string_element_len(out, row, text.data(), text.size());
      }
      return;
    case DataType::Float16:
      return;  // refused when the writer opens
  }
}

void copy_column(const Column& column, duckdb_vector out, size_t offset, size_t rows) {
  copy_values(column, out, offset, rows);
  if (column.type() != DataType::Null && column.null_count() == 0) return;
  duckdb_vector_ensure_validity_writable(out);
  uint64_t* validity = duckdb_vector_get_validity(out);
  for (size_t row = 0; row < rows; ++row) {
    if (column.type() == DataType::Null || column.is_null(offset + row)) {
      duckdb_validity_set_row_invalid(validity, row);
    }
  }
}

}  // namespace

// No dictionary pages: almost every column of a cache is high-cardinality, and building a
// dictionary before giving up on it cost more than half the encoding time.
std::string parquet_copy_options(uint64_t max_row_group_rows, int zstd_level) {
  return fmt::format(
      "FORMAT parquet, COMPRESSION zstd, COMPRESSION_LEVEL {}, ROW_GROUP_SIZE {}, "
      "USE_TMP_FILE false, DICTIONARY_SIZE_LIMIT 1",
      zstd_level, max_row_group_rows);
}

std::vector<std::string> parquet_column_names(const Schema& schema) {
  const size_t count = schema.size();
  std::vector<std::string> names(count);
  std::vector<bool> kept(count, false);
  std::unordered_set<std::string> taken;  // ASCII-case-folded
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = schema.field(i).name;
    if (usable_name(name) && taken.insert(fold_ascii_case(name)).second) {
      names[i] = name;
      kept[i] = true;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (kept[i]) continue;
    const std::string& name = schema.field(i).name;
    const std::string base = usable_name(name) ? name : fmt::format("column{}", i);
    std::string candidate = base;
    for (uint64_t k = 1; !taken.insert(fold_ascii_case(candidate)).second; ++k) {
      candidate = fmt::format("{}_{}", base, k);
    }
    names[i] = std::move(candidate);
  }
  return names;
}

// ---------------------------------------------------------------------------------------------
// The writer's state. The caller's thread owns `sender`; the COPY thread owns the producer
// fields (`batches` to `started_signalled`) and writes `copy_status`, which the caller reads
// only after joining the thread. `aborted` is the one field both threads touch.

struct ParquetWriter::State {
  std::filesystem::path path;
  SchemaRef schema;
  std::vector<std::string> names;
  std::vector<duckdb_type> types;
  uint64_t max_row_group_rows = 0;
  StopSignal* stop = nullptr;  // interrupts the COPY when raised
  Sender<RecordBatch> sender;
  std::atomic<bool> aborted{false};

  Receiver<RecordBatch> batches;
  std::optional<RecordBatch> current;
  size_t offset = 0;           // rows of `current` already handed to DuckDB
  uint64_t group_rows = 0;     // rows handed to DuckDB in the row group being filled
  std::promise<bool> started;  // true once the COPY reads from the table function
  bool started_signalled = false;

  Status copy_status;
  std::thread thread;

  // "written batches mutex": batches the COPY has consumed entirely, and whether it ended.
  // The caller counts the batches it sent in `sent_batches` (its own field).
  std::mutex written_mutex;
  std::condition_variable written_changed;
  uint64_t written_batches = 0;
  bool copy_ended = false;
  uint64_t sent_batches = 0;

  void note_written(bool ended) {
    {
      std::lock_guard lock(written_mutex);
      if (ended) {
        copy_ended = true;
      } else {
        ++written_batches;
      }
    }
    written_changed.notify_all();
  }

  void signal_started(bool value) {
    if (started_signalled) return;
    started_signalled = true;
    started.set_value(value);
  }

  // Fills `output` with the next rows: never more than DuckDB's vector size, never past the
  // end of the current batch, and never past the end of the row group being filled, so that
  // DuckDB, which closes a row group once it holds at least ROW_GROUP_SIZE rows, closes it at
  // exactly that size. Returns 0 at the end of the stream.
  Result<size_t> produce(duckdb_data_chunk output) {
    while (!current || offset == current->num_rows()) {
      // DuckDB asks for more rows only once it has sunk the previous ones, so a batch whose
      // rows have all been handed over is written (as far as its row groups are complete).
      if (current) note_written(false);
      current.reset();
      offset = 0;
      if (aborted.load()) return fail("Parquet write aborted");
      std::optional<RecordBatch> next = batches.recv();
      if (aborted.load()) return fail("Parquet write aborted");
      if (!next) return size_t{0};
      current = std::move(next);
    }
    const size_t rows = static_cast<size_t>(std::min<uint64_t>(
        {duckdb_vector_size(), current->num_rows() - offset, max_row_group_rows - group_rows}));
    for (size_t c = 0; c < current->num_columns(); ++c) {
      copy_column(current->column(c), duckdb_data_chunk_get_vector(output, c), offset, rows);
    }
    offset += rows;
    group_rows += rows;
    if (group_rows == max_row_group_rows) group_rows = 0;
    return rows;
  }

  Status run_copy(const std::string& sql);
  void copy_thread(std::string sql);
  // Stops the thread (after the end of stream or an abort) and gives the COPY's status.
  Status finish();
};

namespace {

ParquetWriter::State* state_of(void* extra_info) {
  return static_cast<ParquetWriter::State*>(extra_info);
}

// The three callbacks DuckDB runs; each hands a failure to DuckDB as the query's error.
void bind_producer(duckdb_bind_info info) {
  guard_c_callback(
      [&] {
        const ParquetWriter::State* state = state_of(duckdb_bind_get_extra_info(info));
        for (size_t i = 0; i < state->names.size(); ++i) {
          duckdb_logical_type type = duckdb_create_logical_type(state->types[i]);
          duckdb_bind_add_result_column(info, state->names[i].c_str(), type);
          duckdb_destroy_logical_type(&type);
        }
        return true;
      },
      [&](const char* what) { duckdb_bind_set_error(info, what); }, false);
}

void init_producer(duckdb_init_info info) {
  guard_c_callback(
      [&] {
        duckdb_init_set_max_threads(info, 1);
        state_of(duckdb_init_get_extra_info(info))->signal_started(true);
        return true;
      },
      [&](const char* what) { duckdb_init_set_error(info, what); }, false);
}

void run_producer(duckdb_function_info info, duckdb_data_chunk output) {
  const size_t rows = guard_c_callback(
      [&]() -> size_t {
        Result<size_t> produced = state_of(duckdb_function_get_extra_info(info))->produce(output);
        if (!produced) {
          duckdb_function_set_error(info, produced.error().to_string().c_str());
          return 0;
        }
        return *produced;
      },
      [&](const char* what) { duckdb_function_set_error(info, what); }, size_t{0});
  duckdb_data_chunk_set_size(output, rows);
}

}  // namespace

Status ParquetWriter::State::run_copy(const std::string& sql) {
  Result<DuckDatabase> database = DuckDatabase::open_in_memory(private_instance_options());
  if (!database) return fail(std::move(database).error());
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) return fail(std::move(connection).error());
  // DuckDB encodes and writes a row group without asking for rows, which takes seconds for a
  // file of thousands of columns: only its interrupt ends that early.
  StopSignal::Action interrupt;
  if (stop != nullptr) {
    interrupt = stop->on_raise([&] { connection->interrupt(); });
  }

  duckdb_table_function function = duckdb_create_table_function();
  duckdb_table_function_set_name(function, kProducerName);
  duckdb_table_function_set_extra_info(function, this, nullptr);
  duckdb_table_function_set_bind(function, bind_producer);
  duckdb_table_function_set_init(function, init_producer);
  duckdb_table_function_set_function(function, run_producer);
  const duckdb_state registered = duckdb_register_table_function(connection->handle(), function);
  duckdb_destroy_table_function(&function);
  if (registered == DuckDBError) return fail("register the Parquet batch table function");

  Result<DuckResult> result = connection->query(sql);
  if (!result) return fail(std::move(result).error());
  return {};
}

void ParquetWriter::State::copy_thread(std::string sql) {
  Status status = run_copy(sql);
  // Wakes a write() that waits on a full queue, and drops what is left in it.
  batches = Receiver<RecordBatch>();
  current.reset();
  copy_status = std::move(status);
  signal_started(false);
  note_written(true);
}

Status ParquetWriter::State::finish() {
  sender = Sender<RecordBatch>();
  if (thread.joinable()) thread.join();
  const bool stopped = stop != nullptr && stop->raised();
  if ((aborted.load() || !copy_status) && !stopped) {
    // DuckDB removes the file of a COPY that did not complete; what it had written is put
    // back as an empty file, so that a stopped write still leaves a file without a footer.
    // Once the stop signal is raised nothing more is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  // DuckDB's reason does not always say which file it was writing.
  if (!copy_status && !aborted.load()) {
    return fail(std::move(copy_status).error().context(path_text(path)));
  }
  return std::move(copy_status);
}

// ---------------------------------------------------------------------------------------------

Result<ParquetWriter> ParquetWriter::open(const std::filesystem::path& path, SchemaRef schema,
                                          uint64_t max_row_group_rows, int zstd_level,
                                          StopSignal* stop) {
  if (!schema || schema->size() == 0) return fail("a Parquet file needs at least one column");
  if (max_row_group_rows == 0) return fail("Parquet row groups need at least one row");
  auto state = std::make_unique<State>();
  for (const Field& field : schema->fields) {
    std::optional<duckdb_type> type = duckdb_type_of(field.type);
    if (!type) {
      return fail(fmt::format("unsupported Parquet column data type: {}", type_name(field.type)));
    }
    state->types.push_back(*type);
  }
  Result<std::string> path_text = duckdb_path_text(path);
  if (!path_text) return fail(std::move(path_text).error());
  Result<int> fd = create_truncate(path);
  if (!fd) return fail(std::move(fd).error());
  ::close(*fd);

  state->path = path;
  state->schema = std::move(schema);
  state->names = parquet_column_names(*state->schema);
  state->max_row_group_rows = max_row_group_rows;
  state->stop = stop;
  auto [sender, receiver] = bounded_channel<RecordBatch>(kQueuedBatches);
  state->sender = std::move(sender);
  state->batches = std::move(receiver);
  std::string sql =
      fmt::format("COPY (SELECT * FROM {}()) TO {} ({})", kProducerName, quote_literal(*path_text),
                  parquet_copy_options(max_row_group_rows, zstd_level));
  std::future<bool> started = state->started.get_future();
  State* raw = state.get();
  state->thread =
      std::thread([raw, sql = std::move(sql)]() mutable { raw->copy_thread(std::move(sql)); });
  if (!started.get()) {
    Status status = state->finish();
    if (!status) return fail(std::move(status).error());
    return fail("the Parquet COPY ended before it read any batch");
  }
  return ParquetWriter(std::move(state));
}

ParquetWriter::ParquetWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ParquetWriter::ParquetWriter(ParquetWriter&& other) noexcept = default;

ParquetWriter& ParquetWriter::operator=(ParquetWriter&& other) noexcept {
  if (this != &other) {
    abort();
    state_ = std::move(other.state_);
  }
  return *this;
}

ParquetWriter::~ParquetWriter() {
  abort();
}

Status ParquetWriter::write(const RecordBatch& batch) {
  if (!state_ || !state_->sender) return fail("the Parquet writer is closed");
  const Schema& expected = *state_->schema;
  const Schema& given = *batch.schema();
  bool fits = given.size() == expected.size();
  for (size_t i = 0; fits && i < given.size(); ++i) {
    fits = given.field(i).type == expected.field(i).type;
  }
  if (!fits) {
    abort();
    return fail("record batch does not match the Parquet writer's schema");
  }
  if (batch.num_rows() == 0) return {};
  if (state_->sender.send(batch)) {
    ++state_->sent_batches;
    return {};
  }
  // The COPY has ended: it failed, so its status carries the reason.
  Status status = state_->finish();
  if (!status) return status;
  return fail("the Parquet COPY ended before the file was closed");
}

Status ParquetWriter::wait_written() {
  if (!state_ || !state_->sender) return fail("the Parquet writer is closed");
  State& state = *state_;
  {
    std::unique_lock lock(state.written_mutex);
    state.written_changed.wait(
        lock, [&] { return state.copy_ended || state.written_batches == state.sent_batches; });
    if (!state.copy_ended) return {};
  }
  Status status = state.finish();
  if (!status) return status;
  return fail("the Parquet COPY ended before the file was closed");
}

Status ParquetWriter::close() {
  if (!state_ || !state_->sender) return fail("the Parquet writer is closed");
  return state_->finish();
}

void ParquetWriter::abort() {
  if (!state_ || !state_->sender) return;
  state_->aborted.store(true);
  (void)state_->finish();
}

const SchemaRef& ParquetWriter::schema() const {
  return state_->schema;
}
const std::vector<std::string>& ParquetWriter::column_names() const {
  return state_->names;
}

// ---------------------------------------------------------------------------------------------

Result<ParquetFileInfo> read_parquet_footer(const std::filesystem::path& path) {
  // DuckDB reads the file through the descriptor opened here: its reader takes a path with
  // "*", "?" or "[" as a glob pattern, which could pick another file.
  Result<ReadOnlyFile> opened = ReadOnlyFile::open(path);
  if (!opened) return fail(std::move(opened).error());
  const std::string& text = opened->proc_path();

  Result<DuckDatabase> database = DuckDatabase::open_in_memory(private_instance_options());
  if (!database) return fail(std::move(database).error());
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) return fail(std::move(connection).error());

  const DuckParam file{std::string_view(text)};
  const std::string context = fmt::format("read the Parquet footer of {}", path_text(path));
  Result<DuckResult> columns = connection->query("SELECT * FROM read_parquet(?) LIMIT 0", {file});
  if (!columns) return fail(std::move(columns).error().context(context));
  Result<SchemaRef> schema = columns->schema();
  if (!schema) return fail(std::move(schema).error().context(context));

  Result<DuckResult> groups = connection->query(
      "SELECT row_group_id, max(row_group_num_rows)::UBIGINT FROM parquet_metadata(?) "
      "GROUP BY row_group_id ORDER BY row_group_id",
      {file});
  if (!groups) return fail(std::move(groups).error().context(context));
  ParquetFileInfo info;
  info.schema = std::move(*schema);
  while (true) {
    Result<std::optional<DuckChunk>> chunk = groups->next_chunk();
    if (!chunk) return fail(std::move(chunk).error().context(context));
    if (!*chunk) break;
    Result<std::span<const uint64_t>> rows = (*chunk)->column(1).values<uint64_t>();
    if (!rows) return fail(std::move(rows).error().context(context));
    for (uint64_t count : *rows) {
      info.row_group_rows.push_back(count);
      info.total_rows += count;
    }
  }
  return info;
}

}  // namespace morrowtide
