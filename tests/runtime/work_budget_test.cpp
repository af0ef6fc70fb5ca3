/*
 * Runs the background work budget on a fake clock, so its 180 ms quiet period and 50 ms polling
 * are checked to the millisecond without real waiting. The fixture's wait() starts a coroutine
 * that suspends until its turn is answered and then adds name and answer to outcomes. An answer
 * reaches that coroutine through the event loop, so a test moves the clock or calls the budget and
 * then processes events before it reads outcomes.
 */
#include "runtime/work_budget.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::processEvents;

// Records the order in which turns are answered.
struct Outcomes {
  std::vector<std::pair<std::string, bool>> order;
  // Empty means not answered yet, which differs from an answer of false.
  // EXPECT_FALSE(outcomes.of(x)) therefore checks that the turn still waits, while a cancelled
  // turn is checked by comparing with false.
  std::optional<bool> of(const std::string& name) const {
    for (const auto& [n, v] : order)
      if (n == name) return v;
    return std::nullopt;
  }
};

// Takes the name by value because the coroutine can stay suspended after wait() has returned, when
// a reference could dangle. The Outcomes it points to must outlive it.
Task<> recordTurn(Task<bool> turn, std::string name, Outcomes* outcomes) {
  bool granted = co_await std::move(turn);
  outcomes->order.emplace_back(std::move(name), granted);
}

class WorkBudgetTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // Declared after the clock it points to, so it is destroyed first.
  KorvelWorkBudget budget{{.clock = &clock}};
  Outcomes outcomes;

  void wait(const std::string& name, KorvelWorkBudget::TurnOptions options = KorvelWorkBudget::TurnOptions{}) {
    recordTurn(budget.waitForBackgroundTurn(std::move(options)), name, &outcomes);
  }
  // Moves time in small steps, letting delivered results reach their waiters.
  void advance(Duration step) {
    clock.advance(step);
    processEvents();
  }
  void TearDown() override {
    // No waiter is left suspended at the end of a test.
    budget.setForeground(true);
    // Returning to the foreground starts a new quiet period, and one second outlasts its 180 ms. A
    // turn still waiting here can have its isCancelled asked after the test body has ended, so a
    // callback that captures locals by reference needs its turn answered before that.
    clock.advance(1s);
    processEvents();
  }
};

TEST_F(WorkBudgetTest, IdleForegroundGrantsAfterTheCallHasReturned) {
  advance(200ms);
  wait("a");
  EXPECT_FALSE(outcomes.of("a")) << "the waiter must not resume inside the pass";
  processEvents();
  EXPECT_EQ(outcomes.of("a"), true);
  EXPECT_EQ(clock.pendingTimers(), 0) << "no polling without waiting turns";
}

TEST_F(WorkBudgetTest, TurnsBehindALeaseAreGrantedTogetherAQuietPeriodAfterItsRelease) {
  auto lease = budget.interact();
  wait("a");
  wait("b");
  wait("c");
  advance(1s);
  EXPECT_TRUE(outcomes.order.empty()) << "an open lease keeps the budget interactive without limit";
  EXPECT_TRUE(budget.interactive());

  lease.release();
  processEvents();
  EXPECT_TRUE(outcomes.order.empty()) << "releasing counts as an interaction";
  // 179 ms and then 1 ms bracket the quiet period, which counts from the release and not from the
  // start of the lease a second earlier.
  advance(179ms);
  EXPECT_TRUE(outcomes.order.empty());
  advance(1ms);
  ASSERT_EQ(outcomes.order.size(), 3u);
  EXPECT_EQ(outcomes.order[0].first, "a");
  EXPECT_EQ(outcomes.order[1].first, "b");
  EXPECT_EQ(outcomes.order[2].first, "c");
  for (const auto& [name, granted] : outcomes.order) EXPECT_TRUE(granted) << name;
}

TEST_F(WorkBudgetTest, PollsEveryFiftyMillisecondsThenExactlyAtTheEndOfTheQuietPeriod) {
  budget.noteInteraction();
  int passes = 0;
  // isCancelled is asked once in each pass over the waiting turn, so counting its calls counts the
  // passes; the first pass runs during wait() itself.
  wait("a", {.isCancelled = [&] {
               ++passes;
               return false;
             }});
  EXPECT_EQ(passes, 1);
  // Passes run at 50, 100 and 150 ms. Another 50 ms would lead to 200, but only 30 ms of the quiet
  // period are left, so the next pass comes at 180: at 179 the count is still 4.
  for (auto [step, expected] : std::vector<std::pair<Duration, int>>{{50ms, 2}, {50ms, 3}, {50ms, 4}, {29ms, 4}}) {
    advance(step);
    EXPECT_EQ(passes, expected);
  }
  EXPECT_FALSE(outcomes.of("a"));
  advance(1ms);  // 180 ms
  EXPECT_EQ(passes, 5);
  EXPECT_EQ(outcomes.of("a"), true);
}

