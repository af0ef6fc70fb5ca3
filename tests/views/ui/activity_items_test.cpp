#include "views/ui/activity_items.h"

#include "base/platform/app_lifecycle.h"
#include "quick_scene.h"
#include "support/fake_clock.h"
#include "support/png_output.h"

#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace korvel {
namespace {

using testing::QuickScene;

struct WithBudget : ::testing::Test {
  KorvelWorkBudget budget;
  void SetUp() override { KorvelWorkBudget::overrideInstance(&budget); }
  void TearDown() override {
    KorvelWorkBudget::overrideInstance(nullptr);
    ReducedAnimations::instance().setRequested(false);
  }
};

using InteractionBoundary = WithBudget;

TEST_F(InteractionBoundary, HoldsOneLeasePerFingerAndReleasesThemWithTheWindow) {
  auto scene = std::make_unique<QuickScene>(R"(
KorvelScrollActivity { Rectangle { anchors.fill: parent; color: "gray" } }
)", QSize(300, 300));
  ASSERT_TRUE(scene->root);
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  QTest::touchEvent(&scene->window, touch.get()).press(0, {50, 50}).press(1, {150, 150});
  EXPECT_EQ(budget.activeInteractions(), 2);
  QTest::touchEvent(&scene->window, touch.get()).release(0, {50, 50}).stationary(1);
  EXPECT_EQ(budget.activeInteractions(), 1);

  // A press for a point that is already down opens nothing.
  QList<QEventPoint> again{QEventPoint(1, QEventPoint::Pressed, QPointF(150, 150), QPointF(150, 150))};
  QTouchEvent repeated(QEvent::TouchUpdate, touch.get(), Qt::NoModifier, again);
  QCoreApplication::sendEvent(&scene->window, &repeated);
  EXPECT_EQ(budget.activeInteractions(), 1);

  // A mouse is one pointer whatever its buttons.
  QTest::mousePress(&scene->window, Qt::LeftButton, {}, {20, 20});
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::RightButton,
                    Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&scene->window, &right);
  EXPECT_EQ(budget.activeInteractions(), 2);
  QMouseEvent leftUp(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::RightButton,
                     Qt::NoModifier);
  QCoreApplication::sendEvent(&scene->window, &leftUp);
  EXPECT_EQ(budget.activeInteractions(), 2) << "the right button is still down";

  scene->window.close();
  EXPECT_EQ(budget.activeInteractions(), 0);
  scene.reset();
  EXPECT_EQ(budget.activeInteractions(), 0);
}

TEST_F(InteractionBoundary, ScrollViewsCarryTheNotifier) {
  QuickScene scene(R"(
KorvelScrollActivity {
    Flickable {
        objectName: "list"; anchors.fill: parent; contentHeight: 3000
        KorvelScrollActivity.notifies: true
    }
}
)", QSize(300, 300));
  ASSERT_TRUE(scene.root);
  auto& clock = KorvelScrollActivity::clock();
  const auto before = clock.lastEvent();
  QTest::qWait(5);
  scene.child("list")->setProperty("contentY", 200);  // a programmatic scroll counts too
  EXPECT_GT(clock.lastEvent(), before);
  EXPECT_TRUE(KorvelScrollActivity::active());
  EXPECT_TRUE(budget.interactive());
}

using DeferredPreviewView = WithBudget;

const char* const kGrid = R"(
Flickable {
    id: list
    objectName: "list"
    clip: true
    contentHeight: 40000
    maximumFlickVelocity: 8000
    property alias near: near
    property alias far: far
    KorvelDeferredPreview {
        id: near; objectName: "near"; y: 10; width: 100; height: 100; request: "a"
        placeholder: Component { Rectangle { objectName: "placeholder"; color: "gray" } }
        builder: Component { Rectangle { objectName: "image-" + near.request; color: "orange" } }
    }
    KorvelDeferredPreview {
        id: far; objectName: "far"; y: 2000; width: 100; height: 100; request: "b"
        placeholder: Component { Rectangle { color: "gray" } }
        builder: Component { Rectangle { color: "orange" } }
    }
    Item {
        objectName: "centre"; y: 3000; width: 100; height: 100
        KorvelCenterPreview.active: true
        KorvelDeferredPreview {
            objectName: "centred"; anchors.fill: parent; request: "c"
            placeholder: Component { Rectangle { color: "gray" } }
            builder: Component { Rectangle { color: "orange" } }
        }
    }
}
)";

