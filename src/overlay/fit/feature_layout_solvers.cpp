/*
 * Hands each solver call to the matching free function and moves the inputs along. Nothing is
 * caught here, so a budget stop thrown by a solver reaches whoever awaits the task.
 */
#include "overlay/fit/feature_layout_solvers.h"

namespace korvel {

namespace {

class RealSolvers final : public FeatureLayoutSolvers {
 public:
  Task<AiCalloutFit> solve(FeatureLayoutInputs inputs) const override { return solveFeatureLayout(std::move(inputs)); }
  Task<AiCalloutFit> solveReduced(reduced_solver::FeatureLayoutInputs inputs) const override {
    return reduced_solver::solveFeatureLayout(std::move(inputs));
  }
};

}  // namespace

const FeatureLayoutSolvers& realFeatureLayoutSolvers() {
  static const RealSolvers solvers;
  return solvers;
}

}  // namespace korvel
