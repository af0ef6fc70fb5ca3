/*
 * Checks the creation dock against a fake navigation controller whose fields the tests set
 * directly. Two tests build a QML page around the dock in a real window, click it and look at the
 * resulting items. The other two hold the dock view alone, call `navigationChanged()` after
 * altering the fake, and count signals to see that listeners hear of what concerns them and
 * nothing else. Motion is reduced throughout, and the fake is declared before the dock that points
 * to it, so it outlives it.
 */
#include "views/ui/creation_dock_view.h"

#include "support/fake_creation_navigation.h"
#include "support/async.h"
#include "support/render.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Repeater's items are children of the scene, not of the QObject tree.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  // Taking null lets lookups be nested, as in finding a badge inside a slot: a missing slot gives
  // a null badge.
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// A creation page's bottom with the dock over a fake navigation controller.
struct DockPage {
  // `nav` is borrowed and has to outlive the page. A constructor cannot use ASSERT, so a failed
  // build is reported with EXPECT and leaves `root` null; each test asserts `page.root` before
  // going on.
  DockPage(testing::FakeNavigation* nav, QSize size) : dock(nav, /*reduceMotion=*/true) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Connected before the component is loaded, so that warnings from building the page are
    // collected as well as later ones.
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Korvel
Rectangle {
    property CreationDockView dock: null
    color: "#f6f3fb"
    Item {
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.margins: 16
        height: 52
        CreationNavigationDock {
            objectName: "dock"
            dock: parent.parent.dock
            Button { objectName: "next"; text: "Next step"; height: 52; onClicked: {} }
        }
    }
}
)", QUrl("qrc:/dock-page.qml"));
    // The dock is passed as an initial property so that it is set before the page's bindings are
    // first evaluated; set afterwards, they would first run with a null dock.
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"dock", QVariant::fromValue(&dock)}})));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    if (!root) return;
    // The visual parent puts the page in the window but does not own it; `root` still does.
    root->setParentItem(window.contentItem());
    root->setSize(size);
  }
  // Any QML warning gathered during the page's life, a broken binding for example, fails the test
  // that built it.
  ~DockPage() { EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString(); }
  QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(name); }

  CreationDockView dock;
  QQmlEngine engine;
  QQuickWindow window;
  // Members are destroyed in reverse order, so the page goes before its window, its engine and the
  // dock it is bound to.
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

TEST(CreationDockView, ClosedThenOpenWithTheUnreadBadge) {
  testing::FakeNavigation nav;
  nav.unread = 150;
  nav.tab = 1;
  DockPage page(&nav, QSize(420, 300));
  ASSERT_TRUE(page.root);
  page.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.window));
  EXPECT_TRUE(nav.hasSettledCreationDock());
  EXPECT_EQ(page.item("creationNavigationCircle")->x(), 0);
  EXPECT_EQ(page.item("creationActionsReveal")->opacity(), 1);
  QTest::qWait(250);  // the icon's cross-fade
  testing::savePng(testing::renderWindow(page.window), "creation-dock-closed.png");

  // The middle of the circle: a margin of 16 plus half of the bar's height of 52, from the left
  // and from the bottom. In a window 300 high that is (42, 258).
  QTest::mouseClick(&page.window, Qt::LeftButton, {}, QPoint(16 + 26, 300 - 16 - 26));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.dock.menuOpen(); }, 1000));
  // The open pill spans the window less a margin of 16 on each side: 420 - 32 = 388.
  EXPECT_EQ(page.dock.pillWidth(), 388);
  EXPECT_EQ(page.dock.pillLeft(), 16);
  QTest::qWait(100);
  QObject* pill = page.root->findChild<QObject*>("creationPill");
  ASSERT_TRUE(pill);
  auto* pillContent = pill->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(pillContent);
  // The Inbox is `creationSlot3` among the pill's items but index 2 in `destinations()`.
  auto* inbox = findItem(pillContent, "creationSlot3");
  ASSERT_TRUE(inbox);
  auto* badge = findItem(inbox, "creationBadge");
  ASSERT_TRUE(badge);
  EXPECT_TRUE(badge->isVisible());
  EXPECT_FALSE(findItem(findItem(pillContent, "creationSlot0"), "creationBadge")->isVisible());
  testing::savePng(testing::renderWindow(page.window), "creation-dock-open.png");

  // Back closes the pill and keeps the page.
  EXPECT_TRUE(nav.back());
  EXPECT_FALSE(page.dock.menuOpen());
}

