#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "overlay/solver/feature_fit_budget.h"

#include "base/completer.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using feature_solver::Budget;
using testing::FakeClock;
using testing::processEvents;

// A slicer on a hand-moved clock whose pauses end when the test says so.
struct SlicerFixture {
  std::int64_t now = 1'000;
  std::int64_t slice = 2'000;
  int yields = 0;
  int sliceQueries = 0;
  Completer<void> release;
  bool failYield = false;

  // A pause still pending ends with the test.
  ~SlicerFixture() { release.complete(); }

  FeatureLayoutCpuBudget slicer{[this] { return now; },
                                [this] {
                                  ++yields;
                                  return waitFor(release, failYield);
                                },
                                [this] {
                                  ++sliceQueries;
                                  return slice;
                                }};

  static Task<> waitFor(Completer<void> release, bool fail) {
    co_await release.wait();
    if (fail) throw std::runtime_error("yield failed");
  }
};

Task<> endAtOnce(int* yields) {
  ++*yields;
  co_return;
}

Task<> awaitPause(FeaturePause pause, int* resumed, std::string* error) {
  try {
    co_await pause->wait();
  } catch (const std::exception& e) {
    *error = e.what();
  }
  ++*resumed;
}

TEST(FeatureLayoutCpuBudget, WorksUntilTheSliceIsUsedUpThenPauses) {
  SlicerFixture f;
  f.now += 1'999;
  EXPECT_EQ(f.slicer.pauseIfNeeded(), nullptr) << "1 us below the slice";
  EXPECT_EQ(f.yields, 0);
  f.now += 1;
  FeaturePause pause = f.slicer.pauseIfNeeded();
  ASSERT_NE(pause, nullptr) << "exactly at the slice";
  EXPECT_EQ(f.yields, 1);
  EXPECT_FALSE(pause->done());
}

// A slicer made after work it never saw, in the same stretch, ends that stretch at once.
TEST(FeatureLayoutCpuBudget, AnEndedSlicePausesAtTheNextCheckAndAFullSliceFollows) {
  SlicerFixture f;
  f.slicer.endSlice();
  FeaturePause pause = f.slicer.pauseIfNeeded();
  ASSERT_NE(pause, nullptr) << "no time has passed, yet the slice is over";
  f.release.complete();
  processEvents();
  EXPECT_FALSE(f.slicer.pausing());
  f.now += 1'999;
  EXPECT_EQ(f.slicer.pauseIfNeeded(), nullptr) << "the slice after the pause is whole";
  f.now += 1;
  EXPECT_NE(f.slicer.pauseIfNeeded(), nullptr);
  EXPECT_EQ(f.yields, 2);
}

