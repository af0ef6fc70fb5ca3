/*
 * Pins down how jobs given to OverlayFitScheduler take turns: one at a time, in call order, with a
 * pause on the event loop between them. Small jobs that finish at once, finish after a loop turn
 * or fail stand in for real work, and a log shared by the jobs records who ran when. PendingTask
 * holds the outcome of a run call while waitDone turns the loop, so a test can wait for its last
 * turn and then read the earlier ones. A cancelled or failing turn must reach only its own caller
 * and must not hold up the queue.
 */
#include "overlay/fit/overlay_fit_scheduler.h"

#include "base/event_loop.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::processEvents;

// A job that notes its start, waits one loop turn (so it is suspended when run returns), notes its
// end and posts a zero-delay marker of its own.
Task<int> steppedJob(std::vector<std::string>* log, std::string name, int result) {
  // log is a plain pointer, used again after the suspension and by the posted marker, so the
  // caller's vector must outlive both. name is taken by value, so the coroutine keeps its own
  // copy.
  log->push_back(name + " start");
  co_await yieldToEventLoop();
  log->push_back(name + " end");
  // The marker runs only when the loop turns again; seeing it before the next job's start proves
  // that the scheduler gave the loop a turn in between.
  postToEventLoop([log, name] { log->push_back(name + " marker"); });
  co_return result;
}

Task<int> readyJob(int result) { co_return result; }

// Suspends before it throws, so the error comes out of the awaited task and not out of the call
// that creates it.
Task<int> failingJob() {
  co_await yieldToEventLoop();
  throw std::runtime_error("job failed");
}

TEST(OverlayFitScheduler, TurnsRunOneAtATimeInCallOrderWithALoopTurnBetween) {
  OverlayFitScheduler scheduler;
  std::vector<std::string> log;
  auto job = [&log](std::string name, int result) {
    return std::function<Task<int>()>([&log, name, result] { return steppedJob(&log, name, result); });
  };
  const auto never = [] { return false; };
  PendingTask<int> first(scheduler.run<int>(job("1", 1), never));
  EXPECT_EQ(log, std::vector<std::string>{"1 start"}) << "an idle scheduler starts the first turn inside run";
  PendingTask<int> second(scheduler.run<int>(job("2", 2), never));
  PendingTask<int> third(scheduler.run<int>(job("3", 3), never));
  // The running turn is not counted: of three calls one has started and two wait.
  EXPECT_EQ(scheduler.queuedTurns(), 2u);

  ASSERT_TRUE(third.waitDone());
  ASSERT_TRUE(first.done() && second.done());
  EXPECT_EQ(first.value(), 1);
  EXPECT_EQ(second.value(), 2);
  EXPECT_EQ(third.value(), 3);
  const std::vector<std::string> expected = {"1 start", "1 end", "1 marker", "2 start", "2 end",
                                             "2 marker", "3 start", "3 end"};
  // "3 marker" may not have run yet when the third result arrives, so it is left out of expected
  // and only the leading entries are compared.
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
  // Lets the pause after the last turn end before running() is checked, and lets the last marker
  // run while log still exists.
  processEvents();
  EXPECT_FALSE(scheduler.running());
}

TEST(OverlayFitScheduler, CancelledAndFailingTurnsFailAloneAndTheNextRuns) {
  OverlayFitScheduler scheduler;
  int cancelAsked = 0;
  bool cancelledJobCalled = false;
  const auto never = [] { return false; };
  PendingTask<int> cancelled(scheduler.run<int>(
      [&cancelledJobCalled] {
        cancelledJobCalled = true;
        return readyJob(0);
      },
      [&cancelAsked] {
        ++cancelAsked;
        return true;
      }));
  // Without a co_ keyword this lambda is an ordinary function, so it throws during the call and
  // there is never a task to await.
  PendingTask<int> throwsAtOnce(scheduler.run<int>([]() -> Task<int> { throw std::runtime_error("no task"); }, never));
  PendingTask<int> taskFails(scheduler.run<int>(failingJob, never));
  // A null cancel test is allowed, and the turn simply runs.
  PendingTask<int> noCancelTest(scheduler.run<int>([] { return readyJob(7); }, nullptr));
  PendingTask<int> last(scheduler.run<int>([] { return readyJob(9); }, never));

  ASSERT_TRUE(last.waitDone());
  EXPECT_TRUE(cancelled.errorAs<OverlayFitCancelled>().has_value());
  EXPECT_FALSE(cancelledJobCalled);
  EXPECT_EQ(cancelAsked, 1) << "the cancel test is asked exactly once";
  EXPECT_EQ(throwsAtOnce.errorAs<std::runtime_error>()->what(), std::string("no task"));
  EXPECT_EQ(taskFails.errorAs<std::runtime_error>()->what(), std::string("job failed"));
  EXPECT_EQ(noCancelTest.value(), 7);
  EXPECT_EQ(last.value(), 9);
}