TEST_F(WorkBudgetTest, CancelledTurnsCompleteFalse) {
  // The open lease keeps both turns from being granted, so an answer here can only come from
  // cancellation.
  auto lease = budget.interact();
  bool cancelA = false;
  wait("a", {.isCancelled = [&] { return cancelA; }});
  wait("throws", {.isCancelled = []() -> bool { throw std::runtime_error("gone"); }});
  processEvents();
  EXPECT_EQ(outcomes.of("throws"), false) << "a throwing callback counts as cancelled";

  cancelA = true;
  advance(49ms);
  EXPECT_FALSE(outcomes.of("a"));
  advance(1ms);
  EXPECT_EQ(outcomes.of("a"), false) << "found at the next poll in the foreground";

  // In the background nothing polls: only a pass that something else starts sees it.
  bool cancelB = false;
  wait("b", {.isCancelled = [&] { return cancelB; }});
  budget.setForeground(false);
  EXPECT_EQ(clock.pendingTimers(), 0);
  cancelB = true;
  advance(10s);
  EXPECT_FALSE(outcomes.of("b"));
  budget.reschedule();
  processEvents();
  EXPECT_EQ(outcomes.of("b"), false);
}

TEST_F(WorkBudgetTest, BackgroundGrantsOnlyTurnsThatAllowIt) {
  advance(1s);
  budget.setForeground(false);
  wait("foregroundOnly");
  wait("background", {.allowBackground = true, .isCancelled = {}});
  advance(1s);
  EXPECT_TRUE(outcomes.order.empty());

  budget.setBackgroundProcessingAllowed(true);
  processEvents();
  EXPECT_EQ(outcomes.of("background"), true);
  advance(10s);
  budget.reschedule();
  processEvents();
  EXPECT_FALSE(outcomes.of("foregroundOnly")) << "never granted while the application stays in the background";

  budget.setForeground(true);
  processEvents();
  EXPECT_FALSE(outcomes.of("foregroundOnly")) << "returning is an interaction";
  advance(180ms);
  EXPECT_EQ(outcomes.of("foregroundOnly"), true);
}

TEST_F(WorkBudgetTest, FlagWritesNotifyOnlyOnChange) {
  int notifications = 0;
  QObject::connect(&budget, &KorvelWorkBudget::changed, [&] { ++notifications; });
  advance(1s);
  // Both calls write the value already held (foreground, no permission), so nothing is announced
  // and no quiet period starts.
  budget.setForeground(true);
  budget.setBackgroundProcessingAllowed(false);
  EXPECT_EQ(notifications, 0);
  EXPECT_FALSE(budget.interactive());

  budget.setForeground(false);
  budget.setForeground(true);
  EXPECT_EQ(notifications, 2);
  EXPECT_TRUE(budget.interactive());
  advance(179ms);
  EXPECT_TRUE(budget.interactive());
  advance(1ms);
  EXPECT_FALSE(budget.interactive());

  budget.setBackgroundProcessingAllowed(true);
  EXPECT_EQ(notifications, 3);
  budget.noteInteraction();
  auto lease = budget.interact();
  EXPECT_EQ(notifications, 3) << "single interactions are not announced";
}

TEST_F(WorkBudgetTest, CheapQuestionsFollowLeasesAndFlags) {
  // Created at time 0 with its last interaction a second earlier.
  EXPECT_FALSE(budget.interactive());
  // 4999 ms after that earlier interaction the budget does not count as idle, at 5000 ms it does.
  advance(3999ms);
  EXPECT_FALSE(budget.hasBeenIdle());
  advance(1ms);
  EXPECT_TRUE(budget.hasBeenIdle());

  auto first = budget.interact();
  auto second = budget.interact();
  EXPECT_EQ(budget.activeInteractions(), 2);
  first.release();
  EXPECT_EQ(budget.activeInteractions(), 1);
  advance(10s);
  EXPECT_TRUE(budget.interactive()) << "the other pointer is still down";
  EXPECT_FALSE(budget.hasBeenIdle());
  EXPECT_FALSE(budget.canRunOptionalWork(true));
  second.release();
  advance(180ms);
  // Were these counted as interactions, a new quiet period would begin here and interactive()
  // below would be true.
  first.release();  // a second release is no interaction
  second.release();
  EXPECT_FALSE(budget.interactive());
  EXPECT_TRUE(budget.canRunOptionalWork(false));

  budget.setForeground(false);
  EXPECT_FALSE(budget.interactive());
  advance(10s);
  EXPECT_FALSE(budget.hasBeenIdle());
  struct Case {
    bool permission;
    bool allowBackground;
    bool expected;
  };
  for (auto c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    budget.setBackgroundProcessingAllowed(c.permission);
    EXPECT_EQ(budget.canRunOptionalWork(c.allowBackground), c.expected)
        << "permission " << c.permission << ", allowBackground " << c.allowBackground;
  }
}

TEST_F(WorkBudgetTest, DroppingALeaseReleasesIt) {
  {
    auto lease = budget.interact();
    EXPECT_EQ(budget.activeInteractions(), 1);
    KorvelInteractionLease moved = std::move(lease);
    // A move leaves the count alone: the moved-from lease no longer holds an interaction, so the
    // end of the scope takes off one, not two.
    EXPECT_EQ(budget.activeInteractions(), 1);
  }
  EXPECT_EQ(budget.activeInteractions(), 0);
}

}  // namespace
}  // namespace korvel
