/*
 * Drives the reduced slicer on a fake clock and checks when a slice runs out, how long a pause
 * lasts and what user interaction adds to it. The fixture hands the slicer its clock, foreground
 * flag, work budget and timers as callbacks, so a test changes conditions by writing a field or
 * moving time through advance. The last test uses the process-wide slicers instead, with the app
 * clock and work budget replaced for its scope.
 */
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "overlay/solver/reduced_feature_layout_cpu_budget.h"

#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::processEvents;

class ReducedSlicerTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // Holds the address of clock, so it must stay declared after it: members are built in this order
  // and destroyed in reverse.
  KorvelWorkBudget workBudget{{.clock = &clock}};
  bool foreground = true;

  // The callbacks capture the fixture and read its fields when called, so the slicer must not
  // outlive the test.
  std::unique_ptr<FeatureLayoutCpuBudget> slicer() {
    return reduced_solver::makeSlicer({
        .clock = [this] { return std::int64_t(clock.monotonic().count()); },
        .foreground = [this] { return foreground; },
        .workBudget = [this]() -> KorvelWorkBudget& { return workBudget; },
        .timers = [this]() -> Clock& { return clock; },
    });
  }
  // Moving the clock is not enough: the event loop must also turn, so that work queued by a due
  // timer has run before the next expectation.
  void advance(Duration step) {
    clock.advance(step);
    processEvents();
  }
};

TEST_F(ReducedSlicerTest, SlicesAndPausesFollowTheForegroundNotTheInteraction) {
  advance(1s);  // the user has been idle longer than the quiet period
  struct Case {
    const char* name;
    bool foreground;
    Duration slice;
    Duration pause;
  } cases[] = {
      {"foreground, idle", true, 2'000us, 4ms},
      {"not in the foreground", false, 6'000us, 1ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foreground = c.foreground;
    auto s = slicer();
    // Further rounds show that a new slice begins when the pause ends. In the foreground case a
    // round is 1,999 us without a pause, 1 us more to reach 2,000, then 3,999 us of pause and a
    // last 1 us that ends it.
    for (int round = 0; round < 3; ++round) {
      advance(c.slice - 1us);
      EXPECT_EQ(s->pauseIfNeeded(), nullptr) << "1 us short of the slice, round " << round;
      advance(1us);
      FeaturePause pause = s->pauseIfNeeded();
      ASSERT_NE(pause, nullptr) << "the slice is used up, round " << round;
      advance(c.pause - 1us);
      EXPECT_FALSE(pause->done()) << "the pause is not over yet";
      advance(1us);
      EXPECT_TRUE(pause->done());
      EXPECT_FALSE(s->pausing());
    }
  }
}

TEST_F(ReducedSlicerTest, WhileTheUserInteractsAForegroundPauseWaitsForATurnThenFourMilliseconds) {
  KorvelInteractionLease lease = workBudget.interact();
  auto s = slicer();
  EXPECT_EQ(reduced_solver::sliceMicroseconds(true), 2'000) << "interaction does not change the slice";
  advance(2ms);
  FeaturePause pause = s->pauseIfNeeded();
  ASSERT_NE(pause, nullptr);
  advance(300ms);
  EXPECT_FALSE(pause->done()) << "the pointer is still down";
  lease.release();
  // The 4 ms count only from the granted turn: the 300 ms spent under the lease shorten nothing, 3
  // ms after the turn is too early, and 1 ms more ends the pause.
  advance(180ms);  // the quiet period grants the turn
  advance(3ms);
  EXPECT_FALSE(pause->done());
  advance(1ms);
  EXPECT_TRUE(pause->done());
}

TEST_F(ReducedSlicerTest, TickWaitsForADuePauseAndReturnsAtOnceOtherwise) {
  auto s = slicer();
  bool done = false;
  // Captures nothing and takes pointers, because a coroutine's parameters are kept in its frame
  // while captures stay in the lambda object.
  auto run = [](FeatureLayoutCpuBudget* slicer, bool* finished) -> Task<> {
    co_await slicer->tick();
    *finished = true;
  };
  run(s.get(), &done);
  EXPECT_TRUE(done) << "no pause due";
  advance(2ms);
  done = false;
  run(s.get(), &done);
  EXPECT_FALSE(done);
  advance(4ms);
  EXPECT_TRUE(done);
}

// The process's work budget answers from a test budget for one scope.
class ScopedWorkBudget {
 public:
  // The destructor installs null, not the previous override, so these scopes cannot be nested.
  explicit ScopedWorkBudget(KorvelWorkBudget& budget) { KorvelWorkBudget::overrideInstance(&budget); }
  ~ScopedWorkBudget() { KorvelWorkBudget::overrideInstance(nullptr); }
};

TEST_F(ReducedSlicerTest, ReducedAndCurrentRunsPauseIndependently) {
  testing::ScopedAppClock scopedClock(clock);
  ScopedWorkBudget scopedBudget(workBudget);
  // Both stopwatches carry on from their last reading when a new clock is installed; read
  // them once so that they follow this clock from here, whatever ran before in the process.
  feature_solver::clockMicroseconds();
  reduced_solver::clockMicroseconds();
  advance(1s);
  FeatureLayoutCpuBudget& current = FeatureLayoutCpuBudget::shared();
  FeatureLayoutCpuBudget& reduced = reduced_solver::sharedSlicer();
  ASSERT_NE(&current, &reduced);

  // Ends whatever slice the slicer was in and starts a fresh one now.
  auto freshSlice = [&](FeatureLayoutCpuBudget& s) {
    advance(10ms);
    ASSERT_NE(s.pauseIfNeeded(), nullptr);
    while (s.pausing()) advance(100us);
  };
  struct Order {
    const char* name;
    FeatureLayoutCpuBudget* pausing;
    FeatureLayoutCpuBudget* working;
  } orders[] = {{"current pauses", &current, &reduced}, {"reduced pauses", &reduced, &current}};
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    freshSlice(*o.pausing);
    // Must come second: refreshing this slicer takes at least 10 ms, which uses up the slice the
    // other one has just begun.
    freshSlice(*o.working);
    FeaturePause pause = o.pausing->pauseIfNeeded();
    ASSERT_NE(pause, nullptr) << "its slice ran out while the other one started afresh";
    EXPECT_TRUE(o.pausing->pausing());
    EXPECT_EQ(o.working->pauseIfNeeded(), nullptr) << "the other slicer's pause holds no run of this one";
    while (o.pausing->pausing()) advance(100us);
  }

  feature_solver::Budget reducedRun({}, reduced);
  // Long enough to end both slices, so both pauses are pending together and can be compared.
  advance(10ms);
  FeaturePause reducedPause = reducedRun.pauseIfNeeded();
  FeaturePause currentPause = current.pauseIfNeeded();
  ASSERT_NE(reducedPause, nullptr);
  ASSERT_NE(currentPause, nullptr);
  EXPECT_NE(reducedPause, currentPause) << "each slicer has its own pause";
  while (reduced.pausing() || current.pausing()) advance(100us);
}

}  // namespace
}  // namespace korvel
