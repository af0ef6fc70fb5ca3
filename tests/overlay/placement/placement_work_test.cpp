/*
 * Runs placement jobs on a fake clock and checks when they pause, in what order they run and which
 * caption omissions are reported. A test worker asks the pacer before a step, waits out the pause
 * if it gets one, then moves the clock on itself, so pause times come out exact. PacingFixture
 * puts the fake clock and budget in place and has to outlive the jobs started under it. A job runs
 * synchronously until its first pause; after that, clock advances made by the test or by finish()
 * carry it further. The omission test at the end needs neither clock nor job.
 */
#include "overlay/placement/placement_work.h"

#include "overlay/placement/callout_placement.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using placement::PlacementPacer;
using testing::FakeClock;
using testing::PendingTask;

// The process's clock and work budget replaced by fakes for one test.
struct PacingFixture {
  // Declaration order matters: the two members below refer to the clock, so it has to be built
  // first and destroyed last.
  FakeClock clock;
  testing::ScopedAppClock installed{clock};
  KorvelWorkBudget budget{KorvelWorkBudget::Options{.clock = &clock}};

  PacingFixture() { KorvelWorkBudget::overrideInstance(&budget); }
  // Runs before the members are destroyed, so the override is gone before the budget it points to.
  ~PacingFixture() { KorvelWorkBudget::overrideInstance(nullptr); }

  std::int64_t now() const { return clock.monotonic().count(); }
};

struct Pause {
  std::int64_t start;  // µs on the fake clock
  std::int64_t end;
  int beforeStep;
  bool operator==(const Pause&) const = default;
};

void PrintTo(const Pause& p, std::ostream* os) { *os << "pause " << p.start << "-" << p.end << " before step " << p.beforeStep; }

// What the workers of one job see: every step takes 300 µs; `hook` runs inside a step.
struct Trace {
  explicit Trace(PacingFixture* fixture) : f(fixture) {}
  PacingFixture* f;
  std::vector<Pause> pauses;
  // Steps completed so far, counted across nested workers, which makes it the index of the next
  // step as well.
  int steps = 0;
  std::function<void(int step)> hook;
};

Task<int> leafWorker(PlacementPacer& pacer, Trace& trace, int steps) {
  for (int i = 0; i < steps; ++i) {
    // The check comes before the step's work, so a pause falls between two steps. The time is read
    // on both sides of the wait, which makes end - start the length the worker really waited.
    if (FeaturePause pause = pacer.step()) {
      const std::int64_t start = trace.f->now();
      co_await pause->wait();
      trace.pauses.push_back({start, trace.f->now(), trace.steps});
    }
    // Runs before the count and the clock move on, so the hook gets the index of the current step
    // and sees the time at which that step began.
    if (trace.hook) trace.hook(trace.steps);
    ++trace.steps;
    trace.f->clock.advance(300us);
  }
  co_return steps;
}

// One step of its own, then two nested workers of `each` steps on the same pacer.
Task<int> nestingWorker(PlacementPacer& pacer, Trace& trace, int each) {
  // This step is not reported to the hook, so hooks first see step 1. With each = 6 a job has 1 +
  // 6 + 6 = 13 steps.
  if (FeaturePause pause = pacer.step()) co_await pause->wait();
  ++trace.steps;
  trace.f->clock.advance(300us);
  const int first = co_await leafWorker(pacer, trace, each);
  const int second = co_await leafWorker(pacer, trace, each);
  co_return 1 + first + second;
}

Task<int> tracedJob(Trace& trace, int each) {
  // The lambda is a plain function that calls the coroutine, so the pacer, trace and step count
  // are passed into the coroutine's own frame and do not depend on the lambda's captures living
  // on.
  placement::PlacementWorker<int> worker = [&trace, each](PlacementPacer& pacer) {
    return nestingWorker(pacer, trace, each);
  };
  co_return co_await placement::runPlacementJob<int>(std::move(worker));
}

