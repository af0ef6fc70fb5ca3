// What the start-up cover and the root view do to the views beneath: running animations pause
// while covered (those started under the cover too) and exactly those resume, and no scroll view
// bounces past its edges, a view made later included.
#include "shell/ui/animation_pause.h"

#include "views/ui/quick_scene.h"

#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// A paused QML animation still reports running as true, so both properties are needed to tell that
// it moves.
bool runningFree(QObject* animation) {
  return animation->property("running").toBool() && !animation->property("paused").toBool();
}

TEST(StartupCover, PausesTheChildsAnimationsAndResumesExactlyThose) {
  // The pause targets `child`, which holds each case: a plain animation, a group, one paused by
  // hand, a Behavior, and a Loader that is filled later. `outside` runs beside it as the control.
  QuickScene scene(R"(
    Item {
      property alias pause: pause
      property alias later: later
      Item {
        id: child
        objectName: "child"
        property real spin: 0
        property real pulse: 0
        NumberAnimation on spin { objectName: "spin"; from: 0; to: 1; duration: 900; loops: Animation.Infinite }
        SequentialAnimation on pulse {
          objectName: "pulse"; loops: Animation.Infinite
          NumberAnimation { objectName: "pulseIn"; to: 1; duration: 300 }
          NumberAnimation { to: 0; duration: 300 }
        }
        NumberAnimation { objectName: "held"; target: child; property: "pulse"; to: 1; duration: 900; running: true }
        Rectangle { objectName: "mover"; width: 10; height: 10; Behavior on x { NumberAnimation { objectName: "behavior"; duration: 500 } } }
        Loader {
          id: later
          active: false
          sourceComponent: Item {
            property real w: 0
            NumberAnimation on w { objectName: "laterSpin"; from: 0; to: 1; duration: 900; loops: Animation.Infinite }
          }
        }
      }
      Item {
        property real outside: 0
        NumberAnimation on outside { objectName: "outside"; from: 0; to: 1; duration: 900; loops: Animation.Infinite }
      }
      KorvelAnimationPause { id: pause; target: child }
    }
  )", QSize(200, 200));
  auto* pause = qobject_cast<KorvelAnimationPause*>(scene.root->property("pause").value<QObject*>());
  ASSERT_TRUE(pause);
  QObject* spin = scene.child("spin");
  QObject* pulse = scene.child("pulse");
  QObject* held = scene.child("held");
  QObject* outside = scene.child("outside");
  ASSERT_TRUE(spin && pulse && held && outside);
  // Makes sure the animation runs beforehand; otherwise the checks after the pause would say
  // nothing about what the pause did.
  ASSERT_TRUE(runningFree(spin));
  held->setProperty("paused", true);  // the page paused this one itself

  pause->setPaused(true);
  EXPECT_TRUE(spin->property("paused").toBool());
  EXPECT_TRUE(pulse->property("paused").toBool()) << "a group pauses as a whole";
  EXPECT_TRUE(runningFree(outside)) << "only what lies beneath is paused";
  // The two are spin and pulse. pulseIn stops with its group, held was paused before, the Behavior
  // is left out, and outside is not under the target.
  EXPECT_EQ(pause->pausedCount(), 2) << "no Behavior, no group member, nothing already paused";

  // An animation started under the cover is caught after the frame it started in.
  scene.root->property("later").value<QObject*>()->setProperty("active", true);
  // The Loader creates laterSpin at once, but the pause catches it after a frame, so frames have
  // to pass before it is checked.
  scene.frames();
  QObject* laterSpin = scene.child("laterSpin");
  ASSERT_TRUE(laterSpin);
  EXPECT_TRUE(laterSpin->property("paused").toBool());
  EXPECT_EQ(pause->pausedCount(), 3);

  // Only the three animations it paused are released. Setting every animation under the target to
  // unpaused would also start held, against the page's own wish.
  pause->setPaused(false);
  EXPECT_TRUE(runningFree(spin));
  EXPECT_TRUE(runningFree(pulse));
  EXPECT_TRUE(runningFree(laterSpin));
  EXPECT_TRUE(held->property("paused").toBool()) << "what the page paused itself stays paused";
  EXPECT_EQ(pause->pausedCount(), 0);
}

TEST(StartupCover, NoScrollViewBouncesPastItsEdges) {
  // The Flickable asks for overshoot explicitly, so the test shows that KorvelScrollBehavior
  // overrides a view's own setting. The ListView behind the Loader does not exist yet when the
  // behavior is set up.
  QuickScene scene(R"(
    Item {
      id: top
      property alias later: later
      Flickable {
        objectName: "flick"
        width: 200; height: 200
        contentHeight: 1000
        boundsBehavior: Flickable.DragAndOvershootBounds
        Rectangle { width: 200; height: 1000; color: "#E9DEFF" }
      }
      Loader {
        id: later
        active: false
        x: 200
        sourceComponent: ListView { objectName: "list"; width: 200; height: 200; model: 50; delegate: Text { text: index } }
      }
      KorvelScrollBehavior { root: top }
    }
  )", QSize(400, 200));
  QQuickItem* flick = scene.item("flick");
  ASSERT_TRUE(flick);
  // 0 is Flickable.StopAtBounds.
  EXPECT_EQ(flick->property("boundsBehavior").toInt(), 0);
  // A drag down at the top moves nothing.
  QTest::mousePress(&scene.window, Qt::LeftButton, {}, QPoint(100, 20));
  // Pulls 140 px down in steps of 10 px with the content already at its top. A view that gives way
  // would show a negative contentY.
  for (int y = 30; y <= 160; y += 10) QTest::mouseMove(&scene.window, QPoint(100, y), 10);
  // Read while the button is still down, because after the release a bouncing view returns to 0
  // and would look the same.
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
  QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QPoint(100, 160));

  scene.root->property("later").value<QObject*>()->setProperty("active", true);
  scene.frames();
  QQuickItem* list = scene.item("list");
  ASSERT_TRUE(list);
  // A view made later stops at its bounds too, from the first drag on it.
  QTest::mousePress(&scene.window, Qt::LeftButton, {}, QPoint(300, 20));
  // The list starts at x 200, so x 300 is its middle. A ListView overshoots by default, so
  // contentY stays 0 only if the new view was reached before this drag.
  for (int y = 30; y <= 160; y += 10) QTest::mouseMove(&scene.window, QPoint(300, y), 10);
  EXPECT_EQ(list->property("contentY").toDouble(), 0);
  QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QPoint(300, 160));
  EXPECT_EQ(list->property("boundsBehavior").toInt(), 0);
}

}  // namespace
}  // namespace korvel
