/*
 * Waits out a check point's pause when due; a spent budget throws first.
 */
#include "overlay/solver/feature_budget.h"

namespace korvel::feature_solver {

Task<> Budget::tick(std::source_location site) {
  FeaturePause pause = pauseIfNeeded(site);
  if (pause) co_await pause->wait();
}

}  // namespace korvel::feature_solver
