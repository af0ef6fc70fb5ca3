// A page's picture for its fade back in from under a cover: what the fade shows is the page as it
// stands when the cover goes, drawn where the page is, whether the picture was kept from the cover
// or taken as the fade starts.
#include "views/ui/quick_scene.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// A page with a mark off its centre (a picture drawn flipped or shifted misses it) under a cover.
const QByteArray kScene = R"(
Item {
    property alias picture: picture
    property alias mark: mark
    Rectangle {
        id: page
        x: 12; y: 8; width: 200; height: 120
        color: "#2A8F5F"
        visible: !picture.covered
        Rectangle { id: mark; x: 14; y: 10; width: 48; height: 22; color: "#FFFFFF" }
    }
    CoveredPicture { id: picture; x: page.x; y: page.y; source: page; followAfterMs: 0; takeAfterMs: 0 }
    Rectangle { anchors.fill: parent; color: "#203040"; visible: picture.covered }
}
)";

struct Scene {
  QuickScene scene{kScene, QSize(240, 150)};
  QObject* picture() const { return scene.root->property("picture").value<QObject*>(); }
  QObject* mark() const { return scene.root->property("mark").value<QObject*>(); }
  QImage shot() {
    scene.frames();
    return testing::renderWindow(scene.window);
  }
  // The next frame as the window shows it: drawn the usual way, only where something changed.
  QImage nextFrame() {
    QSignalSpy swapped(&scene.window, &QQuickWindow::frameSwapped);
    scene.window.update();
    EXPECT_TRUE(swapped.wait(5000));
    return scene.window.screen()->grabWindow(scene.window.winId()).toImage();
  }
  // Covered until the picture is taken and drawn.
  void cover() {
    picture()->setProperty("covered", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture()->property("current").toBool(); }, 5000));
    scene.frames();
  }
  // The cover goes and the fade starts in the same turn, as on the home.
  QImage fadeIn() {
    picture()->setProperty("covered", false);
    picture()->setProperty("showing", true);
    return shot();
  }
  void fadeEnds() {
    picture()->setProperty("showing", false);
    scene.frames();
  }
};

TEST(CoveredPicture, TheFadeShowsThePageAsItStandsWhenTheCoverGoes) {
  Scene s;
  const QImage before = s.shot();

  s.cover();
  EXPECT_TRUE(s.fadeIn() == before) << "the picture kept from the cover is not the page";
  s.fadeEnds();
  EXPECT_FALSE(s.picture()->property("held").toBool()) << "the page shown live is still followed";

  // A change the page tells under the cover is in the picture the fade shows.
  s.cover();
  s.mark()->setProperty("color", QColor("#E0402A"));
  QMetaObject::invokeMethod(s.picture(), "forget");
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.picture()->property("current").toBool(); }, 5000));
  const QImage told = s.fadeIn();
  s.fadeEnds();
  const QImage reddened = s.shot();
  EXPECT_FALSE(reddened == before);
  EXPECT_TRUE(told == reddened) << "the fade showed the page as it was before the change it told";

  // A change told while the kept picture fades in shows in the fade's next frame.
  s.cover();
  s.picture()->setProperty("covered", false);
  s.picture()->setProperty("showing", true);
  s.scene.frames();
  s.mark()->setProperty("color", QColor("#20C0C0"));
  QMetaObject::invokeMethod(s.picture(), "forget");
  const QImage toldWhileFading = s.shot();
  s.fadeEnds();
  const QImage teal = s.shot();
  EXPECT_FALSE(teal == reddened);
  EXPECT_TRUE(toldWhileFading == teal) << "the fade kept showing the page as it was before the change it told";

  // Covered too briefly for a picture, the page changed while it showed live: the fade takes the
  // page as it stands then.
  s.mark()->setProperty("color", QColor("#3050E0"));
  s.picture()->setProperty("followAfterMs", 60000);
  s.picture()->setProperty("covered", true);
  s.scene.frames();
  const QImage quick = s.fadeIn();
  s.fadeEnds();
  const QImage blued = s.shot();
  EXPECT_FALSE(blued == teal);
  EXPECT_TRUE(quick == blued) << "the fade without a kept picture showed another page";
  testing::savePng(quick, "covered-picture-fade.png");

  // A change the page does not tell stays out of the picture kept from the cover (the fade draws
  // no page afresh as it starts); the page shows it live once the fade ends.
  s.picture()->setProperty("followAfterMs", 0);
  s.cover();
  s.mark()->setProperty("color", QColor("#F0C020"));
  EXPECT_TRUE(s.fadeIn() == blued) << "the kept picture was let go as the cover went";
  s.fadeEnds();
  EXPECT_FALSE(s.shot() == blued);
}

// The fade's very first frame, as the window shows it, is the page: the picture shows in the frame
// that takes it, whether kept from the cover or taken as the fade starts.
TEST(CoveredPicture, TheFadesFirstFrameShowsThePage) {
  struct Case {
    const char* name;
    int followAfterMs;
  } const cases[] = {
      {"kept from the cover", 0},
      {"taken as the fade starts", 60000},
  };
  for (const Case& c : cases) {
    Scene s;
    s.picture()->setProperty("followAfterMs", c.followAfterMs);
    s.scene.frames();
    const QImage before = s.nextFrame();
    if (c.followAfterMs == 0) {
      s.cover();
    } else {
      s.picture()->setProperty("covered", true);
      s.scene.frames();
    }
    s.picture()->setProperty("covered", false);
    s.picture()->setProperty("showing", true);
    EXPECT_TRUE(s.nextFrame() == before) << c.name << ": the fade's first frame is not the page";
    s.fadeEnds();
  }
}

// With pages over the cover (an export's chooser over the review), what the page tells under them
// is taken once they go, not at each change; the fade then shows the page as it stands.
TEST(CoveredPicture, UnderPagesOverTheCoverAChangeIsTakenOnceTheyGo) {
  Scene s;
  s.cover();
  s.picture()->setProperty("overlaid", true);
  s.mark()->setProperty("color", QColor("#E0402A"));
  QMetaObject::invokeMethod(s.picture(), "forget");
  QTest::qWait(100);
  s.scene.frames();
  EXPECT_FALSE(s.picture()->property("current").toBool()) << "taken again under the pages over the cover";

  s.picture()->setProperty("overlaid", false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.picture()->property("current").toBool(); }, 5000));
  s.scene.frames();
  const QImage told = s.fadeIn();
  s.fadeEnds();
  EXPECT_TRUE(told == s.shot()) << "the fade showed the page as it was before the change it told";
}

}  // namespace
}  // namespace korvel