// Moves time on 1 ms at a time until the job ends.
template <typename T>
void finish(PacingFixture& f, const PendingTask<T>& job) {
  // The cap gives a stuck job 10 s of fake time, after which the caller's done() check fails
  // instead of the test hanging. The clock stands at the start of a pause when the job suspends,
  // so 1 ms moves meet the end of a 1 ms or 4 ms pause exactly.
  for (int i = 0; i < 10'000 && !job.done(); ++i) f.clock.advance(1ms);
}

TEST(PlacementPacing, SlicesAndPausesFollowTheInteractionTest) {
  struct Case {
    const char* name;
    std::function<void(PacingFixture&, std::optional<KorvelInteractionLease>&)> before;
    std::function<void(PacingFixture&, std::optional<KorvelInteractionLease>&, int)> hook;
    std::vector<Pause> pauses;
  };
  // In the quiet case six steps take 1800 µs and a seventh would reach 2100, so the job pauses
  // from 1800 to 2800; six more steps end at 4600. Under interaction a slice holds two steps:
  // pause from 600 to 4600, then again at 4600 + 600 = 5200.
  const std::vector<Case> cases = {
      // 2000 µs slices: once a step has shown its 300 µs, the check that would let the next one
      // run past 2000 µs pauses 1 ms.
      {"quiet", nullptr, nullptr, {{1800, 2800, 6}, {4600, 5600, 12}}},
      {"recent interaction", [](PacingFixture& f, auto&) { f.budget.noteInteraction(); }, nullptr,
       {{600, 4600, 2}, {5200, 9200, 4}, {9800, 13800, 6}, {14400, 18400, 8}, {19000, 23000, 10},
        {23600, 27600, 12}}},
      {"lease held", [](PacingFixture& f, auto& lease) { lease.emplace(f.budget.interact()); }, nullptr,
       {{600, 4600, 2}, {5200, 9200, 4}, {9800, 13800, 6}, {14400, 18400, 8}, {19000, 23000, 10},
        {23600, 27600, 12}}},
      // Taken during step 4: the slice already 1200 µs long ends at the next check, with 4 ms.
      {"lease taken mid-job", nullptr,
       [](PacingFixture& f, auto& lease, int step) {
         if (step == 4) lease.emplace(f.budget.interact());
       },
       {{1500, 5500, 5}, {6100, 10100, 7}, {10700, 14700, 9}, {15300, 19300, 11}}},
      // Released during step 4 and quiet for 180 ms after: back to 2000 µs and 1 ms.
      {"lease released mid-job", [](PacingFixture& f, auto& lease) { lease.emplace(f.budget.interact()); },
       [](PacingFixture& f, auto& lease, int step) {
         if (step != 4) return;
         lease.reset();
         // Step 4 began at 9200 µs. The 180 ms here and the step's own 300 µs bring the clock to
         // 189500, where the next check ends the overlong slice.
         f.clock.advance(180ms);
       },
       {{600, 4600, 2}, {5200, 9200, 4}, {189500, 190500, 5}, {192300, 193300, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacingFixture f;
    // Declared after the fixture, so a lease still held at the end of the case is released while
    // the budget exists.
    std::optional<KorvelInteractionLease> lease;
    if (c.before) c.before(f, lease);
    Trace trace{&f};
    if (c.hook) trace.hook = [&](int step) { c.hook(f, lease, step); };
    PendingTask<int> job(tracedJob(trace, 6));
    finish(f, job);
    ASSERT_TRUE(job.done());
    EXPECT_EQ(job.value(), 13);
    EXPECT_EQ(trace.steps, 13);
    EXPECT_EQ(trace.pauses, c.pauses);
    EXPECT_FALSE(isCalloutPlacementActive());
  }
}

TEST(PlacementPacing, APauseLastsItsWholeLengthAndAWorkerWithoutStepsStartsNoTimer) {
  PacingFixture f;
  Trace trace{&f};
  PendingTask<int> job(tracedJob(trace, 6));
  EXPECT_EQ(trace.steps, 6);  // ran synchronously up to the pause
  EXPECT_EQ(f.clock.pendingTimers(), 1);
  EXPECT_TRUE(isCalloutPlacementActive());
  f.clock.advance(999us);
  EXPECT_EQ(trace.steps, 6);
  f.clock.advance(1us);
  EXPECT_EQ(trace.steps, 12);  // the next slice, up to its pause
  f.clock.advance(1ms);
  EXPECT_TRUE(job.done());
  EXPECT_FALSE(isCalloutPlacementActive());

  Trace none{&f};
  // Without nested steps the nesting worker's own step is the only one, hence the value 1. It fits
  // into the first slice, so nothing is left waiting on the clock.
  PendingTask<int> empty(tracedJob(none, 0));
  EXPECT_TRUE(empty.done());
  EXPECT_EQ(empty.value(), 1);
  EXPECT_EQ(f.clock.pendingTimers(), 0);
  EXPECT_FALSE(isCalloutPlacementActive());
}

Task<int> recordingWorker(PlacementPacer& pacer, PacingFixture* f, std::vector<std::string>* log, std::string name,
                          int steps, bool fail) {
  log->push_back(name + " start " + (isCalloutPlacementActive() ? "active" : "idle"));
  for (int i = 0; i < steps; ++i) {
    // At 500 µs a step, four steps fill a 2000 µs slice exactly; a fifth would run past it, so it
    // has to wait.
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    f->clock.advance(500us);
  }
  // Thrown before the end entry is logged, so a failed job leaves just its start line.
  if (fail) throw std::runtime_error(name + " failed");
  log->push_back(name + " end");
  co_return steps;
}

Task<int> recordingJob(PacingFixture* f, std::vector<std::string>* log, std::string name, int steps, bool fail) {
  placement::PlacementWorker<int> worker = [=](PlacementPacer& pacer) {
    return recordingWorker(pacer, f, log, name, steps, fail);
  };
  co_return co_await placement::runPlacementJob<int>(std::move(worker));
}

TEST(PlacementQueue, JobsRunOneAtATimeAndAFailureStopsOnlyItsOwn) {
  PacingFixture f;
  std::vector<std::string> log;
  PendingTask<int> first(recordingJob(&f, &log, "first", 12, false));
  PendingTask<int> failing(recordingJob(&f, &log, "failing", 12, true));
  PendingTask<int> third(recordingJob(&f, &log, "third", 3, false));
  // The first job pauses after 2000 µs; the others wait behind it.
  EXPECT_EQ(log, std::vector<std::string>{"first start active"});
  EXPECT_TRUE(isCalloutPlacementActive());
  // Waiting for the last job is enough, because it cannot start until the two ahead of it have
  // ended, be it with a value or an exception.
  finish(f, third);
  ASSERT_TRUE(first.done() && failing.done() && third.done());
  EXPECT_EQ(first.value(), 12);
  ASSERT_TRUE(failing.failed());
  EXPECT_EQ(failing.errorAs<std::runtime_error>()->what(), std::string("failing failed"));
  EXPECT_EQ(third.value(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"first start active", "first end", "failing start active",
                                            "third start active", "third end"}));
  EXPECT_FALSE(isCalloutPlacementActive());
}

TEST(CaptionOmissions, KeepTheFirstTwoDistinctOnesThatWereNotPlaced) {
  const CaptionOmission a("f1", "Soft grip"), b("f2", "Steel blade"), c("f3", "Dishwasher safe");
  struct Case {
    const char* name;
    std::vector<CaptionOmission> omissions;
    std::map<std::string, std::string> placed;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // An omission is identified by feature and caption together, so one feature can be listed twice
  // with different words. Placed captions are dropped before the limit of two applies: with a
  // placed, the result is b and c, not b alone.
  const std::vector<Case> cases = {
      {"three distinct", {a, b, c}, {}, {{"f1", "Soft grip"}, {"f2", "Steel blade"}}},
      {"two identical", {a, a}, {}, {{"f1", "Soft grip"}}},
      {"same feature, other caption", {a, CaptionOmission("f1", "Grip")}, {}, {{"f1", "Soft grip"}, {"f1", "Grip"}}},
      {"placed after all", {a, b, c}, {{"f1", "Soft grip"}}, {{"f2", "Steel blade"}, {"f3", "Dishwasher safe"}}},
      {"another caption placed for the feature", {a}, {{"f1", "Grip"}}, {{"f1", "Soft grip"}}},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    std::vector<std::pair<std::string, std::string>> got;
    for (const CaptionOmission& o : actualCaptionOmissions(c2.omissions, c2.placed)) got.emplace_back(o.featureId(), o.caption());
    EXPECT_EQ(got, c2.expected);
  }
}

}  // namespace
}  // namespace korvel
