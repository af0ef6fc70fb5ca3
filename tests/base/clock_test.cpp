#include "base/clock.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <QObject>
#include <gtest/gtest.h>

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
  late->start(300ms, false, [&] { fired.push_back("late@" + std::to_string(clock.monotonic().count() / 1000)); });
  early->start(100ms, false, [&] { fired.push_back("early@" + std::to_string(clock.monotonic().count() / 1000)); });
  tie->start(100ms, false, [&] { fired.push_back("tie@" + std::to_string(clock.monotonic().count() / 1000)); });

  EXPECT_TRUE(fired.empty()) << "nothing fires before time moves";
  clock.advance(99ms);
  EXPECT_TRUE(fired.empty());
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
  EXPECT_EQ(&appClock(), &systemClock());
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

}  // namespace
}  // namespace korvel