// With a memory that takes unmeasured points for long work: from half the slice on, such a point
// ends it; once measured, its own length counts instead.
TEST(FeatureLayoutCpuBudget, APointNeverMeasuredEndsTheSliceFromItsHalf) {
  std::int64_t now = 0;
  int yields = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return endAtOnce(&yields); },
                                [] { return std::int64_t(2'000); }, 0,
                                std::make_shared<FeatureLayoutCpuBudget::CheckPointMemory>(6'000));
  auto first = [&] { return slicer.pauseIfNeeded(); };
  auto second = [&] { return slicer.pauseIfNeeded(); };
  now = 999;
  EXPECT_EQ(first(), nullptr) << "before the half";
  now = 1'100;
  EXPECT_NE(second(), nullptr) << "past the half, at a point never measured";
  EXPECT_EQ(yields, 1);
  // The pause went on from the second point: 50 us of work followed it.
  now += 50;
  EXPECT_EQ(first(), nullptr);
  now += 1'800;
  EXPECT_EQ(second(), nullptr) << "measured at 50 us, it fits in the 150 us left";
  EXPECT_EQ(yields, 1);
}

// A point before work that grows with a weight learns the work per unit, so one heavy visit is
// expected from the light ones, and a light visit late in a slice is not taken for a heavy one.
TEST(FeatureLayoutCpuBudget, AWeightedPointExpectsItsWorkPerUnitOfWeight) {
  std::int64_t now = 0;
  int yields = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return endAtOnce(&yields); },
                                [] { return std::int64_t(2'000); });
  auto weighted = [&](std::int64_t weight) { return slicer.pauseIfNeeded(weight); };
  // Two plain points after it: each learns the gap that follows it too.
  auto plain = [&] { return slicer.pauseIfNeeded(); };
  auto otherPlain = [&] { return slicer.pauseIfNeeded(); };
  EXPECT_EQ(weighted(1'024), nullptr);
  now += 400;  // 400 us for 1,024 units
  EXPECT_EQ(plain(), nullptr);
  now = 1'300;
  EXPECT_EQ(weighted(512), nullptr) << "200 us expected, 1,500 reached";
  now += 10;
  EXPECT_EQ(otherPlain(), nullptr);
  now = 1'400;
  EXPECT_NE(weighted(2'048), nullptr) << "800 us expected: past the slice";
  EXPECT_EQ(yields, 1);
}

TEST(FeatureLayoutCpuBudget, CallersDuringOnePauseShareItAndGetOneFreshSlice) {
  SlicerFixture f;
  f.now += 5'000;
  FeaturePause first = f.slicer.pauseIfNeeded();
  const int queries = f.sliceQueries;
  f.now += 700;
  FeaturePause second = f.slicer.pauseIfNeeded();
  EXPECT_EQ(first, second);
  EXPECT_EQ(f.yields, 1) << "one pause serves both searches";
  EXPECT_EQ(f.sliceQueries, queries) << "a pending pause is returned without asking for the slice";

  int resumed = 0;
  std::string error;
  awaitPause(first, &resumed, &error);
  awaitPause(second, &resumed, &error);
  f.now += 1'300;  // the pause ends at 8,000
  f.release.complete();
  EXPECT_EQ(resumed, 2);
  EXPECT_FALSE(f.slicer.pausing());
  EXPECT_EQ(f.slicer.sliceStart(), 8'000);
  f.now += 1'999;
  EXPECT_EQ(f.slicer.pauseIfNeeded(), nullptr);
  f.now += 1;
  EXPECT_NE(f.slicer.pauseIfNeeded(), nullptr);
}

TEST(FeatureLayoutCpuBudget, AFailedYieldStillEndsThePauseAndReachesEveryWaiter) {
  SlicerFixture f;
  f.failYield = true;
  f.now += 2'000;
  FeaturePause pause = f.slicer.pauseIfNeeded();
  int resumed = 0;
  std::string error;
  awaitPause(pause, &resumed, &error);
  f.now += 10;
  f.release.complete();
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(error, "yield failed");
  EXPECT_FALSE(f.slicer.pausing());
  EXPECT_EQ(f.slicer.sliceStart(), 3'010);
  EXPECT_EQ(f.slicer.pauseIfNeeded(), nullptr);
}

TEST(FeatureLayoutCpuBudget, AYieldThatEndsAtOnceLeavesNoPendingPause) {
  std::int64_t now = 0;
  int yields = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return endAtOnce(&yields); },
                                [] { return std::int64_t(2'000); });
  now = 2'500;
  FeaturePause pause = slicer.pauseIfNeeded();
  ASSERT_NE(pause, nullptr);
  EXPECT_TRUE(pause->done());
  EXPECT_FALSE(slicer.pausing());
  EXPECT_EQ(slicer.pauseIfNeeded(), nullptr) << "the slice restarted at 2,500";
}

// Each lambda is a check point of its own; time moved between two checks is the work that
// followed the first of them.
TEST(FeatureLayoutCpuBudget, APointFollowedByLongWorkEndsTheSliceWhileThatWorkCouldStillOverrunIt) {
  std::int64_t now = 0;
  int yields = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return endAtOnce(&yields); },
                                [] { return std::int64_t(2'000); });
  auto beforeLongWork = [&] { return slicer.pauseIfNeeded(); };
  auto beforeShortWork = [&] { return slicer.pauseIfNeeded(); };
  auto beforeHugeWork = [&] { return slicer.pauseIfNeeded(); };
  auto elsewhere = [&] { return slicer.pauseIfNeeded(); };

  // The first slice learns what follows each point: 600 us, 100 us and 5,000 us.
  now = 100;
  EXPECT_EQ(beforeLongWork(), nullptr);
  now = 700;
  EXPECT_EQ(beforeShortWork(), nullptr);
  now = 800;
  EXPECT_EQ(beforeHugeWork(), nullptr);
  now = 5'800;
  ASSERT_NE(elsewhere(), nullptr) << "the slice is used up";
  EXPECT_EQ(yields, 1);

  // 1,500 us into the next slice the long work (600 us, faded to 596 by the pause) would end past
  // 2,000: the slice ends before it, while 100 us more still fits.
  now += 1'500;
  EXPECT_EQ(beforeShortWork(), nullptr);
  EXPECT_NE(beforeLongWork(), nullptr);
  EXPECT_EQ(yields, 2);

  // Work longer than the slice ends it early, but never before its half.
  EXPECT_EQ(elsewhere(), nullptr);
  now += 999;
  EXPECT_EQ(beforeHugeWork(), nullptr);
  now += 1;
  EXPECT_NE(beforeHugeWork(), nullptr);
  EXPECT_EQ(yields, 3);

  // Slices that never meet a point leave what it learned as it was.
  for (int pause = 4; pause <= 30; ++pause) {
    now += 2'000;
    ASSERT_NE(elsewhere(), nullptr) << pause;
  }
  EXPECT_EQ(yields, 30);
  // It was met in three slices (the third went on from it after the pause): 600 reads as 588.
  // Faded by every pause, it would read as about 480 and fit.
  now += 1'420;
  EXPECT_EQ(beforeShortWork(), nullptr);
  EXPECT_NE(beforeLongWork(), nullptr) << "1,420 + 588 does not fit in 2,000";
  EXPECT_EQ(yields, 31);

  // Each slice that meets it (followed by short work now) fades it by a 128th: after 26 such
  // slices in all, the 600 us reads as 499.
  for (int pause = 32; pause <= 53; ++pause) {
    EXPECT_EQ(beforeLongWork(), nullptr) << pause;
    now += 10;
    EXPECT_EQ(beforeShortWork(), nullptr) << pause;
    now += 1'990;
    ASSERT_NE(elsewhere(), nullptr) << pause;
  }
  EXPECT_EQ(yields, 53);
  EXPECT_EQ(elsewhere(), nullptr);
  now += 1'500;
  EXPECT_EQ(beforeLongWork(), nullptr) << "1,500 + 499 fits in 2,000";
  EXPECT_EQ(yields, 53);
}

// A step that once took twice what its point had learned (a candidate's free, an outline
// combination: dearer in one case than in those before) is expected with headroom after its
// learned length faded back, so the slice ends before it; a steady step keeps the slice whole.
TEST(FeatureLayoutCpuBudget, AStepWhoseWorkJumpedEndsTheSliceEarlierThanASteadyOne) {
  std::int64_t now = 0;
  int yields = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return endAtOnce(&yields); },
                                [] { return std::int64_t(3'000); });
  auto beforeJumpingStep = [&] { return slicer.pauseIfNeeded(); };
  auto beforeSteadyStep = [&] { return slicer.pauseIfNeeded(); };
  auto beforeFiller = [&] { return slicer.pauseIfNeeded(); };
  auto atTheEnd = [&] { return slicer.pauseIfNeeded(); };
  // One slice: the two steps, then filler work up to the slice's end.
  auto slice = [&](std::int64_t jumpingStep) {
    EXPECT_EQ(beforeJumpingStep(), nullptr);
    now += jumpingStep;
    EXPECT_EQ(beforeSteadyStep(), nullptr);
    now += 400;
    EXPECT_EQ(beforeFiller(), nullptr);
    now += 2'600 - jumpingStep;
    ASSERT_NE(atTheEnd(), nullptr);
  };
  slice(400);
  slice(800);
  // The jump's 800 us fade back to the 400 us the step takes again.
  for (int i = 0; i < 120; ++i) slice(400);
  EXPECT_EQ(yields, 122);

  EXPECT_EQ(beforeJumpingStep(), nullptr);
  now += 400;
  EXPECT_EQ(beforeSteadyStep(), nullptr);
  now += 400;
  EXPECT_EQ(beforeFiller(), nullptr);
  now += 1'750;
  EXPECT_EQ(beforeSteadyStep(), nullptr) << "2,550 + 400 fits in 3,000";
  EXPECT_NE(beforeJumpingStep(), nullptr) << "2,550 and the jump's headroom do not";
  EXPECT_EQ(yields, 123);
}

// The slice is the whole turn's, from the moment the event loop handed the thread over: a pause
// that ends after other work of its turn leaves that much less of the slice, and the pause's own
// set-up, which runs in the turn after the check that began it, is kept out of the next slices.
TEST(FeatureLayoutCpuBudget, TheSliceCoversTheWholeTurnItsSetUpAndTheResume) {
  struct Case {
    const char* name;
    std::int64_t turnBeforeResume;  // what the turn had run as the pause ended
    std::int64_t pauseSetUp;        // work between the check that paused and the turn's end
    std::int64_t lastWorkInSlice;   // the longest work after the resume that still goes on
  };
  const Case cases[] = {
      {"a pause that ends at the turn's start", 0, 0, 1'999},
      {"a turn that ran 300 us before the pause ended", 300, 0, 1'699},
      {"a pause that takes 40 us to set up", 0, 40, 1'959},
      {"both", 300, 40, 1'659},
      {"a turn that had run the whole slice", 2'500, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t now = 0;
    std::int64_t turn = 0;
    Completer<void> release;
    FeatureLayoutCpuBudget slicer([&] { return now; },
                                  [&] {
                                    now += c.pauseSetUp;
                                    return SlicerFixture::waitFor(release, false);
                                  },
                                  [] { return std::int64_t(2'000); });
    slicer.measureTurnsWith([&] { return turn; });
    now = 2'000;
    ASSERT_NE(slicer.pauseIfNeeded(), nullptr);
    EXPECT_EQ(slicer.lastPauseSetUp(), c.pauseSetUp);
    now += 5'000;
    turn = c.turnBeforeResume;
    release.complete();
    processEvents();
    ASSERT_FALSE(slicer.pausing());
    const std::int64_t resumed = now;
    if (c.lastWorkInSlice >= 0) {
      now = resumed + c.lastWorkInSlice;
      EXPECT_EQ(slicer.pauseIfNeeded(), nullptr) << "still within the turn's slice";
    }
    now = resumed + c.lastWorkInSlice + 1;
    EXPECT_NE(slicer.pauseIfNeeded(), nullptr) << "the turn's slice is used up";
  }
}

TEST(FeatureLayoutCpuBudget, SliceLengthIsAskedAtEveryCheck) {
  SlicerFixture f;
  f.slice = 6'000;
  f.now += 2'500;
  EXPECT_EQ(f.slicer.pauseIfNeeded(), nullptr);
  EXPECT_EQ(f.slicer.askedSlice(), 6'000);
  f.slice = 2'000;  // the user starts interacting
  EXPECT_NE(f.slicer.pauseIfNeeded(), nullptr);
  // The slice the stretch that just ended was held to, as benchmarks measure it.
  EXPECT_EQ(f.slicer.askedSlice(), 2'000);
}

TEST(FeatureSolverSlices, SliceFollowsForegroundAndInteraction) {
  struct Case {
    bool foreground;
    bool interactive;
    std::int64_t slice;
  } cases[] = {{true, true, 2'000}, {true, false, 3'000}, {false, false, 6'000}, {false, true, 6'000}};
  for (const auto& c : cases) {
    EXPECT_EQ(feature_solver::featureSliceMicroseconds(c.foreground, c.interactive), c.slice)
        << "foreground " << c.foreground << " interactive " << c.interactive;
  }
}

class FeatureWorkYieldTest : public ::testing::Test {
 protected:
  FakeClock clock;
  KorvelWorkBudget workBudget{{.clock = &clock}};

  static Task<> run(Task<> yield, bool* done) {
    co_await std::move(yield);
    *done = true;
  }
  void advance(Duration step) {
    clock.advance(step);
    processEvents();
  }
};

TEST_F(FeatureWorkYieldTest, OutsideInteractionAPauseIsOneMillisecond) {
  advance(1s);  // the budget's start counts as an old interaction; the quiet period is over
  for (bool foreground : {true, false}) {
    SCOPED_TRACE(foreground);
    bool done = false;
    run(feature_solver::yieldForFeatureWork(foreground, workBudget, clock), &done);
    advance(999us);
    EXPECT_FALSE(done);
    advance(1us);
    EXPECT_TRUE(done);
  }
}

TEST_F(FeatureWorkYieldTest, InactiveApplicationPausesAFrameEvenWhileTheUserInteracts) {
  KorvelInteractionLease lease = workBudget.interact();
  bool done = false;
  run(feature_solver::yieldForFeatureWork(false, workBudget, clock), &done);
  advance(1ms);
  EXPECT_TRUE(done);
}

TEST_F(FeatureWorkYieldTest, WhileTheUserInteractsAPauseLastsUntilATurnPlusFourMilliseconds) {
  KorvelInteractionLease lease = workBudget.interact();
  bool done = false;
  run(feature_solver::yieldForFeatureWork(true, workBudget, clock), &done);
  advance(500ms);
  EXPECT_FALSE(done) << "the pointer is still down";
  lease.release();  // quiet period runs from here: the turn is granted 180 ms later
  advance(180ms);
  EXPECT_FALSE(done);
  advance(3ms);
  EXPECT_FALSE(done);
  advance(1ms);
  EXPECT_TRUE(done);
}

TEST(FeatureSolverBudget, FitBudgetIsCheckedAtEveryCheckPointBeforeTheSlice) {
  FakeClock clock;
  FeatureFitBudget fit(clock);
  std::int64_t now = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return clock.sleep(1ms); },
                                [] { return std::int64_t(3'000); });
  Budget::Inputs inputs;
  inputs.searchTick = fit.forSearch();
  Budget budget(std::move(inputs), slicer);
  EXPECT_EQ(budget.pauseIfNeeded(), nullptr);
  now = 3'000;
  FeaturePause pause = budget.pauseIfNeeded();
  ASSERT_NE(pause, nullptr);

  clock.advance(17s);  // also ends the pause
  EXPECT_FALSE(slicer.pausing());
  EXPECT_THROW(budget.pauseIfNeeded(), FeatureFitBudgetReached) << "no pause due, still stopped";
  EXPECT_THROW(testing::runTask(budget.tick()), FeatureFitBudgetReached);
}

TEST(FeatureSolverBudget, WithoutFitBudgetTheRunOnlyPauses) {
  FakeClock clock;
  std::int64_t now = 0;
  FeatureLayoutCpuBudget slicer([&] { return now; }, [&] { return clock.sleep(1ms); },
                                [] { return std::int64_t(3'000); });
  Budget budget({}, slicer);
  clock.advance(1h);
  now = 3'000;
  bool done = false;
  auto tick = [](Budget* b, bool* finished) -> Task<> {
    co_await b->tick();
    *finished = true;
  };
  tick(&budget, &done);
  EXPECT_FALSE(done) << "tick waits for the due pause";
  now = 4'000;
  clock.advance(1ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(slicer.sliceStart(), 4'000);
}

}  // namespace
}  // namespace korvel
