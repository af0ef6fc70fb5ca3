// Progress animations run only where they can be seen: a spinner under a layer that a page stands
// over (one made under the cover too) or in a hidden window stops, and runs again once uncovered;
// a floating notice of a covered page still shows but its spinner rests, and a covered connection
// badge does not ripple.
#include "views/ui/cover_state.h"

#include "quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// The rotation of a spinner (LoadingSpinner, BusyIndicator) is its only animator.
bool spins(QQuickItem* spinner) {
  // A null spinner reads as stopped, so an EXPECT_FALSE alone cannot tell a resting spinner from a
  // missing one; the EXPECT_TRUE on the same item elsewhere in the test shows that it was found.
  if (!spinner) return false;
  // The animator's class is private to Qt Quick, so it is matched by name with `inherits`; the
  // first one found in the spinner's QObject tree decides.
  for (QObject* o : spinner->findChildren<QObject*>())
    if (o->inherits("QQuickRotationAnimator")) return o->property("running").toBool();
  // A spinner without an animator fails the test here instead of passing as stopped; ADD_FAILURE
  // does not leave the function, hence the return after it.
  ADD_FAILURE() << "no rotation under " << spinner->objectName().toStdString();
  return false;
}

// Depth-first search of the visual tree, `from` itself included. It matches a prefix because the
// class name of a type written in QML carries a generated suffix, as in LoadingSpinner_QMLTYPE_7.
// Null in gives null out.
QQuickItem* byType(QQuickItem* from, const char* type) {
  if (!from) return nullptr;
  if (QByteArray(from->metaObject()->className()).startsWith(type)) return from;
  for (QQuickItem* c : from->childItems())
    if (QQuickItem* hit = byType(c, type)) return hit;
  return nullptr;
}

TEST(CoverState, SpinnersUnderACoveredLayerOrInAHiddenWindowStop) {
  QuickScene scene(R"(
    Item {
      property alias cover: layer
      property alias later: later
      Item {
        id: layer
        property bool stands: false
        KorvelCover.hides: stands
        Item {
          LoadingSpinner { objectName: "ring" }
          BusyIndicator { objectName: "busy"; running: true }
        }
        Loader { id: later; active: false; sourceComponent: LoadingSpinner { objectName: "later" } }
      }
      LoadingSpinner { objectName: "outside"; x: 100 }
    }
  )", QSize(200, 200));
  // The layer and the Loader have ids but no objectName, so the scene hands them out through
  // aliases on its root.
  QObject* layer = scene.root->property("cover").value<QObject*>();
  QObject* later = scene.root->property("later").value<QObject*>();
  ASSERT_TRUE(layer && later);
  QQuickItem* ring = scene.item("ring");
  QQuickItem* busy = scene.item("busy");
  QQuickItem* outside = scene.item("outside");
  EXPECT_TRUE(spins(ring));
  EXPECT_TRUE(spins(busy));
  EXPECT_TRUE(spins(outside));

  layer->setProperty("stands", true);
  EXPECT_FALSE(spins(ring)) << "a page stands over its layer";
  EXPECT_FALSE(spins(busy));
  EXPECT_TRUE(spins(outside)) << "outside the covered layer";
  // A Loader builds synchronously unless told otherwise, so its spinner exists by the next line;
  // before this there is no item of that name to look up.
  later->setProperty("active", true);
  EXPECT_FALSE(spins(scene.item("later"))) << "made under the cover";

  layer->setProperty("stands", false);
  EXPECT_TRUE(spins(ring));
  EXPECT_TRUE(spins(busy));
  EXPECT_TRUE(spins(scene.item("later")));

  scene.window.hide();
  EXPECT_FALSE(spins(ring)) << "a hidden window draws nothing";
  EXPECT_FALSE(spins(outside));
  scene.window.show();
  // A window is exposed some time after show() returns, so the spinners are read only once the
  // wait is over.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
  EXPECT_TRUE(spins(ring));
  EXPECT_TRUE(spins(outside));
}

TEST(CoverState, ACoveredPagesNoticeStillShowsButItsSpinnerRests) {
  QuickScene scene(R"(
    Item {
      property alias cover: layer
      Item {
        id: layer
        property bool stands: true
        KorvelCover.hides: stands
        FloatingKorvelNotice {
          id: notice
          LoadingFeedback { width: 300; label: "Preparing" }
        }
      }
      property alias notice: notice
    }
  )", QSize(480, 400));
  // `stands` is true from the start here, so the notice is built under the cover, not covered
  // later.
  QObject* layer = scene.root->property("cover").value<QObject*>();
  QObject* notice = scene.root->property("notice").value<QObject*>();
  QQuickItem* pill = scene.item("pill");
  ASSERT_TRUE(layer && notice && pill);
  notice->setProperty("t", 1);  // its entrance done
  // The notice's shell floats over the window, outside the layer that holds the notice.
  QQuickItem* shell = pill->parentItem();
  // The search starts from the shell because the layer's own child items do not lead to it. A null
  // shell gives a null ring, so one ASSERT after the call covers both.
  QQuickItem* ring = byType(shell, "LoadingSpinner");
  ASSERT_TRUE(shell && ring);
  EXPECT_TRUE(shell->isVisible() && pill->isVisible()) << "the notice is part of what shows over its page";
  EXPECT_FALSE(spins(ring)) << "the work it tells of waits under the page over its own";

  layer->setProperty("stands", false);
  EXPECT_TRUE(spins(ring));
  layer->setProperty("stands", true);
  EXPECT_FALSE(spins(ring));
}

// The badge gets a plain QtObject as its state, so the test can emit `ripple` itself and `pulsing`
// stays true throughout: between the checks only the cover changes.
TEST(CoverState, ACoveredConnectionBadgeDoesNotRipple) {
  QuickScene scene(R"(
    Item {
      property alias cover: layer
      property alias state: state
      QtObject {
        id: state
        signal ripple()
        property bool pulsing: true
        property bool attention: false
        property int rippleMs: 1200
        property string accessibleLabel: "Connected"
        property bool enabled: true
        property string explanation: ""
        property string icon: ""
        property string text: "Ready"
        function tap() {}
        function longPress() {}
      }
      Item {
        id: layer
        property bool stands: true
        KorvelCover.hides: stands
        KorvelConnectionBadge { badge: state }
      }
    }
  )", QSize(400, 200));
  QObject* layer = scene.root->property("cover").value<QObject*>();
  QObject* state = scene.root->property("state").value<QObject*>();
  ASSERT_TRUE(layer && state);
  QObject* ripple = nullptr;
  // The animation has no name to find it by, so it is picked out by its class and by the property
  // it animates, `t`.
  for (QObject* o : scene.root->findChildren<QObject*>())
    if (o->inherits("QQuickNumberAnimation") && o->property("property").toString() == "t") ripple = o;
  ASSERT_TRUE(ripple);
  // Invoking a signal by name emits it, and handlers on the same thread run before the call
  // returns, so `running` can be read at once.
  QMetaObject::invokeMethod(state, "ripple");
  EXPECT_FALSE(ripple->property("running").toBool()) << "nobody would see it";

  layer->setProperty("stands", false);
  QMetaObject::invokeMethod(state, "ripple");
  EXPECT_TRUE(ripple->property("running").toBool());
  // No event loop turn passes between the ripple's start and this line, so the animation cannot
  // have run out by itself; a stop seen here comes from the cover.
  layer->setProperty("stands", true);
  EXPECT_FALSE(ripple->property("running").toBool()) << "a page came over it";
}

}  // namespace
}  // namespace korvel
