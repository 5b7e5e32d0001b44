#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "data/cache/manifest.h"
#include "pipeline/build/slice_reader.h"
#include "platform/channel.h"
#include "platform/columnar.h"
#include "platform/error.h"
#include "platform/still_wanted.h"

namespace morrowtide {

// One step of the slices as the build consumes it: a batch with its X values and its series
// cast to Float64, the end of the last slice (no batch, no error), or a failure to open or
// read a slice (with its context). The X values and casts keep their own errors, which the
// build raises at the point where it uses them; an X below the one before it, in this batch
// or an earlier one of any slice, is such an error.
struct ReadAheadItem {
  std::optional<RecordBatch> batch;
  uint64_t bytes_read = 0;  // the byte counter right after this batch was read
  double read_ms = 0.0;     // time spent in the CSV reader for this step
  double x_normalize_ms = 0.0;
  double cast_ms = 0.0;
  Result<std::vector<int64_t>> xs = std::vector<int64_t>{};
  Result<std::vector<ColumnRef>> series = std::vector<ColumnRef>{};
  std::optional<Error> error;
};

struct ReadAheadSettings {
  std::vector<std::filesystem::path> paths;
  std::vector<uint64_t> measured_bytes;  // per path, when the build began
  SchemaRef schema;
  uint64_t batch_rows = 0;
  size_t x_column_index = 0;
  XInputKind x_kind = XInputKind::EpochMs;
  std::vector<size_t> series_columns;
  StillWanted still_wanted;  // asked while a batch is parsed and between its columns
};

// Reads the slices in order on a thread of its own, a few batches ahead of the build, and
// parses X and casts the series there. The values handed out are those a reading in step
// with the build would give. Destruction stops the thread and waits for it.
class ReadAhead {
 public:
  ReadAhead(ReadAheadSettings settings, ByteCounter counter);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next step; nothing when the reading thread ended without saying why.
  std::optional<ReadAheadItem> next() { return items_.recv(); }

 private:
  void run(Sender<ReadAheadItem>& out);
  bool read_slice(size_t slice, Sender<ReadAheadItem>& out, double& carried_read_ms);
  ReadAheadItem prepare(RecordBatch batch, double read_ms, const SliceReader& reader,
                        const std::filesystem::path& path);
  Status check_x_order(const std::vector<int64_t>& xs, const SliceReader& reader,
                       const std::filesystem::path& path);

  ReadAheadSettings settings_;
  ByteCounter counter_;
  uint64_t row_base_ = 0;          // the reading thread's own
  std::optional<int64_t> last_x_;  // the X of the last row read, over all slices
  std::atomic<bool> stop_{false};
  StillWanted wanted_;  // neither stopped nor unwanted by the build
  Receiver<ReadAheadItem> items_;
  std::thread thread_;
};

}  // namespace morrowtide
