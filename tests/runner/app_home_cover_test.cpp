// A page pushed over the home takes what the home would have taken from the press that pushed
// it: in that very turn, before the home's controls stand disabled, a second press on the same
// spot, Tab and the wheel reach nothing of the home; once the page stands the home is disabled,
// and going back gives it its controls again.
#include "demo_walk.h"

#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::DemoWalk;

bool inside(const QQuickItem* item, const QQuickItem* area) {
  for (const QQuickItem* up = item; up; up = up->parentItem())
    if (up == area) return true;
  return false;
}

TEST(HomeCover, APushedPageTakesTheInputOfItsOwnTurnAndTheHomeIsDisabledOnceItStands) {
  DemoWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();
  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  const QString name = QStringLiteral("workflow-button-Text & arrows");
  ASSERT_TRUE(app.runUntil([&] { return app.named(name) && app.named(name)->isEnabled(); }, 20000));
  app.run(400);
  QQuickItem* area = app.named("routeArea");
  ASSERT_TRUE(area);
  QQuickItem* home = area->childItems().value(0);
  ASSERT_TRUE(home && inside(app.named(name), home)) << "the home is not the route area's first item";
  QQuickItem* blocker = nullptr;
  for (QQuickItem* item : area->childItems())
    if (item->objectName() == QLatin1String("homeCoverBlocker")) blocker = item;
  ASSERT_TRUE(blocker);
  EXPECT_FALSE(blocker->isVisible()) << "the blocker stands over the uncovered home";
  ASSERT_EQ(root->stack().count(), 1);

  // The press and, in the same turn, a second press, a Tab and a wheel turn where the button was.
  QQuickItem* button = app.named(name);
  QQuickItem* scroll = testing::findVisible(home, [](QQuickItem* i) {
    return i->inherits("QQuickFlickable") && i->property("contentHeight").toReal() > i->height() + 100;
  });
  ASSERT_TRUE(scroll) << "the review has nothing to scroll";
  const QPoint over = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2)).toPoint();
  const qreal scrolledTo = scroll->property("contentY").toReal();
  const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  // Sent straight to the window, so that no posted event or timer runs between them.
  QWindow* window = app.window.get();
  const auto click = [&] {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), window->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QGuiApplication::sendEvent(window, &event);
    }
  };
  click();
  ASSERT_EQ(root->stack().count(), 2) << "the press pushed no page";
  EXPECT_FALSE(inside(app.window->activeFocusItem(), home)) << "the covered home kept the keys";
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QGuiApplication::sendEvent(window, &tab);
  EXPECT_FALSE(inside(app.window->activeFocusItem(), home)) << "Tab went to a control of the covered home";
  click();
  EXPECT_FALSE(inside(app.window->activeFocusItem(), home)) << "the second press went to the covered home";
  QWheelEvent wheel(QPointF(over), window->mapToGlobal(QPointF(over)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(window, &wheel);

  app.run(600);
  EXPECT_EQ(scroll->property("contentY").toReal(), scrolledTo) << "the wheel scrolled the covered home";
  EXPECT_EQ(root->stack().count(), 2) << "the second press reached the home under the page";
  EXPECT_FALSE(home->isEnabled()) << "the home stays enabled under the page";
  EXPECT_FALSE(blocker->isVisible()) << "the blocker stays up over a disabled home";
  EXPECT_FALSE(inside(app.window->activeFocusItem(), home));
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(app.window.get(), Qt::Key_Tab);
    app.run(30);
    EXPECT_FALSE(inside(app.window->activeFocusItem(), home)) << "Tab " << i + 1 << " went to the covered home";
  }

  // Back: the home takes input again.
  ASSERT_TRUE(app.runUntil([&] { return app.named("overlay-back") != nullptr; }, 20000));
  app.click(app.named("overlay-back"));
  ASSERT_TRUE(app.runUntil([&] { return root->stack().count() == 1; })) << "Back left Text & Arrows";
  ASSERT_TRUE(app.runUntil([&] { return home->isEnabled(); })) << "the home stays disabled after the page went";
  EXPECT_FALSE(blocker->isVisible());
  app.run(400);
  EXPECT_TRUE(app.named(name) && app.named(name)->isEnabled());
}

}  // namespace
}  // namespace korvel
