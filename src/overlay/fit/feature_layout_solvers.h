#pragma once
// The two feature-map solvers as fit planning calls them. Production uses the real ones; a test
// replaces them only where it needs an outcome on cue (a conflict, a budget running out).

#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/reduced_feature_layout.h"

namespace korvel {

class FeatureLayoutSolvers {
 public:
  virtual ~FeatureLayoutSolvers() = default;
  // The current solver; may throw FeatureFitBudgetReached.
  virtual Task<AiCalloutFit> solve(FeatureLayoutInputs inputs) const = 0;
  // The reduced "native-v2-202" solver; it has no budget.
  virtual Task<AiCalloutFit> solveReduced(reduced_solver::FeatureLayoutInputs inputs) const = 0;
};

// The solvers of the solver floor; lives for the whole process.
const FeatureLayoutSolvers& realFeatureLayoutSolvers();

}  // namespace korvel
