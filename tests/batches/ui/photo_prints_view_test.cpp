// The photo prints strip in a window, offscreen: its geometry on screen, what a print without a
// photo does, and the scroll position each project's strip keeps. The strips are saved as PNGs.
#include "batches/ui/photo_prints_view.h"

#include "support/async.h"
#include "support/render.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

QString slides(int count, std::set<int> withoutPhoto = {}) {
  QStringList list;
  for (int i = 0; i < count; ++i) {
    list << (withoutPhoto.count(i) ? QStringLiteral("{\"id\":\"s%1\"}").arg(i)
                                   : QStringLiteral("{\"id\":\"s%1\",\"asset\":\"/assets/%1.jpg\"}").arg(i));
  }
  return "[" + list.join(",") + "]";
}

class PhotoPrintsView : public ::testing::Test {
 protected:
  QQmlEngine engine;
  QQuickWindow window;
  std::vector<std::unique_ptr<QQuickItem>> strips;
  QStringList warnings;

  void SetUp() override {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings.append(e.toString());
    });
    window.resize(416, 400);
    window.setColor(Qt::white);
  }
  void TearDown() override {
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    strips.clear();
    testing::releaseWindowContent(window);
  }

  // A strip 400 wide at `top`; its photos are flat tiles tinted by their index.
  QQuickItem* strip(const QString& projectId, const QString& list, double top = 8) {
    const QString qml = QStringLiteral(
        "import QtQuick\nimport Korvel\nPhotoPrints {\n width: 400\n"
        " thumbnail: Component { Rectangle { property string slide; property int index;"
        " color: Qt.hsla((index * 0.13) % 1, 0.45, 0.6, 1) } }\n}\n");
    QQmlComponent component(&engine);
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/PhotoPrintsTest.qml")));
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"projectId", projectId}, {"slides", list}}));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    item->setParentItem(window.contentItem());
    item->setX(8);
    item->setY(top);
    strips.emplace_back(item);
    (void)testing::renderWindow(window);
    return item;
  }
  // Through the item tree: a Repeater's prints are not the strip's QObject children.
  static QQuickItem* print(QQuickItem* within, const QString& key) {
    if (within->objectName() == key) return within;
    for (QQuickItem* child : within->childItems())
      if (QQuickItem* hit = print(child, key)) return hit;
    return nullptr;
  }
  static QQuickItem* scroll(QQuickItem* strip) { return strip->findChild<QQuickItem*>("photoPrintsScroll"); }
  void tap(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    testing::processEvents();
  }
};

TEST_F(PhotoPrintsView, OnePrintFillsTheStripLessItsMarginsTiltedLeft) {
  QQuickItem* one = strip("p1", slides(1));
  ASSERT_TRUE(one);
  EXPECT_DOUBLE_EQ(one->height(), 87);
  QQuickItem* only = print(one, "batch-print-p1-s0");
  ASSERT_TRUE(only);
  EXPECT_DOUBLE_EQ(only->width(), 386);
  EXPECT_DOUBLE_EQ(only->x(), 7);
  EXPECT_NEAR(only->rotation(), -3, 1e-9);
  EXPECT_DOUBLE_EQ(scroll(one)->property("contentWidth").toDouble(), 400) << "no scrolling";
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(only);
  ASSERT_TRUE(accessible);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Photo 1 of 1");
  EXPECT_EQ(accessible->role(), QAccessible::Button);
}

