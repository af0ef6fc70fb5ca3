// The script engine's collection at rest: once after the user's action settled, never while the
// window draws or the user works, and not at all while the user does nothing.
#include "shell/ui/idle_collector.h"

#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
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

// What hidden screens hold is let go at the rest before the collection marks it, also when a
// screen was left between a rest's release and its collection (a back: frames, no input). The
// collection still comes at that rest.
TEST(IdleCollector, AScreenLeftAfterTheReleaseIsLetGoBeforeTheCollection) {
  Resting r;
  int hidden = 1, releases = 0;
  r.collector.setRelease([&] {
    ++releases;
    const bool went = hidden > 0;
    hidden = 0;
    return went;
  });

  // Nothing between the release and the collection: one release, then the collection a rest later.
  r.collector.noteInput();
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(r.collected, 0);
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(r.collected, 1);

  // A press, its release, then a back before the collection hides another screen.
  r.collector.noteInput();
  hidden = 1;
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  ASSERT_EQ(releases, 2);
  hidden = 1;
  r.frames(10);
  r.clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(r.collected, 2);
  EXPECT_EQ(r.clock.pendingTimers(), 0);
}

// A collector installed on a window of its own, with nobody at work and nothing scrolled.
struct Installed {
  FakeClock clock;
  QQmlEngine engine;
  QQuickWindow window;
  KorvelIdleCollector* collector =
      KorvelIdleCollector::install(&engine, &window, clock, {[] { return false; }, [] { return std::int64_t(0); }});
  void press() {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&window, &key);
  }
};

TEST(IdleCollector, InstalledOnAWindowFreesTheScriptsGarbageAfterAnInput) {
  Installed app;
  auto& [clock, engine, window, collector] = app;
  ASSERT_NE(collector, nullptr);
  QPointer<QObject> garbage;
  {
    auto* made = new QObject;
    garbage = made;
    QJSValue wrapped = engine.newQObject(made);
    ASSERT_EQ(QQmlEngine::objectOwnership(made), QQmlEngine::JavaScriptOwnership);
  }
  app.press();
  clock.advance(KorvelIdleCollector::kQuietMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(collector->collections(), 1);
  EXPECT_TRUE(garbage.isNull());
}

// Two lists scrolled through, one under a page that went hidden (a tab away): every collection
// would mark the delegates it pooled for a return. They go at the rest, in a turn of their own
// before the collection; the shown list keeps its pool, and the hidden one, shown again, lays out
// its rows as before.
TEST(IdleCollector, HiddenViewsLetTheirPooledDelegatesGoATurnBeforeTheCollection) {
  Installed app;
  auto& [clock, engine, window, collector] = app;
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
Item {
  width: 400; height: 400
  Component {
    id: row
    Rectangle { required property int index; width: 200; height: 40; Text { text: parent.index } }
  }
  ListView { objectName: "shown"; width: 200; height: 400; model: 100; reuseItems: true; delegate: row }
  Item {
    objectName: "page"; x: 200
    ListView { objectName: "covered"; width: 200; height: 400; model: 100; reuseItems: true; delegate: row }
  }
})", QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
  root->setParentItem(window.contentItem());
  QQuickItem* shown = root->findChild<QQuickItem*>(QStringLiteral("shown"));
  QQuickItem* covered = root->findChild<QQuickItem*>(QStringLiteral("covered"));
  const auto rows = [](QQuickItem* list) { return list->property("contentItem").value<QQuickItem*>()->childItems().size(); };
  for (QQuickItem* list : {shown, covered}) {
    for (int screen = 1; screen <= 6; ++screen) {
      list->setProperty("contentY", screen * 400);
      QMetaObject::invokeMethod(list, "forceLayout");
    }
    list->setProperty("contentY", 0);
    QMetaObject::invokeMethod(list, "forceLayout");
  }
  const qsizetype shownRows = rows(shown), coveredRows = rows(covered);
  ASSERT_GT(coveredRows, 10 + 2);  // the rows in view and the pool
  root->findChild<QQuickItem*>(QStringLiteral("page"))->setVisible(false);

  app.press();
  clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(collector->collections(), 0);
  EXPECT_EQ(rows(shown), shownRows);
  EXPECT_LE(rows(covered), 10 + 2);
  clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(collector->collections(), 1);

  root->findChild<QQuickItem*>(QStringLiteral("page"))->setVisible(true);
  covered->setProperty("contentY", 3600);
  QMetaObject::invokeMethod(covered, "forceLayout");
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(covered, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 100 - 5));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(covered->property("reuseItems").toBool());
}

