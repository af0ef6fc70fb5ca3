/*
 * Drives the horizontal slideshow viewer from outside and checks the result on the
 * KorvelSlideshowModel found beneath it. viewer() writes the QML for a chosen number of slides,
 * with or without an overlay, and QuickScene loads it. The tests then use buttons, keys, a drag or
 * a new `slides` list to change the page. The model's selection and its position are checked
 * separately, because after a list change the position may reach the selected page later than the
 * selection does.
 */
#include "views/ui/slideshow_view.h"

#include "base/platform/app_lifecycle.h"
#include "quick_scene.h"
#include "support/png_output.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// Builds the scene text in pieces: the viewer with its pages, the overlay if asked for, then the
// closing braces. Slides are named s0, s1 and so on, all complete, with assets a0, a1 to match.
// The hue is the index over 8, so up to eight pages differ in colour.
QByteArray viewer(bool withOverlay, int count = 7) {
  QByteArray qml = R"(
Item {
    property alias viewer: viewer
    KorvelHorizontalSlideshow {
        id: viewer
        objectName: "viewer"
        width: parent.width
        availableHeight: parent.height
        slides: {
            const list = []
            for (let i = 0; i < COUNT; ++i) list.push({ id: "s" + i, status: "complete", asset: "a" + i })
            return list
        }
        pageBuilder: Component {
            Rectangle {
                property var slide
                property int slideIndex
                property bool selected
                radius: 10
                color: Qt.hsla(slideIndex / 8, 0.45, 0.42, 1)
                border.color: selected ? "white" : "transparent"
                border.width: 3
                Text {
                    anchors.centerIn: parent
                    color: "white"; font.pixelSize: 20; font.family: KorvelTheme.fontFamily
                    text: parent.slide ? parent.slide.id : ""
                }
            }
        }
)";
  if (withOverlay)
    qml += R"(
        overlayBuilder: Component {
            Item {
                property int slideIndex
                Rectangle {
                    x: parent.width * 0.12; y: parent.height * 0.22
                    width: parent.width * 0.6; height: 30; radius: 8; color: "white"
                    Text { anchors.centerIn: parent; text: "Soft-touch strap"; font.pixelSize: 12; font.family: KorvelTheme.fontFamily }
                }
                Rectangle {
                    x: parent.width * 0.4; y: parent.height * 0.22 + 30
                    width: 3; height: parent.height * 0.2; color: "white"
                }
            }
        }
)";
  // Closes the viewer and the outer Item, which the first piece leaves open so that the overlay
  // can be added inside the viewer.
  qml += "    }\n}\n";
  // Replaces every occurrence of the word, so it must not appear in the scene for any other
  // purpose.
  qml.replace("COUNT", QByteArray::number(count));
  return qml;
}

struct SlideshowViewTest : ::testing::Test {
  // The setting lives in a shared instance that outlasts a test. Resetting it here also covers
  // tests that stop early at a failed assertion.
  void TearDown() override { ReducedAnimations::instance().setRequested(false); }
};

TEST_F(SlideshowViewTest, RendersTheViewerWithCalloutOverlays) {
  for (QSize size : {QSize(1000, 800), QSize(390, 800)}) {
    SCOPED_TRACE(size.width());
    QuickScene scene(viewer(true), size);
    ASSERT_TRUE(scene.root);
    auto* viewerItem = scene.child<QQuickItem>("viewer");
    ASSERT_TRUE(viewerItem);
    auto* model = viewerItem->findChild<KorvelSlideshowModel*>();
    ASSERT_TRUE(model);
    // Lets some frames pass so that the pages and overlays exist before they are looked up by
    // name.
    scene.frames();
    EXPECT_EQ(model->label(), QStringLiteral("Photo 1 of 7"));
    EXPECT_TRUE(scene.item(QStringLiteral("slideshow-overlay-s0")));
    EXPECT_TRUE(scene.item(QStringLiteral("slideshow-scale-s1")));
    const QImage image = scene.window.grabWindow();
    testing::savePng(image, QStringLiteral("horizontal_slideshow_%1x%2").arg(size.width()).arg(size.height()));
    // The selected photo sits in the middle of the strip.
    const int mid = size.width() / 2;
    const int y = int((model->areaHeight()) / 2);
    // The page colours are of medium lightness and the overlay is white, so this near-black at the
    // centre would mean that no page covers it.
    EXPECT_NE(image.pixelColor(mid, y), QColor(0x10, 0x11, 0x14));
  }
}