TEST_F(PhotoPrintsView, EightPrintsKeepTheWidthOfSevenAndScrollOneStep) {
  QQuickItem* seven = strip("p7", slides(7));
  QQuickItem* eight = strip("p8", slides(8), 110);
  ASSERT_TRUE(seven && eight);
  const double width = print(seven, "batch-print-p7-s0")->width();
  EXPECT_DOUBLE_EQ(print(eight, "batch-print-p8-s7")->width(), width);
  EXPECT_DOUBLE_EQ(scroll(seven)->property("contentWidth").toDouble(), 400);
  EXPECT_DOUBLE_EQ(scroll(eight)->property("contentWidth").toDouble(), 400 + width - 9);
  EXPECT_NEAR(print(eight, "batch-print-p8-s1")->rotation(), 3, 1e-9);
  // Each print in its own layer, except under the software renderer, whose layers go stale and
  // seam the tilted edges.
  const bool software = eight->window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  for (int i = 0; i < 8; ++i) {
    auto* layer = qvariant_cast<QObject*>(print(eight, QString("batch-print-p8-s%1").arg(i))->property("layer"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->property("enabled").toBool(), !software) << "print " << i;
  }
}

TEST_F(PhotoPrintsView, APrintWithoutAPhotoShowsItsNumberAndIgnoresTaps) {
  QQuickItem* mixed = strip("pm", slides(3, {1}));
  ASSERT_TRUE(mixed);
  QSignalSpy opened(mixed, SIGNAL(openSlide(QString)));
  QQuickItem* bare = print(mixed, "batch-print-pm-s1");
  ASSERT_TRUE(bare);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bare);
  ASSERT_TRUE(accessible);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Photo 2 of 3");
  EXPECT_NE(accessible->role(), QAccessible::Button);
  tap(bare);
  EXPECT_EQ(opened.count(), 0);
  // The print's right part, clear of the next print that lies over it.
  QQuickItem* last = print(mixed, "batch-print-pm-s2");
  tap(last);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_TRUE(opened[0][0].toString().contains("\"s2\""));
}

TEST_F(PhotoPrintsView, EachProjectsStripKeepsItsOwnScrollPositionAcrossRebuilds) {
  QQuickItem* first = strip("pa", slides(12));
  QQuickItem* second = strip("pb", slides(12), 110);
  ASSERT_TRUE(first && second);
  scroll(first)->setProperty("contentX", 120);
  EXPECT_DOUBLE_EQ(scroll(second)->property("contentX").toDouble(), 0) << "another project's strip";
  testing::savePng(testing::renderWindow(window), "photo-prints-scrolled.png");
  strips.clear();  // the cards are rebuilt
  QQuickItem* again = strip("pa", slides(12));
  QQuickItem* otherAgain = strip("pb", slides(12), 110);
  EXPECT_DOUBLE_EQ(scroll(again)->property("contentX").toDouble(), 120);
  EXPECT_DOUBLE_EQ(scroll(otherAgain)->property("contentX").toDouble(), 0);
}

// A print's card is one picture with a clear pixel around it: the shadow a pixel right and two
// down, the white mount with its hairline edge, and the tinted well its photo sits in.
TEST(PhotoPrintMount, OnePictureOfTheShadowTheMountAndTheWell) {
  const QImage mount = PhotoPrintMount::picture(QSizeF(55, 77), 1);
  ASSERT_EQ(mount.size(), QSize(57, 79));
  struct Case {
    const char* name;
    QPoint at;  // in the print's pixels; the picture starts a pixel before it
    QColor colour;
  };
  for (const Case& c : {Case{"outside the rounded corner", {0, 0}, QColor(0, 0, 0, 0)},
                        Case{"the mount's white frame", {27, 2}, QColor(Qt::white)},
                        Case{"the well", {27, 38}, QColor(0xEC, 0xE9, 0xF1)},
                        Case{"the shadow under the mount", {27, 76}, QColor(0, 0, 0, 0x12)},
                        Case{"the margin", {-1, 40}, QColor(0, 0, 0, 0)}}) {
    SCOPED_TRACE(c.name);
    const QColor found = mount.pixelColor(c.at + QPoint(1, 1));
    EXPECT_NEAR(found.alpha(), c.colour.alpha(), 2);
    if (c.colour.alpha() == 255) EXPECT_EQ(found.rgb(), c.colour.rgb());
  }
  EXPECT_EQ(PhotoPrintMount::picture(QSizeF(55, 77), 1).cacheKey(), mount.cacheKey()) << "drawn once a size";
  EXPECT_EQ(PhotoPrintMount::picture(QSizeF(55, 77), 2).size(), QSize(114, 158));
}

TEST_F(PhotoPrintsView, Rendered) {
  strip("r1", slides(1));
  strip("r5", slides(5, {2}), 105);
  strip("r7", slides(7), 202);
  strip("r12", slides(12, {9}), 299);
  testing::savePng(testing::renderWindow(window), "photo-prints.png");
}

}  // namespace
}  // namespace korvel
