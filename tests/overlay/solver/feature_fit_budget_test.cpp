/*
 * Checks, on a clock moved by hand, when a feature fit runs out of time. A budget starts with a
 * limit of 17 s; limitRefinement can pull that limit in, and the ticks handed out by forSearch
 * throw once it is reached. Copies share the limit, so pulling it in through one also ends a
 * search already running on another.
 */
#include "overlay/solver/feature_fit_budget.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// A search started late in the fit stops at the fit's 17 s mark, not 20 s after its own start.
TEST(FeatureFitBudget, SearchTickStopsAtTheFitLimitWhateverTheSearchStart) {
  for (Duration searchStart : {Duration(0s), Duration(1s), Duration(16s)}) {
    SCOPED_TRACE(searchStart.count());
    FakeClock clock;
    FeatureFitBudget budget(clock);
    clock.advance(searchStart);
    auto tick = budget.forSearch();
    // Leaves the clock 1 us short of 17 s for each start: a search begun at 16 s gets 1 s less 1
    // us. The next microsecond lands exactly on the limit, which already counts as expired.
    clock.advance(17s - searchStart - 1us);
    EXPECT_NO_THROW(tick());
    EXPECT_FALSE(budget.expired());
    clock.advance(1us);
    EXPECT_TRUE(budget.expired());
    EXPECT_THROW(tick(), FeatureFitBudgetReached);
    // A new search on a spent budget fails at its first check.
    EXPECT_THROW(budget.forSearch()(), FeatureFitBudgetReached);
  }
}

TEST(FeatureFitBudget, RefinementLimitOnlyMovesEarlier) {
  struct Call {
    Duration at;  // elapsed time of the call
    Duration window;
    Duration limitAfter;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
  } cases[] = {
      {"a window past 17 s changes nothing", {{5s, 15s, 17s}}},
      {"the default window pulls the limit in", {{5s, 3s, 8s}}},
      {"a later, longer window keeps the earlier limit", {{5s, 3s, 8s}, {6s, 15s, 8s}}},
      {"a later, shorter window pulls it in again", {{5s, 3s, 8s}, {6s, 1s, 7s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FeatureFitBudget budget(clock);
    for (const auto& call : c.calls) {
      // Call times are absolute, so the clock moves by the difference: 5 s, then 1 s to reach 6 s.
      clock.advance(call.at - clock.monotonic());
      budget.limitRefinement(call.window);
      EXPECT_EQ(budget.currentLimit(), call.limitAfter);
    }
    clock.advance(budget.currentLimit() - clock.monotonic() - 1us);
    EXPECT_FALSE(budget.expired());
    clock.advance(1us);
    EXPECT_TRUE(budget.expired());
  }
}

TEST(FeatureFitBudget, DefaultWindowIsThreeSecondsAndZeroExpiresAtOnce) {
  FakeClock clock;
  FeatureFitBudget budget(clock);
  clock.advance(5s);
  budget.limitRefinement();
  EXPECT_EQ(budget.currentLimit(), 8s);

  FeatureFitBudget other(clock);
  auto tick = other.forSearch();
  clock.advance(2s);
  // A zero window puts the limit at the present moment, so the tick handed out 2 s earlier throws
  // without the clock moving again.
  other.limitRefinement(0s);
  EXPECT_TRUE(other.expired());
  EXPECT_THROW(tick(), FeatureFitBudgetReached);
}

TEST(FeatureFitBudget, CopiesShareOneBudget) {
  FakeClock clock;
  FeatureFitBudget budget(clock);
  FeatureFitBudget copy = budget;
  auto tick = budget.forSearch();
  clock.advance(1s);
  copy.limitRefinement(0s);
  EXPECT_TRUE(budget.expired());
  EXPECT_THROW(tick(), FeatureFitBudgetReached);
}

}  // namespace
}  // namespace korvel