TEST(CreationDockView, WhileBlockedTheDockExplainsAndTheCircleDoesNothing) {
  testing::FakeNavigation nav;
  // Blocked before the page is built, so the dock has to explain itself from the start, without
  // being told of a change.
  nav.isBlocked = true;
  DockPage page(&nav, QSize(420, 120));
  ASSERT_TRUE(page.root);
  page.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.window));
  EXPECT_TRUE(page.item("dock")->property("explained").toBool());
  QTest::mouseClick(&page.window, Qt::LeftButton, {}, QPoint(16 + 26, 120 - 16 - 26));
  // Gives an opening that was merely queued by the click its chance to happen, so that the closed
  // menu below means something.
  testing::processEvents();
  EXPECT_FALSE(page.dock.menuOpen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.item("dock")->property("tipShown").toBool(); }, 1000));
  testing::savePng(testing::renderWindow(page.window), "creation-dock-blocked.png");
}

// The slots follow the navigation (the page shown, the Inbox's unread count), and the dock's
// motion, which moves every frame while it runs, leaves them untold.
TEST(CreationDockView, DestinationsTellTheirOwnChangesAlone) {
  testing::FakeNavigation nav;
  nav.tab = 1;
  CreationDockView dock(&nav, /*reduceMotion=*/true);
  QSignalSpy told(&dock, &CreationDockView::destinationsChanged);
  // Reads `destinations()` afresh at each call, so the checks see the slots as they are after the
  // latest change.
  const auto slot = [&](int at) { return dock.destinations().at(at).toMap(); };
  ASSERT_EQ(dock.destinations().size(), 4);

  dock.setAvailableWidth(420);
  dock.setFan(0.5);
  dock.setEntrance(0.3, false);
  EXPECT_EQ(told.count(), 0) << "motion alone told the slots";

  nav.unread = 7;
  nav.tab = 3;
  // Two fields changed but the dock is told once, so one signal is expected for both.
  dock.navigationChanged();
  EXPECT_EQ(told.count(), 1);
  EXPECT_EQ(slot(2).value("badge").toString(), QStringLiteral("7")) << "the Inbox slot";
  EXPECT_TRUE(slot(2).value("selected").toBool());
  EXPECT_FALSE(slot(1).value("selected").toBool());
  dock.navigationChanged();
  EXPECT_EQ(told.count(), 1) << "an unchanged navigation told the slots again";
}

// A page that keeps a picture of itself retakes it when its dock's look changes: the navigation's
// other changes (a page pushed over it, another dock) leave the dock as drawn and tell nothing. A
// dock that comes back to the look it had as the picture was taken (`lookMark`) looks as pictured.
TEST(CreationDockView, LookTellsOnlyWhatTheDockDraws) {
  testing::FakeNavigation nav;
  CreationDockView dock(&nav, /*reduceMotion=*/true);
  dock.setAvailableWidth(420);
  dock.start();
  // Taken once the width is set and the dock started; every later `looksAs(pictured)` compares
  // with this moment.
  const QString pictured = dock.lookMark();
  EXPECT_TRUE(dock.looksAs(pictured));
  EXPECT_FALSE(dock.looksAs(QString())) << "no picture taken looked as the dock";
  QSignalSpy looked(&dock, &CreationDockView::lookChanged);
  QSignalSpy changed(&dock, &CreationDockView::changed);

  nav.tab = 3;
  nav.unread = 4;
  dock.navigationChanged();
  dock.navigationChanged();
  // Shows that the calls did reach the dock, without which the zero count below would prove
  // nothing.
  EXPECT_GT(changed.count(), 0);
  EXPECT_EQ(looked.count(), 0) << "a change the dock does not draw told its look";

  EXPECT_TRUE(dock.looksAs(pictured));

  nav.isBlocked = true;
  dock.navigationChanged();
  EXPECT_EQ(looked.count(), 1) << "the greyed circle";
  EXPECT_FALSE(dock.circleEnabled());
  EXPECT_FALSE(dock.looksAs(pictured)) << "the greyed circle looked as pictured";
  nav.isBlocked = false;
  dock.navigationChanged();
  // Going back to the earlier look is a change too and is told, though the mark matches again: the
  // mark compares looks, not how many changes there were.
  EXPECT_EQ(looked.count(), 2);
  EXPECT_TRUE(dock.looksAs(pictured)) << "back as it was, the dock did not look as pictured";

  dock.setAvailableWidth(300);
  dock.setEntrance(0.4, false);
  // The new width and the entrance together add one, from 2 to 3.
  EXPECT_EQ(looked.count(), 3) << "the circle's entrance moves it";
  EXPECT_FALSE(dock.looksAs(pictured));
}

}  // namespace
}  // namespace korvel
