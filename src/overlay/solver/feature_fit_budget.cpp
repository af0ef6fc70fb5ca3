#include "overlay/solver/feature_fit_budget.h"

namespace korvel {

FeatureFitBudget::FeatureFitBudget(Clock& clock)
    : state_(std::make_shared<State>(State{&clock, clock.monotonic(), std::nullopt})) {}

Duration FeatureFitBudget::elapsed() const { return state_->elapsed(); }

Duration FeatureFitBudget::currentLimit() const {
  return state_->refinementLimit ? *state_->refinementLimit : kLimit;
}

bool FeatureFitBudget::expired() const { return state_->expiredAt(state_->elapsed()); }

std::function<void()> FeatureFitBudget::forSearch() const {
  // The tick shares the budget's state, so it stays valid however long the run keeps it.
  std::shared_ptr<const State> state = state_;
  const Duration searchStart = state->elapsed();
  return [state, searchStart] {
    // One stopwatch read serves both limits.
    const Duration now = state->elapsed();
    if (state->expiredAt(now) || now - searchStart >= kSearchLimit) throw FeatureFitBudgetReached();
  };
}

void FeatureFitBudget::limitRefinement(Duration window) {
  const Duration candidate = state_->elapsed() + window;
  if (candidate < currentLimit()) state_->refinementLimit = candidate;
}

}  // namespace korvel
