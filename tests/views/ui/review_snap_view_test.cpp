/*
 * Drives a review page that comes to rest either at its top or where the details card meets the
 * view's upper edge. The fixture builds one scene and keeps pointers to its scroll view and to the
 * snapper that measures the offset and runs the spring. Tests move the content by mouse drags, by
 * wheel events or by setting contentY, then wait until the spring is over and compare the position
 * with 0 or the measured offset. Two pictures are saved for viewing and compared with nothing.
 */
#include "views/ui/review_snap_view.h"

#include "base/platform/app_lifecycle.h"
#include "quick_scene.h"
#include "support/png_output.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

const char* const kReview = R"(
KorvelReviewSnapScrollView {
    id: review
    objectName: "review"
    contentWidth: width
    contentHeight: column.height
    detailsAnchor: card
    Column {
        id: column
        width: review.width
        KorvelHorizontalSlideshow {
            width: parent.width
            availableHeight: review.height
            slides: [{ id: "s0" }, { id: "s1" }, { id: "s2" }, { id: "s3" }]
            pageBuilder: Component {
                Rectangle {
                    property int slideIndex
                    radius: 10
                    color: Qt.hsla(0.6 + slideIndex / 10, 0.4, 0.4, 1)
                }
            }
        }
        KorvelReviewDetails {
            objectName: "details"
            width: parent.width
            height: implicitHeight
            snapper: review.snapper
            minHeight: review.height
            Column {
                width: Math.min(parent.width, 1100)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Rectangle {
                    id: card
                    objectName: "card"
                    width: parent.width; height: 180; radius: 16; color: KorvelTheme.card
                    Text {
                        x: 20; y: 20; color: KorvelTheme.foreground; font.family: KorvelTheme.fontFamily
                        font.pixelSize: 20; text: "Photo 1 details"
                    }
                    Text {
                        x: 20; y: 60; width: parent.width - 40; wrapMode: Text.Wrap
                        color: KorvelTheme.mutedForeground; font.family: KorvelTheme.fontFamily; font.pixelSize: 14
                        text: "Callouts, approval and edits of the selected photo sit here."
                    }
                }
                Rectangle { objectName: "filler"; width: parent.width; height: 400; radius: 16; color: KorvelTheme.surface }
            }
        }
    }
}
)";

struct ReviewSnapView : ::testing::Test {
  QuickScene scene{kReview, QSize(390, 800)};
  // Set from the scene, so the scene has to stay declared above it; the snapper depends on this
  // pointer in turn. Both are null when the QML fails to load, which SetUp turns into a failure.
  QQuickItem* review = scene.root.get();
  KorvelReviewSnap* snapper = review ? review->findChild<KorvelReviewSnap*>() : nullptr;
  QElapsedTimer clock;

  void SetUp() override {
    ASSERT_TRUE(snapper);
    clock.start();
    // The offset is known only after the content has been laid out. A test that started sooner
    // would take 0 for the snap point and could not tell the two resting points apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapper->state().snapOffset() > 0; }, 2000));
  }
  // The switch belongs to a process-wide object that outlives the scene, so it is put back for the
  // next test.
  void TearDown() override { ReducedAnimations::instance().setRequested(false); }
  double y() const { return review->property("contentY").toReal(); }
  // A positive delta scrolls down, so the pointer moves up: drag(120) goes from y 400 to 280 in
  // ten steps of 12. The delta must keep the pointer inside the 800 high window.
  void drag(double contentDelta, int steps = 10, int stepMs = 20) {
    const QPoint from(195, 400);
    QTest::mousePress(&scene.window, Qt::LeftButton, {}, from);
    QPoint at = from;
    for (int i = 1; i <= steps; ++i) {
      at = from - QPoint(0, int(contentDelta * i / steps));
      QTest::mouseMove(&scene.window, at, stepMs);
    }
    // The pause of 150 ms before the release lets the pointer rest, so the drag does not end as a
    // flick.
    QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, at, 150);
  }
  void wheel(double contentDelta) {
    const QPointF at(195, 400);
    QWheelEvent event(at, scene.window.mapToGlobal(at), QPoint(0, int(-contentDelta)), QPoint(0, int(-contentDelta) * 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Time stamps follow the real gaps between events, since the view reads wheel speed from them.
    event.setTimestamp(ulong(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(&scene.window, &event);
  }
  bool settlesAt(double target) {
    return QTest::qWaitFor([&] { return !snapper->springing() && std::abs(y() - target) < 0.5; }, 3000);
  }
};

TEST_F(ReviewSnapView, MeasuresTheSnapOffsetAndRendersBothRestingPoints) {
  auto* card = scene.item(QStringLiteral("card"));
  // Mapped to the content item, not the window, so the result does not depend on the scroll
  // position.
  const double anchor = card->mapToItem(review->property("contentItem").value<QQuickItem*>(), QPointF()).y();
  EXPECT_DOUBLE_EQ(snapper->state().snapOffset(), anchor - 8);
  scene.frames();
  testing::savePng(scene.window.grabWindow(), QStringLiteral("review_snap_top"));
  const double scaleAtTop = snapper->detailsScale();
  EXPECT_DOUBLE_EQ(scaleAtTop, 0.975);
  review->setProperty("contentY", snapper->state().snapOffset());
  scene.frames();
  testing::savePng(scene.window.grabWindow(), QStringLiteral("review_snap_details"));
  EXPECT_DOUBLE_EQ(snapper->detailsScale(), 1.0);
}

TEST_F(ReviewSnapView, ReleasesSettleOnTheRestingPoints) {
  const double snap = snapper->state().snapOffset();
  drag(120);
  EXPECT_TRUE(settlesAt(snap)) << "a slow release after a downward drag; at " << y();
  drag(-120);
  EXPECT_TRUE(settlesAt(0)) << "from the snap offset up to the top; at " << y();

  // A drag begun well below the snap offset stops at it. The content is made long enough for the
  // start to lie inside the bounds: past them the view springs back first, and where it stood when
  // the drag began would be luck.
  scene.item(QStringLiteral("filler"))->setHeight(1000);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return review->property("contentHeight").toReal() - review->height() > snap + 150; }, 2000));
  review->setProperty("contentY", snap + 100);
  // Followed to its end, the drag would pass the snap offset by 280 (100 - 380), so stopping there
  // is the snapper's doing.
  drag(-380, 20);
  EXPECT_TRUE(settlesAt(snap)) << "at " << y();
}

TEST_F(ReviewSnapView, WheelBurstsSettle) {
  const double snap = snapper->state().snapOffset();
  for (int i = 0; i < 3; ++i) {
    wheel(60);
    QTest::qWait(20);
  }
  EXPECT_GT(y(), 0);
  EXPECT_LT(y(), snap);
  EXPECT_TRUE(settlesAt(snap)) << "at " << y();
  wheel(-60);
  EXPECT_TRUE(settlesAt(0)) << "at " << y();

  QTest::qWait(300);  // the move's last frames
  review->setProperty("snap", false);
  for (int i = 0; i < 3; ++i) {
    wheel(60);
    QTest::qWait(20);
  }
  // The platform's own wheel motion runs out where it does; nothing settles it.
  QTest::qWait(600);
  // The margin of 1 at both ends shows that the view rests at neither snap point.
  EXPECT_GT(y(), 1);
  EXPECT_LT(y(), snap - 1);
}

}  // namespace
}  // namespace korvel
