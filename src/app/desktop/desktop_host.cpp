/*
 * Default bodies for the two starters a host may override; each passes its repaint callback on to
 * a free function.
 */
#include "app/desktop/desktop_host.h"

#include <string>
#include <utility>

#include "update/update_schedule.h"

namespace morrowtide {

std::unique_ptr<WorkerRuntime> DesktopHost::start_runtime(RepaintCallback repaint) {
  return start_worker_runtime(std::move(repaint));
}

Result<Receiver<UpdateCheckResult>> DesktopHost::spawn_update_check(UpdateRepaintCallback repaint) {
  // Qualified, because the bare name would find this member instead.
  return morrowtide::spawn_update_check(std::string(APP_VERSION), std::move(repaint));
}

}  // namespace morrowtide
