#include "dashboard/dashboard_ports.h"

#include "batches/batch_queue.h"

namespace korvel {

std::string DashboardBatchQueue::scope() const {
  const auto held = queue();
  return held ? held->scope() : std::string();
}

}  // namespace korvel
