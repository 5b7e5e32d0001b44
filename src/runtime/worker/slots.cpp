/*
 * Queues a table page request so that a source's pending pages all share one range.
 */
#include "runtime/worker/slots.h"

namespace morrowtide {

void put_table_page(PendingPages& pending, TablePageRequest request) {
  std::erase_if(pending.jobs, [&](const auto& entry) {
    const TablePageRequest& queued = entry.second;
    return queued.source_id == request.source_id &&
           (queued.range.start_ms != request.range.start_ms ||
            queued.range.end_ms != request.range.end_ms);
  });
  // The key copies the source id before the request is moved away below.
  TablePageKey key{request.source_id, request.range.page};
  pending.jobs.insert_or_assign(std::move(key), std::move(request));
}

}  // namespace morrowtide
