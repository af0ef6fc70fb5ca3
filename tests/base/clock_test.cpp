/*
 * Tests timers, sleeps and event turns on a hand-moved clock and on the real one. FakeClock cases
 * move time with advance(), which runs the due callbacks before it returns, so exact times can be
 * compared. SystemClock cases depend on the event loop turning, through runTask, spinUntil or
 * spin, and so check lower bounds and counts instead. The EventTurn case mixes the two: real
 * timers and posted calls begin the turns, while an installed FakeClock supplies the time measured
 * inside them.
 */
#include "base/clock.h"
#include "base/event_loop.h"
#include "base/event_turn.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(FakeClock, FiresTimersInDueOrderOnlyWhenAdvanced) {
  FakeClock clock;
  std::vector<std::string> fired;
  auto late = clock.createTimer();
  auto early = clock.createTimer();
  auto tie = clock.createTimer();
  // monotonic() counts microseconds, so dividing by 1000 puts milliseconds in the label.
  late->start(300ms, false, [&] { fired.push_back("late@" + std::to_string(clock.monotonic().count() / 1000)); });
  early->start(100ms, false, [&] { fired.push_back("early@" + std::to_string(clock.monotonic().count() / 1000)); });
  tie->start(100ms, false, [&] { fired.push_back("tie@" + std::to_string(clock.monotonic().count() / 1000)); });

  EXPECT_TRUE(fired.empty()) << "nothing fires before time moves";
  clock.advance(99ms);
  EXPECT_TRUE(fired.empty());
  // Goes from 99 ms to 349 ms in one step, yet each callback sees the clock at its own due time:
  // 100, 100, then 300. On the tie, the timer created and started first fires first.
  clock.advance(250ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"early@100", "tie@100", "late@300"}));
  EXPECT_EQ(clock.monotonic(), 349ms);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClock, RepeatingTimerFiresOncePerIntervalAndStops) {
  FakeClock clock;
  int count = 0;
  auto timer = clock.createTimer();
  timer->start(50ms, true, [&] {
    ++count;
    if (count == 3) timer->stop();
  });
  // One second spans twenty intervals; the stop() inside the third callback, at 150 ms, must
  // cancel the rest of this same advance.
  clock.advance(1s);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(timer->isActive());
}

TEST(FakeClock, DestroyedTimerNeverFiresAndRestartCountsFromNow) {
  FakeClock clock;
  bool fired = false;
  {
    auto timer = clock.createTimer();
    timer->start(10ms, false, [&] { fired = true; });
  }
  clock.advance(20ms);
  EXPECT_FALSE(fired);

  auto timer = clock.createTimer();
  int shots = 0;
  timer->start(100ms, false, [&] { ++shots; });
  clock.advance(80ms);
  // Restarted at 80 ms, so due at 180 ms. The old due time of 100 ms passes silently at 160 ms,
  // and the last 20 ms reach the new one.
  timer->start(100ms, false, [&] { ++shots; });  // a restart, as a debounce does
  clock.advance(80ms);
  EXPECT_EQ(shots, 0);
  clock.advance(20ms);
  EXPECT_EQ(shots, 1);
}

TEST(FakeClock, CallbackMayStartTimersThatFallDueInTheSameAdvance) {
  FakeClock clock;
  std::vector<int> at;
  auto first = clock.createTimer();
  auto second = clock.createTimer();
  first->start(10ms, false, [&] {
    at.push_back(int(clock.monotonic().count() / 1000));
    // Started while the clock reads 10 ms, so due at 20 ms, still inside the running advance to
    // 100 ms.
    second->start(10ms, false, [&] { at.push_back(int(clock.monotonic().count() / 1000)); });
  });
  clock.advance(100ms);
  EXPECT_EQ(at, (std::vector<int>{10, 20}));
}

