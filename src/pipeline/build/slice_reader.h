#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "data/inspection/csv_tokenizer.h"
#include "platform/columnar.h"
#include "platform/error.h"
#include "platform/still_wanted.h"

namespace morrowtide {

// Bytes read from all slices of one build so far.
using ByteCounter = std::shared_ptr<std::atomic<uint64_t>>;

// A file source that adds the size of every read to the build's byte counter. Given the
// slice's size as the build measured it, it fails at the end of a slice that has fewer bytes:
// the file was truncated, or rewritten, while it was read, and its last line may be cut. A
// read that fails names the slice's path.
class CountingReader final : public CsvByteSource {
 public:
  CountingReader(std::unique_ptr<CsvByteSource> inner, ByteCounter counter,
                 std::filesystem::path path = {},
                 std::optional<uint64_t> measured_bytes = std::nullopt)
      : inner_(std::move(inner)),
        counter_(std::move(counter)),
        path_(std::move(path)),
        measured_bytes_(measured_bytes) {}
  Result<size_t> read(std::span<char> buffer) override;

 private:
  std::unique_ptr<CsvByteSource> inner_;
  ByteCounter counter_;
  std::filesystem::path path_;
  std::optional<uint64_t> measured_bytes_;
  uint64_t read_bytes_ = 0;  // of this slice
};

// Reads one slice as record batches of the inspected schema. The header row is skipped
// unread; an empty field is null; every other field must parse as its column's type.
class SliceReader {
 public:
  SliceReader(std::unique_ptr<CsvTokenizer> tokenizer, SchemaRef schema, size_t batch_rows);

  // The next batch (1 to batch_rows rows), nothing at the end of the slice, or the reader's
  // error. Not used again after the end or an error. `still_wanted` is asked every few rows.
  Result<std::optional<RecordBatch>> next_batch(const StillWanted& still_wanted = {});

  // The line on which row `row` of the last batch starts, counted from 1 (the header is
  // line 1).
  uint64_t line_of(size_t row) const { return lines_[row]; }

 private:
  std::unique_ptr<CsvTokenizer> tokenizer_;
  SchemaRef schema_;
  size_t batch_rows_;
  bool header_skipped_ = false;
  std::vector<uint64_t> lines_;  // per row of the last batch
};

// Opens a slice: "open CSV {}" when the file cannot be opened, "create Arrow CSV reader"
// when the schema cannot be read. `measured_bytes`, the slice's size when the build began,
// makes a slice that ends earlier fail (see CountingReader).
Result<SliceReader> open_csv_reader(const std::filesystem::path& path, SchemaRef schema,
                                    uint64_t batch_rows, ByteCounter counter,
                                    std::optional<uint64_t> measured_bytes = std::nullopt);

// The next batch of the slice, or nothing at its end.
Result<std::optional<RecordBatch>> read_csv_batch(SliceReader& reader,
                                                  const StillWanted& still_wanted = {});

}  // namespace morrowtide
