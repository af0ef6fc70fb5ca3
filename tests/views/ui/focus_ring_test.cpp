// The window's focus ring: shown only after Tab moves focus, around plain tappable items and
// controls alike, never around text fields; Tab scrolls the focused item into view.
#include "views/ui/focus_ring.h"

#include "quick_scene.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace korvel {
namespace {

const QByteArray kScene = R"(
Item {
    id: scene
    property int taps: 0
    KorvelFocusRing { objectName: "ring"; window: scene.Window.window }
    Column {
        x: 10; y: 20
        spacing: 10
        KorvelCard { objectName: "card"; width: 200; height: 60; tappable: true; onTapped: scene.taps += 1 }
        KorvelCard { objectName: "still"; width: 200; height: 60 }
        Button {
            objectName: "custom"; width: 120; height: 40; text: "Go"
            background: Rectangle { color: "#6A45E8" }
        }
        TextField { objectName: "field"; width: 200 }
        Flickable {
            objectName: "scroll"
            width: 200; height: 40; clip: true; contentHeight: 400
            contentY: 200
            Button { objectName: "scrolledAway"; y: 10; width: 100; height: 30; text: "Hidden" }
        }
    }
}
)";

void key(QQuickWindow& window, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &release);
}

TEST(FocusRing, FollowsTabAroundWhatCanBeSeenAndGoesOnAPointerPress) {
  testing::QuickScene scene(kScene, QSize(400, 400));
  ASSERT_TRUE(scene.root);
  auto* ring = scene.child<KorvelFocusRing>("ring");
  ASSERT_TRUE(ring);
  QQuickItem* card = scene.item("card");
  QQuickItem* custom = scene.item("custom");

  custom->forceActiveFocus();
  EXPECT_FALSE(ring->shown()) << "focus given by the program is not the keyboard's";

  // The chain goes on from the custom button: the field (its cursor shows focus), the button
  // scrolled out of its view (scrolled back in), then round to the card; the plain card in
  // between takes no focus.
  std::vector<std::pair<QString, bool>> seen;
  for (int i = 0; i < 4; ++i) {
    key(scene.window, Qt::Key_Tab);
    QQuickItem* focused = scene.window.activeFocusItem();
    QString name;
    for (QQuickItem* up = focused; up && name.isEmpty(); up = up->parentItem()) name = up->objectName();
    seen.emplace_back(name, ring->shown());
  }
  const std::vector<std::pair<QString, bool>> expected{
      {"field", false}, {"scrolledAway", true}, {"card", true}, {"custom", true}};
  EXPECT_EQ(seen, expected);
  EXPECT_LE(scene.item("scroll")->property("contentY").toDouble(), 10) << "the focused button stayed out of view";
  EXPECT_EQ(ring->rect(), custom->mapRectToScene(custom->boundingRect()).adjusted(-3, -3, 3, 3))
      << "a control with a background of its own is ringed too";

  key(scene.window, Qt::Key_Backtab);
  ASSERT_EQ(scene.window.activeFocusItem(), card);
  EXPECT_EQ(ring->rect(), card->mapRectToScene(card->boundingRect()).adjusted(-3, -3, 3, 3));
  key(scene.window, Qt::Key_Return);
  key(scene.window, Qt::Key_Space);
  EXPECT_EQ(scene.root->property("taps").toInt(), 2) << "Enter and Space take a focused card";

  QTest::mousePress(&scene.window, Qt::LeftButton, {}, QPoint(300, 380));
  EXPECT_FALSE(ring->shown()) << "a pointer press ends the keyboard's ring";
  key(scene.window, Qt::Key_Tab);
  EXPECT_TRUE(ring->shown());

  scene.item("scroll")->setProperty("contentY", 200);
  EXPECT_FALSE(focusRingRect(scene.item("scrolledAway"))) << "a ring around what its scroll view hides";
  EXPECT_FALSE(focusRingRect(scene.item("field"))) << "a text field shows its cursor instead";
}

}  // namespace
}  // namespace korvel
