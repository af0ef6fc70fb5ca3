#pragma once
// The wall-clock budget of one photo's fit: every solver pass made for the photo draws on it,
// and a search that runs past it is abandoned by throwing FeatureFitBudgetReached.

#include "base/clock.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

// Thrown at a solver check point once the photo's budget is spent. Control flow only: the
// creator of the budget catches it; nobody shows it.
class FeatureFitBudgetReached final : public std::exception {
 public:
  const char* what() const noexcept override { return "The feature fit budget was reached."; }
};

// A handle: copies share one budget (one stopwatch, one refinement limit).
class FeatureFitBudget {
 public:
  // All of a photo's searches together.
  static constexpr Duration kLimit = std::chrono::seconds(17);
  // Any single search.
  static constexpr Duration kSearchLimit = std::chrono::seconds(20);
  static constexpr Duration kDefaultRefinementWindow = std::chrono::seconds(3);

  // Starts the stopwatch on `clock` (the process's clock unless a test passes its own).
  explicit FeatureFitBudget(Clock& clock = appClock());

  // Elapsed time on the budget's stopwatch.
  Duration elapsed() const;
  // The refinement limit once set, else the fixed 17 s.
  Duration currentLimit() const;
  bool expired() const;

  // A check for one search, started now: throws FeatureFitBudgetReached once the budget is
  // expired or the search has run for 20 s.
  std::function<void()> forSearch() const;

  // Pulls the limit in to now + window; it never moves later.
  void limitRefinement(Duration window = kDefaultRefinementWindow);

 private:
  struct State {
    Clock* clock;
    Duration origin;
    std::optional<Duration> refinementLimit;

    Duration elapsed() const { return clock->monotonic() - origin; }
    bool expiredAt(Duration at) const { return at >= (refinementLimit ? *refinementLimit : kLimit); }
  };

  std::shared_ptr<State> state_;
};

}  // namespace korvel
