// The photo grid builds the rows near its viewport: rows whose built height differs from the
// estimate must still be found where they really are once the view scrolls to them.
#include "quick_scene.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

// A header above the grid; each card is much shorter than the grid's estimate for an unbuilt row.
const QByteArray kScene = R"(
Flickable {
    id: flick
    contentWidth: width
    contentHeight: body.height
    Column {
        id: body
        width: flick.width
        Item { width: 1; height: 300 }
        SliverPhotoRows {
            objectName: "grid"
            width: parent.width
            itemCount: 9
            columnsFor: function(w) { return 2 }
            viewport: flick
            delegate: Rectangle {
                property int itemIndex: -1
                objectName: "card-" + itemIndex
                height: 120
                color: "#DDDDDD"
            }
        }
        Item { width: 1; height: 200 }
    }
}
)";

bool shown(QuickScene& scene, const QString& name) {
  QQuickItem* card = scene.item(name);
  if (!card || !card->isVisible()) return false;
  const QRectF onScreen = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  return onScreen.intersects(QRectF(0, 0, scene.window.width(), scene.window.height()));
}

TEST(SliverPhotoRows, EveryRowShowsWhenScrolledIntoView) {
  QuickScene scene(kScene, QSize(400, 500));
  scene.frames();
  EXPECT_TRUE(shown(scene, "card-0"));
  QQuickItem* flick = scene.root.get();
  // Down to the end in steps, as a wheel does: the card of every row that stands in the view is built.
  for (int step = 0; step < 40; ++step) {
    const double end = flick->property("contentHeight").toDouble() - flick->height();
    const double y = std::min(end, flick->property("contentY").toDouble() + 90);
    flick->setProperty("contentY", y);
    scene.frames(2);
    if (y >= end) break;
  }
  scene.frames(3);
  EXPECT_TRUE(shown(scene, "card-8")) << "the last row is not built at the end of the view";
  // Every row the view shows has its cards: the rows above the last are found where they are.
  const double top = flick->property("contentY").toDouble();
  QQuickItem* grid = scene.item("grid");
  ASSERT_TRUE(grid);
  for (QQuickItem* row : grid->childItems()) {
    const QRectF inContent = row->mapRectToItem(qobject_cast<QQuickItem*>(flick->property("contentItem").value<QObject*>()),
                                                QRectF(0, 0, row->width(), row->height()));
    const bool inView = inContent.bottom() > top && inContent.top() < top + flick->height();
    if (!inView || row->height() <= 0) continue;
    bool hasCard = false;
    for (int card = 0; card < 9; ++card)
      if (QQuickItem* c = scene.item(QStringLiteral("card-%1").arg(card)); c && c->isVisible() && row->isAncestorOf(c))
        hasCard = true;
    EXPECT_TRUE(hasCard) << "a row in view at y " << inContent.top() << " is empty";
  }
}

// Cells a build queue makes over turns: each still shows its own item, and they come top first.
TEST(SliverPhotoRows, CellsMadeByAQueueComeInOrderEachWithItsOwnItem) {
  QuickScene scene(R"(
Item {
    id: scene
    property var made: []
    SliverPhotoRows {
        objectName: "grid"
        width: parent.width
        itemCount: 7
        columnsFor: function(w) { return 3 }
        builds: KorvelBuildQueue { objectName: "builds"; sliceMs: 0.01 }
        delegate: Rectangle {
            property int itemIndex: -1
            objectName: "card-" + itemIndex
            height: 40
            onItemIndexChanged: scene.made = scene.made.concat([itemIndex])
        }
    }
}
)", QSize(400, 300));
  QObject* root = scene.root.get();
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("made").toList().size() == 7; }, 5000))
      << root->property("made").toList().size() << " of 7 cells made";
  QVariantList expected;
  for (int i = 0; i < 7; ++i) expected << i;
  EXPECT_EQ(root->property("made").toList(), expected);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(scene.item(QStringLiteral("card-%1").arg(i))) << "no card " << i;
}

}  // namespace
}  // namespace korvel::testing
