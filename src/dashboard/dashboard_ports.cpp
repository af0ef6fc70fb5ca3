/*
 * Supplies the bodies a port inherits when it overrides nothing: empty answers, tasks that finish
 * without doing work, and two ledger requests that fail with a readable message.
 */
#include "dashboard/dashboard_ports.h"

#include "batches/batch_queue.h"

#include <stdexcept>

namespace korvel {

std::string DashboardBatchQueue::scope() const {
  const auto held = queue();
  return held ? held->scope() : std::string();
}

std::vector<KorvelActivity> DashboardMilestones::activities(const std::vector<ProjectRef>&) const { return {}; }

Task<bool> DashboardMilestones::setNotificationsEnabled(bool) { co_return false; }

Task<> DashboardSession::logout() { co_return; }

Task<> DashboardExportLedger::start() { co_return; }
Task<> DashboardExportLedger::retryOutbox() { co_return; }
Task<> DashboardExportLedger::refresh(bool) { co_return; }
Task<CloudExportEntry> DashboardExportLedger::detail(CloudExportEntry) {
  // The co_return after the throw makes this function a coroutine, so the error is raised inside
  // the task and not by a plain call.
  throw std::runtime_error("This export record could not be opened.");
  co_return CloudExportEntry{};
}
Task<QByteArray> DashboardExportLedger::renderPhoto(CloudExportEntry, Json) {
  throw std::runtime_error("This saved original is unavailable.");
  co_return QByteArray();
}

}  // namespace korvel
