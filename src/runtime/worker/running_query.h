#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/duckdb.h"
#include "runtime/worker/named_mutex.h"

namespace morrowtide {

// The chart query or Data View page that the I/O worker is running, so that the UI thread can
// interrupt it once a newer request, an inspection or the stop makes it pointless.
struct RunningQueryState {
  const DuckConnection* connection = nullptr;  // set only while the query runs
  std::string source_id;
  std::optional<uint64_t> generation;  // of a chart query
  int64_t page_start_ms = 0;           // the range of a page
  int64_t page_end_ms = 0;
  bool interrupted = false;
};
// Behind "running query mutex"; the connection is interrupted under it, and the I/O worker
// clears it under it before the connection can go away.
using RunningQuery = Guarded<RunningQueryState>;

std::shared_ptr<RunningQuery> make_running_query();

// Registers a query on the I/O worker for the scope's life. `running` may be null: nothing is
// registered then.
class RunningQueryScope {
 public:
  // A chart query of `generation`.
  RunningQueryScope(RunningQuery* running, const DuckConnection& connection,
                    std::string_view source_id, uint64_t generation);
  // A Data View page of the range start_ms to end_ms.
  RunningQueryScope(RunningQuery* running, const DuckConnection& connection,
                    std::string_view source_id, int64_t start_ms, int64_t end_ms);
  ~RunningQueryScope();
  RunningQueryScope(const RunningQueryScope&) = delete;
  RunningQueryScope& operator=(const RunningQueryScope&) = delete;

  // Whether the UI interrupted it; its result, or failure, then answers nothing.
  bool interrupted();

 private:
  RunningQueryScope(RunningQuery* running, RunningQueryState query);
  RunningQuery* running_;
};

// The UI thread's side. Each interrupts the running query when the new request makes it
// pointless, and says whether it did.
// A chart query of the source older than `generation` (a newer chart query or build).
bool interrupt_older_chart_query(RunningQuery& running, std::string_view source_id,
                                 uint64_t generation);
// A page of the source of another range than start_ms to end_ms.
bool interrupt_page_of_other_range(RunningQuery& running, std::string_view source_id,
                                   int64_t start_ms, int64_t end_ms);
// Any query of the source (a build replaces its dataset).
bool interrupt_query_of_source(RunningQuery& running, std::string_view source_id);
// Any query (an inspection, the stop).
bool interrupt_any_query(RunningQuery& running);

}  // namespace morrowtide