TEST(OverlayFitScheduler, CancelTestIsAskedWhenTheTurnComesNotWhenQueued) {
  OverlayFitScheduler scheduler;
  bool cancel = false;
  std::vector<std::string> log;
  PendingTask<int> first(scheduler.run<int>([&log] { return steppedJob(&log, "1", 1); }, [] { return false; }));
  PendingTask<int> second(scheduler.run<int>([] { return readyJob(2); }, [&cancel] { return cancel; }));
  // The first job is suspended at this point, so the second turn has not come up yet. Asking at
  // queue time would have read false and produced the value 2.
  cancel = true;  // cancelled while it waits
  ASSERT_TRUE(second.waitDone());
  EXPECT_EQ(first.value(), 1);
  EXPECT_TRUE(second.errorAs<OverlayFitCancelled>().has_value());
}

TEST(OverlayFitScheduler, AReadyResultStillArrivesOnALaterLoopTurn) {
  OverlayFitScheduler scheduler;
  PendingTask<int> ready(scheduler.run<int>([] { return readyJob(5); }, [] { return false; }));
  EXPECT_FALSE(ready.done()) << "the awaiter must not resume inside run";
  ASSERT_TRUE(ready.waitDone());
  EXPECT_EQ(ready.value(), 5);

  // A turn queued while another runs waits behind it, and its result too comes later.
  std::vector<std::string> log;
  PendingTask<int> running(scheduler.run<int>([&log] { return steppedJob(&log, "r", 1); }, [] { return false; }));
  PendingTask<int> behind(scheduler.run<int>([&log] {
    log.push_back("behind start");
    return readyJob(2);
  }, [] { return false; }));
  ASSERT_TRUE(behind.waitDone());
  // Had the queued job started inside run, "behind start" would be at index 1, before the first
  // job's end.
  EXPECT_EQ(log.front(), "r start");
  EXPECT_EQ(log[1], "r end");
}

// A failure in the wait between turns stops that drain; the turns queued behind it still run on a
// later loop turn without another run call.
TEST(OverlayFitScheduler, QueuedTurnsRunAfterTheDrainItselfFails) {
  int pauses = 0;
  // Replaces the wait between turns. The first call throws before any task exists; later calls
  // hand on the ordinary loop wait.
  OverlayFitScheduler scheduler([&pauses]() -> Task<> {
    if (++pauses == 1) throw std::runtime_error("pause failed");
    return yieldToEventLoop();
  });
  std::vector<std::string> log;
  PendingTask<int> first(scheduler.run<int>([&log] { return steppedJob(&log, "1", 1); }, [] { return false; }));
  PendingTask<int> second(scheduler.run<int>([&log] { return steppedJob(&log, "2", 2); }, [] { return false; }));
  PendingTask<int> third(scheduler.run<int>([&log] { return steppedJob(&log, "3", 3); }, [] { return false; }));
  ASSERT_TRUE(third.waitDone());
  // The first turn had already finished when the pause failed, so its caller still gets the value
  // and not the pause's error.
  EXPECT_EQ(first.value(), 1);
  EXPECT_EQ(second.value(), 2);
  EXPECT_EQ(third.value(), 3);
  // One failed pause and two good ones: the hook stays in use after the failure.
  EXPECT_EQ(pauses, 3);
  processEvents();
  EXPECT_FALSE(scheduler.running());
}

TEST(OverlayFitScheduler, SharedIsOneInstance) {
  EXPECT_EQ(&OverlayFitScheduler::shared(), &OverlayFitScheduler::shared());
  PendingTask<int> turn(OverlayFitScheduler::shared().run<int>([] { return readyJob(3); }, [] { return false; }));
  ASSERT_TRUE(turn.waitDone());
  EXPECT_EQ(turn.value(), 3);
}

}  // namespace
}  // namespace korvel
