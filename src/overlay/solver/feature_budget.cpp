#include "overlay/solver/feature_budget.h"

namespace korvel::feature_solver {

Task<> Budget::tick() {
  FeaturePause pause = pauseIfNeeded();
  if (pause) co_await pause->wait();
}

}  // namespace korvel::feature_solver
