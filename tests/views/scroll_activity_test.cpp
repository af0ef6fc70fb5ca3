/*
 * Checks how long a scroll or a held pointer counts as user interaction. Scrolls are noted on an
 * activity clock that stays active for 180 ms, and pointers hold leases on a work budget. Both run
 * on a fake clock, so the edges are exact, and two tests swap that clock while an activity is
 * still remembered.
 */
#include "views/scroll_activity.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <optional>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ScopedAppClock;

struct BudgetFixture : ::testing::Test {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  KorvelWorkBudget budget{KorvelWorkBudget::Options{.clock = &clock}};
  // The global override points at a member of this fixture, so TearDown must clear it before the
  // budget is destroyed.
  void SetUp() override { KorvelWorkBudget::overrideInstance(&budget); }
  void TearDown() override { KorvelWorkBudget::overrideInstance(nullptr); }
};

using ScrollActivity = BudgetFixture;

TEST_F(ScrollActivity, ActiveForLessThan180MsAfterAScroll) {
  ScrollActivityClock fresh;
  EXPECT_FALSE(fresh.active()) << "nothing scrolled yet";
  clock.advance(5s);
  fresh.noteScroll();
  clock.advance(179ms);
  EXPECT_TRUE(fresh.active());
  clock.advance(1ms);
  EXPECT_FALSE(fresh.active());
}

TEST_F(ScrollActivity, ClassWideClockTellsTheBudget) {
  clock.advance(10s);
  EXPECT_FALSE(budget.interactive());
  KorvelScrollActivity::noteScroll();
  EXPECT_TRUE(KorvelScrollActivity::active());
  EXPECT_TRUE(budget.interactive());
  clock.advance(180ms);
  EXPECT_FALSE(KorvelScrollActivity::active());
  EXPECT_FALSE(budget.interactive());
}

TEST_F(ScrollActivity, AnotherClockDoesNotMoveTimeBack) {
  ScrollActivityClock activity;
  clock.advance(2s);
  activity.noteScroll();
  FakeClock later;  // starts again at 0
  ScopedAppClock other(later);
  // The scroll was noted at 2 s and the new clock reads 0. Plain subtraction would give -2 s and
  // keep this active until the new clock passed 2.18 s.
  EXPECT_TRUE(activity.active());
  later.advance(180ms);
  EXPECT_FALSE(activity.active());
}

TEST_F(ScrollActivity, ANewClockWhereTheOldOneLivedIsAnotherClock) {
  ScrollActivityClock activity;
  std::optional<FakeClock> first(std::in_place);
  std::optional<ScopedAppClock> installed(std::in_place, *first);
  first->advance(2s);
  activity.noteScroll();
  // The installation refers to the clock, so it goes first. Building the new clock in the same
  // optional reuses the storage, so comparing addresses cannot tell the two clocks apart.
  installed.reset();
  first.reset();
  first.emplace();  // the same address, starting again at 0
  installed.emplace(*first);
  activity.noteScroll();
  first->advance(179ms);
  EXPECT_TRUE(activity.active());
  first->advance(1ms);
  EXPECT_FALSE(activity.active()) << "time stood still under the new clock";
}

using Leases = BudgetFixture;

TEST_F(Leases, OnePerPointerUntilItsRelease) {
  InteractionLeases leases;
  const PointerKey first{1, 0}, second{1, 1};
  leases.press(first);
  leases.press(second);
  leases.press(first);  // a repeated press of a finger that is down
  EXPECT_EQ(budget.activeInteractions(), 2);
  // One release ends the lease although this pointer was pressed twice, so presses are not
  // counted.
  leases.release(first);
  EXPECT_EQ(budget.activeInteractions(), 1);
  EXPECT_TRUE(leases.holds(second));
  leases.release(first);  // nothing left to release
  EXPECT_EQ(budget.activeInteractions(), 1);
  leases.release(second);
  EXPECT_EQ(budget.activeInteractions(), 0);
}

TEST_F(Leases, DisposalReleasesEveryLease) {
  {
    InteractionLeases leases;
    leases.press({1, 0});
    leases.press({2, 7});
    EXPECT_EQ(budget.activeInteractions(), 2);
  }
  EXPECT_EQ(budget.activeInteractions(), 0);
  clock.advance(180ms);
  EXPECT_FALSE(budget.interactive());
}

TEST_F(Leases, WheelNotesAnInteraction) {
  InteractionLeases leases;
  clock.advance(1s);
  // A wheel has no release to wait for, so signal marks the budget interactive without opening a
  // lease.
  leases.signal();
  EXPECT_TRUE(budget.interactive());
  EXPECT_EQ(budget.activeInteractions(), 0);
}

}  // namespace
}  // namespace korvel
