#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/cache/manifest.h"
#include "pipeline/m4/m4.h"
#include "pipeline/query/requests.h"
#include "platform/channel.h"
#include "platform/columnar.h"
#include "platform/error.h"

namespace morrowtide {

inline constexpr std::string_view kWorkerTarget = "morrowtide_demo::runtime::worker";

struct ViewportResult;   // pipeline/query/viewport.h
struct TablePageResult;  // pipeline/query/table_page.h

// Asks the window to repaint; callable from any thread. Both workers hold a share of it, so
// a call made after the UI has gone never reaches a destroyed callable.
using RepaintCallback = std::shared_ptr<const std::function<void()>>;

// What kind of failure a Failed event reports, for the text the user is shown.
enum class FailureKind : uint8_t {
  Other,
  // Another window holds the data cache: the build was refused before it touched anything.
  CacheInUse,
};

// The results of background work, sent from the workers to the UI thread. Every event
// names its source by the source id text.
struct WorkerEvent {
  // The slices of a source were inspected and agree with each other.
  struct Inspected {
    std::string source_id;
    std::vector<std::filesystem::path> paths;  // as requested, in the order chosen
    SchemaRef schema;                          // of the first slice
    uint64_t sample_rows = 0;                  // summed over all slices
  };
  // A build finished and the query engine is open on its cache.
  struct DatasetReady {
    std::string source_id;
    std::filesystem::path datasets_dir;
    std::shared_ptr<const CacheManifest> manifest;
    uint64_t generation = 0;
  };
  struct BuildProgress {
    std::string source_id;
    uint64_t generation = 0;
    float fraction = 0.0f;  // 0.02 to 0.99
  };
  // A chart query was answered while its generation was still the latest.
  struct QueryDone {
    std::string source_id;
    std::shared_ptr<const ViewportResult> result;  // the same object the M4 job gets
    uint64_t generation = 0;
    double query_ms = 0.0;  // 0 when served from the viewport buffer
    bool buffer_hit = false;
  };
  struct M4Done {
    std::string source_id;
    std::shared_ptr<const M4Result> result;
    uint64_t generation = 0;
  };
  struct TablePage {
    std::string source_id;
    std::shared_ptr<const TablePageResult> page;
    uint64_t request_id = 0;
  };
  struct TablePageFailed {
    std::string source_id;
    std::string message;
    uint64_t request_id = 0;
    TablePageRange range;  // as requested, unchanged
  };
  struct Failed {
    std::optional<uint64_t> generation;  // absent for a failed inspection
    std::string message;                 // the error chain as one line
    std::optional<std::string> source_id;
    FailureKind kind = FailureKind::Other;
  };

  using Variant = std::variant<Inspected, DatasetReady, BuildProgress, QueryDone, M4Done, TablePage,
                               TablePageFailed, Failed>;
  Variant value;
};

using EventSender = Sender<WorkerEvent>;

// Sends one event; when it was delivered, calls the repaint callback once. An event whose
// receiver is gone is dropped silently, without a repaint.
void emit_event(EventSender& events, const RepaintCallback& repaint, WorkerEvent event);

// Sends `Failed` with the error chain written as one line.
void send_error_event(EventSender& events, const RepaintCallback& repaint, std::string source_id,
                      std::optional<uint64_t> generation, Error error,
                      FailureKind kind = FailureKind::Other);

}  // namespace morrowtide