TEST(FakeClock, SingleShotSkipsADestroyedContext) {
  FakeClock clock;
  int calls = 0;
  auto context = std::make_unique<QObject>();
  clock.singleShot(10ms, context.get(), [&] { ++calls; });
  // A null context means there is no lifetime to follow, so this shot still runs; the one tied to
  // the destroyed object is dropped and must not stay pending.
  clock.singleShot(10ms, nullptr, [&] { ++calls; });
  context.reset();
  clock.advance(10ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

Task<int> sleepThenCount(Clock& clock, int* steps) {
  co_await clock.sleep(200ms);
  ++*steps;
  co_await clock.sleep(200ms);
  ++*steps;
  co_return *steps;
}

TEST(FakeClock, SleepResumesOnlyWhenTimeReachesIt) {
  FakeClock clock;
  int steps = 0;
  // The coroutine reaches its first sleep during this call: nothing awaits the task until the end,
  // yet its 200 ms count from here.
  auto task = sleepThenCount(clock, &steps);
  clock.advance(199ms);
  EXPECT_EQ(steps, 0);
  clock.advance(1ms);
  EXPECT_EQ(steps, 1);
  clock.advance(200ms);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(testing::runTask(std::move(task)), 2);
}

TEST(FakeClock, InstalledClockIsTheAppClockForItsScope) {
  FakeClock clock(std::chrono::seconds(1000));
  {
    testing::ScopedAppClock scope(clock);
    EXPECT_EQ(appClock().epochMillis(), 1'000'000);
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(appClock().epochSeconds(), 1001.5);
  }
  // Compares addresses: leaving the scope must put the system clock itself back.
  EXPECT_EQ(&appClock(), &systemClock());
}

// A timer's callback and a queued call each begin a turn: what the turn has run is counted from
// the moment it began, a turn nested in one gives the outer one back, and outside one it is 0.
TEST(EventTurn, CountsFromTheStartOfTheTimerOrQueuedCallThatRunsNow) {
  FakeClock clock;
  testing::ScopedAppClock scope(clock);
  // Moves time off zero, so that a raw clock reading could not pass for an elapsed time of 0.
  clock.advance(5ms);
  EXPECT_EQ(EventTurn::elapsed(), 0) << "no turn outside the event loop";

  std::vector<std::int64_t> inTimer;
  // Comes from the system clock because the real event loop has to begin the turn; the fake clock
  // moves only when the callback advances it.
  std::unique_ptr<Timer> timer = systemClock().createTimer();
  timer->start(0ms, false, [&] {
    clock.advance(300us);
    inTimer.push_back(EventTurn::elapsed());
    {
      const EventTurn nested;
      clock.advance(40us);
      inTimer.push_back(EventTurn::elapsed());
    }
    // The outer turn also counts the time spent in the nested one: 300 + 40 = 340.
    inTimer.push_back(EventTurn::elapsed());
  });
  // Negative means not run yet, since 0 would be a possible reading.
  std::int64_t inQueuedCall = -1;
  postToEventLoop([&] {
    clock.advance(70us);
    inQueuedCall = EventTurn::elapsed();
  });
  ASSERT_TRUE(testing::spinUntil([&] { return inTimer.size() == 3 && inQueuedCall >= 0; }));
  EXPECT_EQ(inTimer, (std::vector<std::int64_t>{300, 40, 340}));
  EXPECT_EQ(inQueuedCall, 70);
  EXPECT_EQ(EventTurn::elapsed(), 0) << "the turns are over";
}

TEST(SystemClock, SleepAndSingleShotRunOnTheEventLoop) {
  Clock& clock = systemClock();
  const auto start = clock.monotonic();
  testing::runTask(clock.sleep(20ms));
  EXPECT_GE(clock.monotonic() - start, 20ms);

  QObject context;
  bool fired = false;
  clock.singleShot(1ms, &context, [&] { fired = true; });
  testing::runTask(clock.sleep(30ms));
  EXPECT_TRUE(fired);
}

// System timers share one receiver per thread: a timer that restarts, stops or destroys itself
// inside its callback, or runs on another thread, must still behave as a timer of its own.
TEST(SystemClock, TimersMayRestartStopOrDestroyThemselvesFromTheirCallback) {
  Clock& clock = systemClock();
  std::vector<std::string> fired;

  std::unique_ptr<Timer> once = clock.createTimer();
  once->start(0ms, false, [&] {
    fired.push_back("once");
    once.reset();  // destroyed inside its own callback
  });
  std::unique_ptr<Timer> again = clock.createTimer();
  int restarts = 0;
  // Named so that it can pass itself to start() again. Runs one and two restart the timer and the
  // third does not, which makes three shots.
  std::function<void()> restart = [&] {
    fired.push_back("again");
    if (++restarts < 3) again->start(1ms, false, restart);
  };
  again->start(0ms, false, restart);
  std::unique_ptr<Timer> repeating = clock.createTimer();
  int ticks = 0;
  repeating->start(1ms, true, [&] {
    fired.push_back("tick");
    if (++ticks == 2) repeating->stop();
  });
  std::unique_ptr<Timer> stopped = clock.createTimer();
  stopped->start(0ms, false, [&] { fired.push_back("stopped"); });
  stopped->stop();

  ASSERT_TRUE(testing::spinUntil([&] { return restarts == 3 && ticks == 2 && !once; }));
  // Keeps the loop turning after the expected shots, so that a surplus one would show in the
  // counts below.
  testing::spin(20);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "once"), 1);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "again"), 3);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "tick"), 2);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), "stopped"), 0);
  EXPECT_FALSE(again->isActive());
  EXPECT_FALSE(repeating->isActive());

  // A timer made and started on a worker thread fires there, and the thread can end afterwards
  // with a timer of its own still running.
  QThread worker;
  QObject anchor;
  // With the anchor living on the worker, the invokeMethod call below queues its lambda to run
  // there.
  anchor.moveToThread(&worker);
  worker.start();
  std::atomic<bool> workerFired{false};
  std::unique_ptr<Timer> leftRunning;
  QMetaObject::invokeMethod(&anchor, [&] {
    auto timer = systemClock().createTimer();
    timer->start(1ms, false, [&, raw = timer.get()] {
      workerFired = QThread::currentThread() == &worker;
      delete raw;
    });
    // The callback owns the timer from here and deletes it; otherwise it would be destroyed when
    // this lambda returns, before its 1 ms is up.
    timer.release();
    leftRunning = systemClock().createTimer();
    leftRunning->start(std::chrono::hours(1), false, [] {});
  });
  // The flag is set from the worker's event loop after the queued lambda has returned, so
  // leftRunning is already assigned by then.
  ASSERT_TRUE(testing::spinUntil([&] { return workerFired.load(); }));
  worker.quit();
  worker.wait();
  QMetaObject::invokeMethod(&anchor, [] {}, Qt::DirectConnection);
  EXPECT_FALSE(leftRunning->isActive());  // its thread is gone
}

}  // namespace
}  // namespace korvel
