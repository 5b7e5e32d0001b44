/*
 * Runs the CSV reading on a separate thread and hands its results to the build through a bounded
 * channel. The thread goes through the slices in the order given; a batch it reads has its X
 * values extracted and checked for order, then its series cast, and is sent as one item. The row
 * base, the last X and the carried read time run on from slice to slice. If nothing fails or stops
 * the reading, the last item holds no batch; otherwise the reading ends early.
 */
#include "pipeline/build/read_ahead.h"

#include <new>
#include <utility>

#include <fmt/format.h>

#include "observability/observability.h"
#include "pipeline/build/x_normalisation.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace morrowtide {

namespace {

// Batches held between the reading thread and the build besides the one each works on.
constexpr size_t kItemsAhead = 2;

// The item that ends the reading with a failure.
ReadAheadItem failed_item(double read_ms, Error error) {
  ReadAheadItem item;
  item.read_ms = read_ms;
  item.error = std::move(error);
  return item;
}

}  // namespace

ReadAhead::ReadAhead(ReadAheadSettings settings, ByteCounter counter)
    : settings_(std::move(settings)), counter_(std::move(counter)) {
  // Set before the thread starts, because read_slice and prepare call it there.
  wanted_ = [this] { return !stop_.load() && is_wanted(settings_.still_wanted); };
  auto [sender, receiver] = bounded_channel<ReadAheadItem>(kItemsAhead);
  items_ = std::move(receiver);
  thread_ = std::thread([this, out = std::move(sender)]() mutable {
    run_thread_body([&] {
      try {
        run(out);
      } catch (const std::bad_alloc&) {
        // Ends this build like a read error; the memory of the batches held is released.
        out.send(failed_item(0.0, Error("out of memory").context("read Arrow CSV batch")));
      }
    });
  });
}

// The order matters. The stop flag goes up first, so that a parse under way ends at its next
// check; the receiver is replaced before the join, which would otherwise wait forever on a send
// blocked by a full channel.
ReadAhead::~ReadAhead() {
  stop_.store(true);
  items_ = Receiver<ReadAheadItem>();  // wakes a send that waits for room
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::run(Sender<ReadAheadItem>& out) {
  double carried_read_ms = 0.0;  // reads that ended a slice count with the next step
  for (size_t slice = 0; slice < settings_.paths.size(); ++slice) {
    if (!read_slice(slice, out, carried_read_ms)) return;
  }
  ReadAheadItem end;
  end.read_ms = carried_read_ms;
  out.send(std::move(end));
}

bool ReadAhead::read_slice(size_t slice, Sender<ReadAheadItem>& out, double& carried_read_ms) {
  const std::filesystem::path& path = settings_.paths[slice];
  std::optional<uint64_t> measured;
  if (slice < settings_.measured_bytes.size()) measured = settings_.measured_bytes[slice];
  Result<SliceReader> reader =
      open_csv_reader(path, settings_.schema, settings_.batch_rows, counter_, measured);
  if (!reader) {
    out.send(failed_item(carried_read_ms, std::move(reader).error()));
    return false;
  }
  for (;;) {
    const auto start = MonotonicClock::now();
    Result<std::optional<RecordBatch>> batch = read_csv_batch(*reader, wanted_);
    const double read_ms = carried_read_ms + elapsed_ms(start);
    carried_read_ms = 0.0;
    if (!batch) {
      out.send(failed_item(read_ms, std::move(batch).error().context("read Arrow CSV batch")));
      return false;
    }
    if (!*batch) {
      // The read that found the end of the slice took time too: 2 ms here and 5 ms for the next
      // slice's first batch are reported there as 7 ms.
      carried_read_ms = read_ms;
      return true;
    }
    ReadAheadItem item = prepare(std::move(**batch), read_ms, *reader, path);
    // An item with a failed X or cast is still sent, so the build meets the error after the
    // batches before it; then the reading ends. When X fails, series keeps its empty default and
    // counts as a value, so both are tested.
    const bool usable = item.xs.has_value() && item.series.has_value();
    if (!out.send(std::move(item)) || !usable || stop_.load()) return false;
  }
}

// The cache takes X to be non-decreasing in file order across all slices: the level files'
// bucket bounds and every range query rely on it.
Status ReadAhead::check_x_order(const std::vector<int64_t>& xs, const SliceReader& reader,
                                const std::filesystem::path& path) {
  // Equal neighbours pass: 1000, 1000, 1005 is in order. A following 1004 fails even as the first
  // row of the next slice, since last_x_ is kept between calls.
  for (size_t row = 0; row < xs.size(); ++row) {
    if (last_x_ && xs[row] < *last_x_) {
      return fail(fmt::format(
          "X column \"{}\" decreases at line {} of \"{}\": {} after {}; rows must be in time "
          "order, and slices chosen in time order",
          settings_.schema->field(settings_.x_column_index).name, reader.line_of(row),
          path_text(path), xs[row], *last_x_));
    }
    last_x_ = xs[row];
  }
  return {};
}

ReadAheadItem ReadAhead::prepare(RecordBatch batch, double read_ms, const SliceReader& reader,
                                 const std::filesystem::path& path) {
  ReadAheadItem item;
  item.bytes_read = counter_->load();
  item.read_ms = read_ms;
  auto start = MonotonicClock::now();
  item.xs = extract_x_values(batch, settings_.x_column_index, settings_.x_kind, row_base_);
  if (item.xs) {
    if (Status ordered = check_x_order(*item.xs, reader, path); !ordered) {
      item.xs = fail(std::move(ordered).error());
    }
  }
  item.x_normalize_ms = elapsed_ms(start);
  // Advanced after the extraction, which needs the number of rows before this batch: for batches
  // of 100, 100 and 40 rows that is 0, 100 and 200.
  row_base_ += batch.num_rows();
  if (item.xs) {
    start = MonotonicClock::now();
    std::vector<ColumnRef> cast;
    cast.reserve(settings_.series_columns.size());
    for (const size_t column : settings_.series_columns) {
      if (!wanted_()) {
        item.series = fail(stopped_error());
        break;
      }
      Result<ColumnRef> converted = cast_series_to_f64(batch, column);
      if (!converted) {
        item.series = fail(std::move(converted).error());
        break;
      }
      cast.push_back(std::move(*converted));
    }
    // A stop or failed cast has already put its error in series; a complete set of casts replaces
    // the empty default.
    if (item.series) item.series = std::move(cast);
    item.cast_ms = elapsed_ms(start);
  }
  // Moved last, as the extraction and the casts read from batch.
  item.batch = std::move(batch);
  return item;
}

}  // namespace morrowtide