// Pages that asked to give their rows back at a rest: a list and a grid of kept cells under a page
// that went hidden, beside a shown list that asked too. At the rest the hidden ones let every row
// go, and the collection follows at the next rest; shown again, they make their rows in that turn,
// before any rest, where they were scrolled, and a later rest with them shown takes nothing.
TEST(IdleCollector, HiddenPagesThatAskedLetTheirRowsGoAtARestAndMakeThemAgainAsTheyShow) {
  Installed app;
  auto& [clock, engine, window, collector] = app;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import Korvel
Item {
  width: 600; height: 400
  Component {
    id: row
    Rectangle { required property int index; width: 200; height: 40; Text { text: parent.index } }
  }
  ListView {
    objectName: "shown"; width: 200; height: 400; reuseItems: true; delegate: row
    model: KorvelRestRelease.released ? null : 100
  }
  Item {
    objectName: "page"; x: 200
    ListView {
      objectName: "list"; width: 200; height: 400; reuseItems: true; delegate: row
      model: KorvelRestRelease.released ? null : 100
    }
    KorvelReusedGrid {
      objectName: "grid"; x: 200; width: 200; height: 400; columns: 2; cellHeight: 50; budgetMs: 0
      itemCount: KorvelRestRelease.released ? 0 : 40
      cell: Rectangle { property int cellIndex: -1 }
    }
  }
})", QUrl());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
  root->setParentItem(window.contentItem());
  const auto child = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
  QQuickItem* page = child("page");
  const auto rows = [&](const char* name) {
    QQuickItem* view = child(name);
    QMetaObject::invokeMethod(view, "forceLayout");
    int shown = 0;
    for (QQuickItem* item : view->property("contentItem").value<QQuickItem*>()->childItems()) shown += item->isVisible();
    return shown;
  };
  child("list")->setProperty("contentY", 1200);
  const int shownRows = rows("shown"), listRows = rows("list"), gridRows = rows("grid");
  ASSERT_GE(listRows, 10);
  ASSERT_GE(gridRows, 8);
  page->setVisible(false);

  app.press();
  clock.advance(KorvelIdleCollector::kQuietMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(collector->collections(), 0);
  EXPECT_EQ(rows("shown"), shownRows);
  EXPECT_EQ(child("list")->property("contentItem").value<QQuickItem*>()->childItems().size(), 0);
  EXPECT_EQ(child("grid")->property("contentItem").value<QQuickItem*>()->childItems().size(), 0);
  clock.advance(KorvelIdleCollector::kQuietMs);
  EXPECT_EQ(collector->collections(), 1);

  page->setVisible(true);
  EXPECT_EQ(rows("list"), listRows);
  EXPECT_EQ(rows("grid"), gridRows);
  // Where it was scrolled: the row at 1,200 is the thirtieth.
  EXPECT_EQ(child("list")->property("contentY").toReal(), 1200);
  QQuickItem* thirtieth = nullptr;
  QMetaObject::invokeMethod(child("list"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, thirtieth), Q_ARG(int, 30));
  ASSERT_NE(thirtieth, nullptr);
  EXPECT_TRUE(thirtieth->isVisible());

  app.press();
  clock.advance(2 * KorvelIdleCollector::kQuietMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(collector->collections(), 2);
  EXPECT_EQ(rows("list"), listRows);
  EXPECT_EQ(rows("grid"), gridRows);
  EXPECT_EQ(rows("shown"), shownRows);
}

}  // namespace
}  // namespace korvel
