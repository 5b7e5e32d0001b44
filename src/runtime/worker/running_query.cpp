/*
 * Lets one thread interrupt the query that another is running. A RunningQueryScope publishes the
 * connection and what the query is for, and the interrupt functions each hand a test to
 * interrupt_if, which acts only on a published query. Publishing, interrupting and withdrawing all
 * hold the same mutex, so no interrupt reaches a connection through this state once its scope has
 * ended.
 */
#include "runtime/worker/running_query.h"

namespace morrowtide {
namespace {

template <class Test>
bool interrupt_if(RunningQuery& running, Test pointless) {
  return running.with([&](RunningQueryState& state) {
    // Interrupting again is harmless, and catches a statement that began after the last one.
    if (state.connection == nullptr || !pointless(state)) return false;
    state.interrupted = true;
    state.connection->interrupt();
    return true;
  });
}

}  // namespace

std::shared_ptr<RunningQuery> make_running_query() {
  return std::make_shared<RunningQuery>("running query mutex");
}

RunningQueryScope::RunningQueryScope(RunningQuery* running, const DuckConnection& connection,
                                     std::string_view source_id, uint64_t generation)
    : RunningQueryScope(running, {&connection, std::string(source_id), generation, 0, 0, false}) {}

RunningQueryScope::RunningQueryScope(RunningQuery* running, const DuckConnection& connection,
                                     std::string_view source_id, int64_t start_ms, int64_t end_ms)
    : RunningQueryScope(
          running, {&connection, std::string(source_id), std::nullopt, start_ms, end_ms, false}) {}

// Clearing and publishing share one lock: an interrupt left from earlier cannot hit this query,
// and a new one cannot slip in between and be lost.
RunningQueryScope::RunningQueryScope(RunningQuery* running, RunningQueryState query)
    : running_(running) {
  if (running_ == nullptr) return;
  running_->with([&](RunningQueryState& state) {
    query.connection->clear_interrupt();
    state = std::move(query);
  });
}

// Scopes on one RunningQuery must not overlap: the first to end empties the state, and the other
// would find a null connection here. Clearing the interrupt keeps it from reaching the
// connection's next query.
RunningQueryScope::~RunningQueryScope() {
  if (running_ == nullptr) return;
  running_->with([](RunningQueryState& state) {
    state.connection->clear_interrupt();
    state = {};
  });
}

bool RunningQueryScope::interrupted() {
  if (running_ == nullptr) return false;
  return running_->with([](const RunningQueryState& state) { return state.interrupted; });
}

bool interrupt_older_chart_query(RunningQuery& running, std::string_view source_id,
                                 uint64_t generation) {
  return interrupt_if(running, [&](const RunningQueryState& state) {
    // With generation 7 running, a request for 8 interrupts it, while a second request for 7 does
    // not. Pages have no generation and never match.
    return state.source_id == source_id && state.generation && *state.generation < generation;
  });
}

bool interrupt_page_of_other_range(RunningQuery& running, std::string_view source_id,
                                   int64_t start_ms, int64_t end_ms) {
  return interrupt_if(running, [&](const RunningQueryState& state) {
    // A missing generation marks a page. Another page of the same range leaves the running one
    // alone; a change of either end interrupts it.
    return state.source_id == source_id && !state.generation &&
           (state.page_start_ms != start_ms || state.page_end_ms != end_ms);
  });
}

bool interrupt_query_of_source(RunningQuery& running, std::string_view source_id) {
  return interrupt_if(running,
                      [&](const RunningQueryState& state) { return state.source_id == source_id; });
}

bool interrupt_any_query(RunningQuery& running) {
  return interrupt_if(running, [](const RunningQueryState&) { return true; });
}

}  // namespace morrowtide
