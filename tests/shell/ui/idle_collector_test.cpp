// The script engine's collection at rest: once after the user's action settled, never while the
// window draws or the user works, and not at all while the user does nothing.
#include "shell/ui/idle_collector.h"

#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

struct Resting {
  FakeClock clock;
  bool busy = false;
  std::int64_t lastScroll = 0;
  int collected = 0;
  KorvelIdleCollector collector{clock, [this] { ++collected; }, {[this] { return busy; }, [this] { return lastScroll; }}};
  void frames(int count, Duration apart = 16ms) {
    for (int i = 0; i < count; ++i) {
      collector.noteFrame();
      clock.advance(apart);
    }
  }
};

TEST(IdleCollector, CollectsOnceTheAppWentQuietAndThenRestsWithoutATimer) {
  Resting r;
  r.collector.noteInput();
  r.frames(20);
  r.clock.advance(KorvelIdleCollector::kQuietMs - 20ms);
  EXPECT_EQ(r.collected, 0);
  r.clock.advance(20ms);
  EXPECT_EQ(r.collected, 1);
  r.clock.advance(60s);
  EXPECT_EQ(r.collected, 1);
  EXPECT_EQ(r.clock.pendingTimers(), 0);
  // The next press makes it worth another.
  r.collector.noteInput();
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(r.collected, 2);
}

TEST(IdleCollector, WaitsWhileFramesComeAndWhileTheUserHoldsOrScrolls) {
  Resting r;
  // An animation of two seconds: every frame puts the rest off.
  r.collector.noteInput();
  r.frames(125);
  EXPECT_EQ(r.collected, 0);
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(r.collected, 1);

  // A finger held still makes no frames, but the user is at work.
  r.collector.noteInput();
  r.busy = true;
  r.clock.advance(5s);
  EXPECT_EQ(r.collected, 1);
  r.busy = false;
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(r.collected, 2);
}

TEST(IdleCollector, AnAmbientPulseCollectsNothingButAScrollDoes) {
  Resting r;
  // The connection badge's ripple, every 1.25 s for a minute, with nobody at the window.
  for (int i = 0; i < 48; ++i) {
    r.frames(50);
    r.clock.advance(450ms);
  }
  EXPECT_EQ(r.collected, 0);
  EXPECT_EQ(r.clock.pendingTimers(), 0);
  // A view scrolled without a press (a wheel over another window, a list moved by its owner).
  r.lastScroll = 1234;
  r.frames(12);
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(r.collected, 1);
  r.frames(50);
  r.clock.advance(5s);
  EXPECT_EQ(r.collected, 1);
}

TEST(IdleCollector, InstalledOnAWindowFreesTheScriptsGarbageAfterAnInput) {
  FakeClock clock;
  QQmlEngine engine;
  QQuickWindow window;
  KorvelIdleCollector* collector =
      KorvelIdleCollector::install(&engine, &window, clock, {[] { return false; }, [] { return std::int64_t(0); }});
  ASSERT_NE(collector, nullptr);
  QPointer<QObject> garbage;
  {
    auto* made = new QObject;
    garbage = made;
    QJSValue wrapped = engine.newQObject(made);
    ASSERT_EQ(QQmlEngine::objectOwnership(made), QQmlEngine::JavaScriptOwnership);
  }
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(&window, &key);
  clock.advance(KorvelIdleCollector::kQuietMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(collector->collections(), 1);
  EXPECT_TRUE(garbage.isNull());
}

}  // namespace
}  // namespace korvel
