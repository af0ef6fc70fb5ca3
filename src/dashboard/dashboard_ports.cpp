#include "dashboard/dashboard_ports.h"

#include "batches/batch_queue.h"

namespace korvel {

std::string DashboardBatchQueue::scope() const {
  const auto held = queue();
  return held ? held->scope() : std::string();
}

std::vector<KorvelActivity> DashboardMilestones::activities(const std::vector<ProjectRef>&) const { return {}; }

Task<bool> DashboardMilestones::setNotificationsEnabled(bool) { co_return false; }

Task<> DashboardSession::logout() { co_return; }

}  // namespace korvel