TEST_F(DeferredPreviewView, ClippedAwayPreviewWaitsUntilItScrollsIntoView) {
  QuickScene scene(kGrid, QSize(300, 400));
  ASSERT_TRUE(scene.root);
  auto* near = scene.child<KorvelDeferredPreview>("near");
  auto* far = scene.child<KorvelDeferredPreview>("far");
  auto* centred = scene.child<KorvelDeferredPreview>("centred");
  EXPECT_TRUE(centred->built()) << "built at once under a centred preview";
  EXPECT_TRUE(QTest::qWaitFor([&] { return near->built(); }, 2000));
  scene.frames(5);
  EXPECT_FALSE(far->built()) << "its placeholder was never seen";
  scene.root->setProperty("contentY", 1900);
  EXPECT_TRUE(QTest::qWaitFor([&] { return far->built(); }, 2000));

  // A new request keeps the old content until the new one builds.
  scene.root->setProperty("contentY", 0);
  scene.frames();
  QQuickItem* old = near->content();
  ASSERT_TRUE(old);
  scene.root->setProperty("contentY", 0);
  QMetaObject::invokeMethod(scene.root.get(), "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -8000));  // down the content
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::abs(scene.root->property("verticalVelocity").toReal()) > kPreviewDeferVelocity; }, 1000));
  near->setRequest(QStringLiteral("a2"));
  EXPECT_EQ(near->content(), old);
  EXPECT_TRUE(old->isVisible());
  // During the fling it waits for the velocity to drop; out of sight by then, it waits to be seen
  // again, its old content kept, and builds once scrolled back to.
  bool builtFast = false;
  const auto builtA2 = [&] {
    if (near->builtFor() == QVariant(QStringLiteral("a2")) &&
        std::abs(scene.root->property("verticalVelocity").toReal()) > kPreviewDeferVelocity)
      builtFast = true;
    return near->builtFor() == QVariant(QStringLiteral("a2"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return builtA2() || !scene.root->property("moving").toBool(); }, 10000));
  scene.frames(10);
  EXPECT_NE(near->builtFor(), QVariant(QStringLiteral("a2"))) << "built out of sight as the fling slowed";
  EXPECT_EQ(near->content(), old);
  scene.root->setProperty("contentY", 0);
  EXPECT_TRUE(QTest::qWaitFor(builtA2, 5000));
  EXPECT_FALSE(builtFast);
  EXPECT_EQ(near->content()->objectName(), QStringLiteral("image-a2"));

  // A preview taken out of its scene while it waits (a released delegate) builds nothing.
  QMetaObject::invokeMethod(scene.root.get(), "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -8000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::abs(scene.root->property("verticalVelocity").toReal()) > kPreviewDeferVelocity; }, 1000));
  near->setRequest(QStringLiteral("a3"));
  near->setParentItem(nullptr);
  QTest::qWait(300);
  EXPECT_EQ(near->builtFor(), QVariant(QStringLiteral("a2")));
}

// How a test moves a scroll view's content, a frame of the fake clock at a time: positions set in
// code, or a drag of its bar's handle (pressed at `barX` and left pressed).
enum class MovedBy { Code, Bar };
struct Motion {
  MovedBy by;
  double step;  // a frame: logical pixels of content, or of the bar's handle
  int frames = 30;
};
void move(QuickScene& scene, testing::FakeClock& clock, const Motion& m, int barX) {
  if (m.by == MovedBy::Bar) QTest::mousePress(&scene.window, Qt::LeftButton, {}, QPoint(barX, 3));
  for (int frame = 1; frame <= m.frames; ++frame) {
    clock.advance(std::chrono::milliseconds(16));
    if (m.by == MovedBy::Code)
      scene.root->setProperty("contentY", frame * m.step);
    else
      QTest::mouseMove(&scene.window, QPoint(barX, 3 + int(frame * m.step)));
    scene.frames(1);
  }
}
void release(QuickScene& scene, const Motion& m, int barX) {
  if (m.by == MovedBy::Bar) QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, QPoint(barX, 3 + int(m.frames * m.step)));
}
struct MotionCase {
  const char* name;
  Motion motion;
  bool held;  // faster than previews follow
};
const MotionCase kFastAndSlow[] = {
    {"a screen a frame set in code", {MovedBy::Code, 400}, true},
    {"a drag of its bar", {MovedBy::Bar, 2}, true},
    {"a slow move", {MovedBy::Code, 20}, false},
};

