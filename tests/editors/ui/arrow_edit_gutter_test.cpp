// The arrow gutter: its key choices, the pad's label and drags, light and dark.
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

// Loads the gutter from its QML resource into a real window, so that clicks and drags pass through
// Qt's normal event delivery.
struct Gutter {
  Gutter() {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ArrowEditGutter.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    // Without this the load error would be lost and only its consequences would show.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    window.resize(360, 56);
    root->setParentItem(window.contentItem());
    root->setWidth(360);
    window.show();
  }
  ~Gutter() { root->setParentItem(nullptr); }

  // Other items may also have a key, so a label is required too. Returns null when no item
  // matches.
  QQuickItem* button(const QString& key) const {
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
      if (item->property("key").toString() == key && item->property("label").isValid()) return item;
    return nullptr;
  }
  // Scene coordinates are the window's own coordinates, which is what QTest::mouseClick expects.
  QPoint centreOf(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  QString padLabel() const {
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
      if (item->property("tip").isValid()) return item->property("tip").toString();
    return {};
  }

  QQmlEngine engine;
  QQuickWindow window;
  // Declared last so that it is destroyed first, while the engine that created it still exists.
  std::unique_ptr<QQuickItem> root;
};

TEST(ArrowEditGutter, ChoosesKeysAndReportsPadDrags) {
  Gutter gutter;
  // The signals are declared in QML and have no C++ member to point to, so the spies use the
  // string form.
  QSignalSpy chosen(gutter.root.get(), SIGNAL(chooseKey(QString)));
  QSignalSpy started(gutter.root.get(), SIGNAL(dragStarted()));
  QSignalSpy moved(gutter.root.get(), SIGNAL(dragMoved(double, double)));
  QSignalSpy ended(gutter.root.get(), SIGNAL(dragEnded()));

  for (const char* key : {"start", "curve", "end", "arrow"}) {
    QQuickItem* b = gutter.button(key);
    ASSERT_NE(b, nullptr) << key;
    EXPECT_GE(b->width(), 52);
    EXPECT_GE(b->height(), 48);
  }
  QTest::mouseClick(&gutter.window, Qt::LeftButton, {}, gutter.centreOf(gutter.button("curve")));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), "curve");

  // The click reported a choice but did not change selectedKey. The label still names the end
  // until the owner sets the property.
  EXPECT_EQ(gutter.padLabel(), "Drag selected arrow end");
  gutter.root->setProperty("selectedKey", "arrow");
  EXPECT_EQ(gutter.padLabel(), "Drag selected arrow as a whole");
  testing::savePng(testing::renderWindow(gutter.window), "arrow_gutter_light.png");

  // In the 360 by 56 window this is 36 from the right edge and at half height, inside the pad.
  QPoint pad(324, 28);
  QTest::mousePress(&gutter.window, Qt::LeftButton, {}, pad);
  QTest::mouseMove(&gutter.window, pad + QPoint(6, 0));
  QTest::mouseMove(&gutter.window, pad + QPoint(10, 3));
  QTest::mouseRelease(&gutter.window, Qt::LeftButton, {}, pad + QPoint(10, 3));
  EXPECT_EQ(started.count(), 1);
  ASSERT_EQ(moved.count(), 2);
  // Each report is the step since the last one, not the distance from the press: from (6, 0) to
  // (10, 3) is (4, 3).
  EXPECT_EQ(moved.at(1).at(0).toDouble(), 4);
  EXPECT_EQ(moved.at(1).at(1).toDouble(), 3);
  EXPECT_EQ(ended.count(), 1);

  // Switched off: no choices and no moves, but the end of a drag still arrives.
  gutter.root->setProperty("editable", false);
  gutter.root->setProperty("dark", true);
  testing::savePng(testing::renderWindow(gutter.window), "arrow_gutter_dark.png");
  QTest::mouseClick(&gutter.window, Qt::LeftButton, {}, gutter.centreOf(gutter.button("start")));
  // The same drag as before on a gutter that is not editable. Press and move add nothing to
  // started and moved.
  QTest::mousePress(&gutter.window, Qt::LeftButton, {}, pad);
  QTest::mouseMove(&gutter.window, pad + QPoint(20, 0));
  QTest::mouseRelease(&gutter.window, Qt::LeftButton, {}, pad + QPoint(20, 0));
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(moved.count(), 2);
  // The second end comes from this release alone, so a receiver must accept an end without a
  // start.
  EXPECT_EQ(ended.count(), 2);
}

}  // namespace
}  // namespace korvel