TEST_F(SlideshowViewTest, ButtonsAndKeysMoveOnePageAndReportTheSelection) {
  QuickScene scene(viewer(false, 3), QSize(1000, 800));
  ASSERT_TRUE(scene.root);
  auto* viewerItem = scene.child<QQuickItem>("viewer");
  auto* model = viewerItem->findChild<KorvelSlideshowModel*>();
  auto* previous = scene.child<QQuickItem>("slideshow-previous");
  auto* next = scene.child<QQuickItem>("slideshow-next");
  ASSERT_TRUE(model && previous && next);
  // The item is held as a plain QQuickItem, which has no such signal in C++, so the spy names it
  // as a string.
  QSignalSpy selected(viewerItem, SIGNAL(selected(QString)));
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());

  QMetaObject::invokeMethod(next, "clicked");
  // wait() counts only signals that arrive after it is called, so the report has to come from a
  // later event loop turn and not from within the click.
  ASSERT_TRUE(selected.wait(2000));
  EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("s1"));
  // Read without waiting: by the time the selection is reported, the position must already be on
  // the new page.
  EXPECT_NEAR(model->position(), 1.0, 1e-6);
  EXPECT_TRUE(previous->isEnabled());

  scene.window.requestActivate();
  scene.child<QQuickItem>("slideshow review")->forceActiveFocus();
  // Arrows with Shift or Control must not turn the page. Nothing is emitted in that case, so the
  // test waits a fixed time and checks that s1 is still selected.
  QTest::keyClick(&scene.window, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&scene.window, Qt::Key_Right, Qt::ControlModifier);
  QTest::qWait(400);
  EXPECT_EQ(model->selected(), QStringLiteral("s1"));
  QTest::keyClick(&scene.window, Qt::Key_Right);
  ASSERT_TRUE(selected.wait(2000));
  EXPECT_EQ(model->selected(), QStringLiteral("s2"));
  EXPECT_FALSE(next->isEnabled()) << "at the end";

  // Removing the selected slide selects the one now at its position.
  viewerItem->setProperty("slides", QVariantList{QVariantMap{{"id", "s0"}}, QVariantMap{{"id", "s1"}}});
  // s2 stood at index 2 and only two slides remain, so the selection falls back to the last one,
  // s1 at index 1. It changes at once, while the position is given time to follow.
  EXPECT_EQ(model->selected(), QStringLiteral("s1"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(model->position() - 1.0) < 1e-6; }, 1000));

  // At s1 the previous button would otherwise be usable, so its check is the one that shows the
  // effect of `interactive`.
  viewerItem->setProperty("interactive", false);
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_FALSE(next->isEnabled());
}

TEST_F(SlideshowViewTest, MovesToAPhotoThatCompletesLater) {
  QuickScene scene(viewer(false, 3), QSize(1000, 800));
  ASSERT_TRUE(scene.root);
  auto* viewerItem = scene.child<QQuickItem>("viewer");
  auto* model = viewerItem->findChild<KorvelSlideshowModel*>();
  viewerItem->setProperty("followCompletions", true);
  auto slides = [](const char* lastStatus, const char* lastAsset) {
    return QVariantList{QVariantMap{{"id", "s0"}, {"status", "complete"}, {"asset", "a0"}},
                        QVariantMap{{"id", "s1"}, {"status", "pending"}},
                        QVariantMap{{"id", "s2"}, {"status", lastStatus}, {"asset", lastAsset}}};
  };
  // The scene starts with all three slides complete. s2 is first made pending, so that completing
  // it afterwards is a real change, and the selection must stay on s0 meanwhile.
  viewerItem->setProperty("slides", slides("pending", ""));
  scene.frames(5);
  EXPECT_EQ(model->selected(), QStringLiteral("s0"));
  viewerItem->setProperty("slides", slides("complete", "b2"));  // a new image
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->selected() == QStringLiteral("s2"); }, 2000));
  // The viewer goes straight to index 2, past s1, which is still pending.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(model->position() - 2.0) < 1e-6; }, 1000));
}

TEST_F(SlideshowViewTest, DraggingAnOverlayTurnsThePage) {
  // Set before the scene is built, so the viewer runs with reduced animations from its first
  // frame.
  ReducedAnimations::instance().setRequested(true);
  QuickScene scene(viewer(true, 3), QSize(1000, 800));
  ASSERT_TRUE(scene.root);
  auto* model = scene.child<QQuickItem>("viewer")->findChild<KorvelSlideshowModel*>();
  scene.frames();
  const QPoint start(500, 372);  // on the centred page's overlay
  QTest::mousePress(&scene.window, Qt::LeftButton, {}, start);
  // Moves 160 pixels to the left in sixteen steps, so the press grows into a drag as it would
  // under a finger. The release is at the last point reached, and dragging left leads to the next
  // page.
  for (int dx = 10; dx <= 160; dx += 10) QTest::mouseMove(&scene.window, start - QPoint(dx, 0), 5);
  QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, start - QPoint(160, 0), 5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->selected() == QStringLiteral("s1"); }, 2000));
  EXPECT_NEAR(model->position(), 1.0, 1e-6);
}

}  // namespace
}  // namespace korvel