// Content moving faster than previews follow holds them back however it moves: a screen a frame
// set in code (keys held, jumps one after another) or a drag of its bar, neither of which tells a
// fling's speed. A slow move builds as it goes; once the content stood still, what it shows builds.
TEST_F(DeferredPreviewView, HeldWhileTheContentMovesFastHoweverItMoves) {
  using std::chrono::milliseconds;
  for (const MotionCase& c : kFastAndSlow) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    testing::ScopedAppClock installed(clock);
    QuickScene scene(R"(
ListView {
    clip: true
    model: 2000
    ScrollBar.vertical: ScrollBar { objectName: "bar"; policy: ScrollBar.AlwaysOn; width: 20 }
    delegate: KorvelDeferredPreview {
        required property int index
        width: 100; height: 100; request: "p" + index
        placeholder: Component { Rectangle { color: "gray" } }
        builder: Component { Rectangle { color: "orange" } }
    }
}
)", QSize(300, 400));
    ASSERT_TRUE(scene.root);
    const auto shownBuilt = [&] {
      const int index = int(scene.root->property("contentY").toReal() / 100) + 1;
      QQuickItem* cell = nullptr;
      QMetaObject::invokeMethod(scene.root.get(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(int, index));
      auto* preview = qobject_cast<KorvelDeferredPreview*>(cell);
      return preview && preview->builtFor() == QVariant(QStringLiteral("p%1").arg(index));
    };
    ASSERT_TRUE(QTest::qWaitFor(shownBuilt, 2000));
    clock.advance(std::chrono::seconds(1));
    const int before = KorvelDeferredPreview::buildCount();
    move(scene, clock, c.motion, 290);
    const double travelled = scene.root->property("contentY").toReal();
    const int built = KorvelDeferredPreview::buildCount() - before;
    if (c.held) {
      ASSERT_GT(travelled, 30 * 300.0) << "it passed 30 screens";
      // The first move from standing still is a jump: the screen it lands on builds at once.
      EXPECT_LE(built, 12) << "of " << travelled / 100 << " cells passed";
      EXPECT_FALSE(shownBuilt());
    } else {
      EXPECT_GE(built, int(travelled / 100)) << "every cell it brought in built as it came";
    }
    release(scene, c.motion, 290);
    clock.advance(kContentMotionQuiet + milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor(shownBuilt, 2000)) << "it stood still";
  }
}

// A grid's tiles start their reads on their paint report: over content moving faster than previews
// follow, however it moves, a tile seen in passing reports nothing, and the tiles it stops on
// report once it stood still. A slow move reports every tile it brings in, and a single jump from
// standing still the tiles it lands on at once.
TEST_F(DeferredPreviewView, GridTilesReportNoPaintWhileTheContentMovesFast) {
  using std::chrono::milliseconds;
  std::vector<MotionCase> cases(std::begin(kFastAndSlow), std::end(kFastAndSlow));
  cases.push_back({"a jump", {MovedBy::Code, 20000, 1}, false});
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    testing::ScopedAppClock installed(clock);
    QuickScene scene(R"(
GridView {
    id: grid
    property int reads: 0
    clip: true
    cellWidth: 100; cellHeight: 100
    model: 6000
    ScrollBar.vertical: ScrollBar { objectName: "bar"; policy: ScrollBar.AlwaysOn; width: 20 }
    delegate: KorvelOnPreviewPaint {
        required property int index
        property bool read: false
        width: 100; height: 100; value: "p" + index
        onPainted: { read = true; grid.reads++ }
        Rectangle { anchors.fill: parent; anchors.margins: 2; color: "gray" }
    }
}
)", QSize(320, 400));
    ASSERT_TRUE(scene.root);
    const auto shownRead = [&] {
      const int index = int(scene.root->property("contentY").toReal() / 100) * 3 + 4;
      QQuickItem* cell = nullptr;
      QMetaObject::invokeMethod(scene.root.get(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(int, index));
      return cell && cell->property("read").toBool();
    };
    ASSERT_TRUE(QTest::qWaitFor(shownRead, 2000));
    clock.advance(std::chrono::seconds(1));
    const int before = scene.root->property("reads").toInt();
    move(scene, clock, c.motion, 310);
    const double travelled = scene.root->property("contentY").toReal();
    const int rowsPassed = int(travelled / 100);
    if (c.held) {
      ASSERT_GT(rowsPassed, 60) << "it passed 15 screens";
      // The first move from standing still is a jump: the screen it lands on reads at once.
      EXPECT_LE(scene.root->property("reads").toInt() - before, 18) << "of " << rowsPassed * 3 << " tiles passed";
      EXPECT_FALSE(shownRead());
    } else {
      scene.frames(2);
      EXPECT_TRUE(shownRead()) << "read as it came, before standing still";
      if (c.motion.frames > 1) {
        EXPECT_GE(scene.root->property("reads").toInt() - before, rowsPassed * 3) << "every tile it brought in";
      }
    }
    release(scene, c.motion, 310);
    clock.advance(kContentMotionQuiet + milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor(shownRead, 2000)) << "it stood still";
  }
}

