// The card draws its shadow only where the card does not cover it; on the page it must look
// exactly as a whole shadow under the whole card does, whatever its size, corners, fill and border.
#include "views/ui/quick_scene.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace korvel {
namespace {

using testing::QuickScene;

struct Look {
  const char* name;
  double x, y, width, height, radius;
  const char* fill;
  const char* border;
  double borderWidth;
};

// The card on a page of its own, at a place that is not on whole pixels.
QByteArray pageWith(const Look& look, const QByteArray& card) {
  return QByteArrayLiteral("Rectangle {\n    color: \"#F3EEE7\"\n    Item {\n        x: ") +
         QByteArray::number(look.x) + "; y: " + QByteArray::number(look.y) +
         "\n        width: " + QByteArray::number(look.width) + "; height: " + QByteArray::number(look.height) +
         "\n" + card + "\n    }\n}\n";
}

QByteArray properties(const Look& look) {
  return "radius: " + QByteArray::number(look.radius) + "; color: \"" + look.fill + "\"; border.color: \"" +
         look.border + "\"; border.width: " + QByteArray::number(look.borderWidth);
}

// The card as it was first drawn: the outline 2 px lower at 5 % black, whole, under the card.
QByteArray wholeShadow(const Look& look) {
  const QByteArray card = properties(look);
  return R"(
        Rectangle {
            anchors.fill: parent; anchors.topMargin: 2; anchors.bottomMargin: -2
            radius: )" + QByteArray::number(look.radius) + R"(; color: Qt.rgba(0, 0, 0, 0.05)
        }
        Rectangle {
            anchors.fill: parent; clip: true
            )" + card + R"(
            Rectangle { x: 10; y: 10; width: 30; height: 12; color: "#6A45E8" }
        }
)";
}

QByteArray korvelCard(const Look& look) {
  return R"(
        KorvelCard {
            anchors.fill: parent; spacing: 10
            radius: )" + QByteArray::number(look.radius) + "; fill: \"" + look.fill + "\"; borderColor: \"" + look.border +
         "\"; borderWidth: " + QByteArray::number(look.borderWidth) + R"(
            Rectangle { width: 30; height: 12; color: "#6A45E8" }
        }
)";
}

QImage render(const QByteArray& qml) {
  QuickScene scene(qml, QSize(260, 370));
  scene.frames(1);
  return testing::renderWindow(scene.window).convertToFormat(QImage::Format_ARGB32);
}

TEST(KorvelCard, LooksAsAWholeShadowUnderTheWholeCard) {
  const Look looks[] = {
      {"a photo tile of the library's grid", 4.33, 10.6, 175.33, 285.4, 16, "white", "#E8E2DA", 1},
      {"a tile whose edges all fall between pixels", 7.71, 10.3, 175.6, 285.45, 16, "white", "#E8E2DA", 1},
      {"a tall one", 3.5, 1.2, 181.7, 350.8, 16, "white", "#E8E2DA", 1},
      {"a tall one cut off at its right", 4.33, 10.3, 175.33, 340.45, 16, "white", "#E8E2DA", 1},
      {"the default corners", 20, 20, 200, 90, 20, "white", "#E8E2DA", 1},
      {"too low for two bands", 20, 20, 200, 46, 20, "white", "#E8E2DA", 1},
      {"corners wider than half of it", 30.5, 12.5, 90, 300, 80, "white", "#E8E2DA", 1},
      {"square corners", 12.25, 8.75, 150, 120, 0, "white", "#E8E2DA", 1},
      {"no border, a border colour that shows through", 12.5, 40.5, 160, 200, 16, "#FFF8EE", "#40FF0000", 0},
      {"a fill that shows through", 10.5, 10.5, 200, 200, 16, "#B0FFFFFF", "#E8E2DA", 1},
      {"a border that shows through", 10, 10.4, 200, 200, 12, "white", "#80E8E2DA", 3},
  };
  for (const Look& look : looks) {
    const QImage expected = render(pageWith(look, wholeShadow(look)));
    const QImage shown = render(pageWith(look, korvelCard(look)));
    ASSERT_EQ(shown.size(), expected.size()) << look.name;
    int differing = 0, most = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
        if (a == b) continue;
        if (differing++ == 0) first = QPoint(x, y);
        most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_EQ(differing, 0) << look.name << ": " << differing << " pixels differ, by up to " << most
                            << " levels, the first at " << first.x() << ", " << first.y();
  }
}


QStringList qtWarnings;
QtMessageHandler passedOn = nullptr;
void keepWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg) qtWarnings << message;
  if (passedOn) passedOn(type, context, message);
}

// A card reached by Tab that stops taking taps while it holds the focus (an Inbox row while its
// read receipt is saved, say) keeps the focus without a warning, takes no key, and is out of
// the Tab chain once the focus moves on; taking taps again puts it back.
TEST(KorvelCard, OneThatStopsTakingTapsWhileFocusedLeavesTheTabChainOnceTheFocusMovesOn) {
  testing::QuickScene scene(R"(
Item {
    id: scene
    property bool open: true
    property int taps: 0
    Column {
        KorvelCard { objectName: "card"; width: 200; height: 60; tappable: scene.open; onTapped: scene.taps += 1 }
        Button { objectName: "next"; width: 120; height: 40; text: "Next" }
    }
}
)",
                            QSize(300, 200));
  ASSERT_TRUE(scene.root);
  QQuickItem* card = scene.item("card");
  QQuickItem* next = scene.item("next");
  scene.window.requestActivate();
  card->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_EQ(scene.window.activeFocusItem(), card);

  qtWarnings.clear();
  passedOn = qInstallMessageHandler(keepWarning);
  scene.root->setProperty("open", false);
  qInstallMessageHandler(passedOn);
  EXPECT_TRUE(qtWarnings.isEmpty()) << qtWarnings.join('\n').toStdString();
  EXPECT_EQ(scene.window.activeFocusItem(), card) << "the focus stays where the user left it";
  QTest::keyClick(&scene.window, Qt::Key_Return);
  EXPECT_EQ(scene.root->property("taps").toInt(), 0);

  QTest::keyClick(&scene.window, Qt::Key_Tab);
  ASSERT_EQ(scene.window.activeFocusItem(), next);
  for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
    QTest::keyClick(&scene.window, k);
    EXPECT_NE(scene.window.activeFocusItem(), card) << "Tab still reaches a card that takes no taps";
  }

  scene.root->setProperty("open", true);
  next->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window, Qt::Key_Backtab);
  EXPECT_EQ(scene.window.activeFocusItem(), card) << "a card that takes taps again is back in the chain";
}

}  // namespace
}  // namespace korvel