// A kept placeholder hides under its picture while its value moves on: shown again, its paint
// watch reports the value it was given while hidden, and a value it reported never again.
TEST_F(DeferredPreviewView, PaintWatchReportsAValueGivenWhileHiddenOnceShown) {
  QuickScene scene(R"(
Item {
    property int reports: 0
    KorvelOnPreviewPaint { objectName: "watch"; width: 100; height: 100; value: 1; onPainted: parent.reports++ }
}
)", QSize(200, 200));
  ASSERT_TRUE(scene.root);
  auto* watch = scene.child<QQuickItem>("watch");
  const auto reports = [&] { return scene.root->property("reports").toInt(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports() == 1; }, 2000));
  watch->setVisible(false);
  watch->setProperty("value", 2);
  scene.window.update();
  QTest::qWait(100);
  EXPECT_EQ(reports(), 1) << "a hidden watch reports nothing";
  watch->setVisible(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return reports() == 2; }, 2000)) << "the value given while hidden";
  watch->setVisible(false);
  watch->setVisible(true);
  QTest::qWait(100);
  EXPECT_EQ(reports(), 2) << "a value reports once";
}

TEST_F(DeferredPreviewView, LoadingBarRestsInTheMiddle) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "animations off" : "at rest before its first frame");
    ReducedAnimations::instance().setRequested(reduced);
    QuickScene scene(R"(
Item {
    KorvelGridLoadingBar { objectName: "bar"; y: 10; width: 500; height: 8; color: "#ffffff" }
}
)", QSize(500, 30), false);
    ASSERT_TRUE(scene.root);
    auto* bar = scene.child<KorvelGridLoadingBar>("bar");
    bar->setHeight(8);  // taller than the real bar, so that the probe has rows to read
    scene.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    if (reduced) scene.frames(5);
    const QImage image = scene.window.grabWindow();
    auto lit = [&](int x) { return qRed(image.pixel(x, 14)) > 200; };
    EXPECT_FALSE(lit(165));
    EXPECT_TRUE(lit(175));
    EXPECT_TRUE(lit(325));
    EXPECT_FALSE(lit(335));
    if (reduced) EXPECT_FALSE(bar->running());
  }
}

TEST_F(DeferredPreviewView, LoadingBarRunsOnceSeenUnlessAnimationsAreOff) {
  QuickScene scene(R"(
Flickable {
    clip: true; contentHeight: 2000
    KorvelGridLoadingBar { objectName: "seen"; width: 200; height: 2 }
    KorvelGridLoadingBar { objectName: "hidden"; y: 1500; width: 200; height: 2 }
}
)", QSize(200, 300));
  ASSERT_TRUE(scene.root);
  auto* seen = scene.child<KorvelGridLoadingBar>("seen");
  auto* hidden = scene.child<KorvelGridLoadingBar>("hidden");
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen->running(); }, 2000));
  EXPECT_FALSE(hidden->running()) << "off screen bars cost no frames";
  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(seen->running());
  EXPECT_EQ(seen->phase(), kLoadingBarRestPhase);
}

// A bar nobody sees rests, and sweeps again once it can be seen.
TEST_F(DeferredPreviewView, LoadingBarRestsWhileItOrItsWindowIsHidden) {
  QuickScene scene(R"(
Item { KorvelGridLoadingBar { objectName: "bar"; width: 200; height: 2 } }
)", QSize(200, 300));
  ASSERT_TRUE(scene.root);
  auto* bar = scene.child<KorvelGridLoadingBar>("bar");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->running(); }, 2000));
  struct Case {
    const char* name;
    std::function<void(bool)> hide;
  };
  const std::vector<Case> cases = {
      {"the bar hidden", [&](bool on) { bar->setVisible(!on); }},
      {"the window minimised", [&](bool on) { on ? scene.window.showMinimized() : scene.window.showNormal(); }},
      {"the window hidden", [&](bool on) { on ? scene.window.hide() : scene.window.show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.hide(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->running(); }, 2000));
    EXPECT_EQ(bar->phase(), kLoadingBarRestPhase);
    c.hide(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->running(); }, 2000));
  }
}

// A bar handed another load (a reused grid tile's next photo) rests at once and sweeps again only
// once seen, as a new bar does; the same load again changes nothing.
TEST_F(DeferredPreviewView, LoadingBarGivenAnotherLoadRestsUntilSeenAgain) {
  QuickScene scene(R"(
Item { KorvelGridLoadingBar { objectName: "bar"; width: 200; height: 2; load: "first" } }
)", QSize(200, 300));
  ASSERT_TRUE(scene.root);
  auto* bar = scene.child<KorvelGridLoadingBar>("bar");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->running(); }, 2000));
  bar->setLoad(QStringLiteral("first"));
  EXPECT_TRUE(bar->running());
  bar->setLoad(QStringLiteral("second"));
  EXPECT_FALSE(bar->running());
  EXPECT_EQ(bar->phase(), kLoadingBarRestPhase);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->running(); }, 2000));
}

}  // namespace
}  // namespace korvel