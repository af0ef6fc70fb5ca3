// The toast, the floating notice and the loading line in a window: input reaches the state
// machines through the views (also over a modal dialog), and each state is rendered to PNG.
#include "shell/ui/pill_views.h"

#include "support/fake_clock.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::QuickScene;

// A page of the light theme with the toast's top layer over it; `extra` goes on the page.
QByteArray toastScene(const QByteArray& extra = {}) {
  // `extra` lands inside the page's Rectangle, after its texts and before the toast layer, so a
  // test can add items such as a Dialog without building a second scene.
  return R"(
Rectangle {
    color: KorvelTheme.pageBackground
    Column {
        x: 24; y: 110; spacing: 8
        Text { text: "Projects"; font.family: KorvelTheme.fontFamily; font.pixelSize: 24; font.weight: Font.Bold; color: KorvelTheme.onSurface }
        Text { text: "Three slideshows waiting for review"; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; color: KorvelTheme.onSurfaceVariant }
    }
)" + extra + R"(
    KorvelToastLayer {
        id: layer
        objectName: "layer"
        KorvelToastView { anchors.fill: parent; toast: layer.toast }
    }
}
)";
}

ToastOptions typed(KorvelToastType type, std::optional<QString> detail = {}, std::optional<QString> details = {}) {
  ToastOptions options;
  options.type = type;
  options.detail = std::move(detail);
  options.details = std::move(details);
  return options;
}

// Members are destroyed from the bottom up, so the clock and the center outlive the scene whose
// views use them. A test has to call open() before it shows anything, since the fixture starts
// without a window.
struct ToastScene : ::testing::Test {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  ToastCenter center{clock};
  std::unique_ptr<QuickScene> scene;

  void open(const QByteArray& extra = {}) {
    // The center is installed before the scene is built, because a toast layer that finds no
    // instance brings one into being. The test would then drive a center that the view does not
    // show.
    ToastCenter::setInstance(&center);
    scene = std::make_unique<QuickScene>(toastScene(extra), QSize(430, 420));
    scene->window.setColor(Qt::white);
    scene->frames();
  }
  ~ToastScene() override {
    // The layer goes while its center is still the installed instance. Clearing the instance
    // afterwards leaves nothing for the next test, and ToastLayers starts by asserting exactly
    // that.
    scene.reset();
    ToastCenter::setInstance(nullptr);
  }
  // Lets the entrance run in the state and on screen.
  void settle() {
    // Two times have to pass: the fake clock moves the toast's state by 460 ms, and the real wait
    // runs the event loop so that what is on screen catches up.
    clock.advance(460ms);
    QTest::qWait(560);
    scene->frames();
  }
  QPoint pillCentre() const {
    // gtest's ASSERT macros need a void function, so a missing pill is reported with EXPECT and
    // the null point returned keeps the lines below from dereferencing it.
    QQuickItem* pill = scene->item("pill");
    EXPECT_TRUE(pill);
    if (!pill) return {};
    return pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2)).toPoint();
  }
  void save(const char* name) { testing::savePng(testing::renderWindow(scene->window), name); }
};

TEST_F(ToastScene, TheLayerTakesTheCenterAndSitsAboveThePage) {
  open();
  // The center holds a ToastLayer pointer, so dynamic_cast finds that part of the item before the
  // two addresses are compared.
  EXPECT_EQ(center.layer(), scene->item("layer") ? dynamic_cast<ToastLayer*>(scene->item("layer")) : nullptr);
  QQuickItem* layer = scene->item("layer");
  ASSERT_TRUE(layer);
  // z orders an item among its siblings alone. The layer is declared inside the page, so it has to
  // hang from the window's content item for kTopZ to lift it over the whole page.
  EXPECT_EQ(layer->parentItem(), scene->window.contentItem());
  EXPECT_EQ(layer->z(), KorvelToastLayer::kTopZ);
  EXPECT_EQ(layer->size(), QSizeF(430, 420));
}

TEST_F(ToastScene, ATapOnAPlainToastDismissesIt) {
  open();
  center.show("Profile updated", typed(KorvelToastType::success));
  settle();
  save("toast-plain.png");
  QTest::mouseClick(&scene->window, Qt::LeftButton, {}, pillCentre());
  // A dismissed toast stays current while it moves out, so the tap shows first as dismissing() and
  // current() becomes null after the 340 ms below.
  ASSERT_TRUE(center.current());
  EXPECT_TRUE(center.current()->dismissing());
  clock.advance(340ms);
  EXPECT_FALSE(center.current());
}

TEST_F(ToastScene, ClicksElsewhereKeepItShownAndAHoldIsNotATap) {
  open();
  center.show("Could not save pins. Try again.", typed(KorvelToastType::error));
  settle();
  save("toast-collapsed.png");
  // Every release anywhere in the window restarts the full time.
  for (int i = 0; i < 4; ++i) {
    // Four rounds add up to 6000 ms, far more than the 2200 ms this toast lasts, so it survives
    // them only if each click restarts the time. The click at y 380 is near the bottom of the 420
    // high window, clear of the pill.
    clock.advance(1500ms);
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, QPoint(200, 380));
  }
  // One millisecond short of the 2200 ms counted from the last click.
  clock.advance(2199ms);
  ASSERT_TRUE(center.current());
  EXPECT_FALSE(center.current()->dismissing());
  // A hold of 220 ms keeps it, and its release is no tap.
  QTest::mousePress(&scene->window, Qt::LeftButton, {}, pillCentre());
  // The press came with 1 ms left. Had the countdown gone on, the toast would be on its way out
  // well before these 220 ms are over, so this also shows that a press stops the time.
  clock.advance(220ms);
  EXPECT_TRUE(center.current()->held());
  QTest::mouseRelease(&scene->window, Qt::LeftButton, {}, pillCentre());
  // Runs whatever the release queued, so a tap that arrives late would still be caught by the two
  // checks below.
  QCoreApplication::processEvents();
  EXPECT_FALSE(center.current()->held());
  EXPECT_FALSE(center.current()->dismissing());
  // The release starts a full 2200 ms again, not the 1 ms that was left at the press.
  clock.advance(2200ms);
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastScene, ALongNoteExpandsOnTapAndDismissesByItsButton) {
  open();
  const QString message = "The backend address changed while three exports were still uploading";
  // The message has 68 characters. Shortened to 62 or fewer, it stops the test here, with a
  // clearer reason than a tap that fails to expand the toast.
  ASSERT_GT(message.size(), 62);
  center.show(message);
  settle();
  QTest::mouseClick(&scene->window, Qt::LeftButton, {}, pillCentre());
  ASSERT_TRUE(center.current());
  EXPECT_TRUE(center.current()->expanded());
  // The expanded pill has to be laid out before the button's place is read, or the click below
  // could miss it.
  settle();
  save("toast-expanded.png");
  QQuickItem* dismiss = scene->item("toastDismiss");
  ASSERT_TRUE(dismiss);
  // Finding the item is not enough: a hidden button can exist in the tree too, and a click on its
  // place would not reach it.
  ASSERT_TRUE(dismiss->isVisible());
  QTest::mouseClick(&scene->window, Qt::LeftButton, {},
                    dismiss->mapToScene(QPointF(dismiss->width() / 2, dismiss->height() / 2)).toPoint());
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastScene, HeldOverAnOpenModalDialog) {
  // The dialog is open from the start. Its modal overlay covers the window and takes the presses
  // meant for what lies under it, so the toast has to sit above that overlay to be held.
  open(R"(
    Dialog {
        objectName: "dialog"
        modal: true
        visible: true
        x: 40; y: 150; width: 350; height: 200
        title: "Delete this project?"
        Label { text: "Its slides and exports go too."; color: "#635E57" }
    }
)");
  center.show("Export could not finish",
              typed(KorvelToastType::warning, QString("The folder is read-only."),
                    QString("The export folder is read-only. Choose another folder in the export dialog, then "
                            "start the export again.")));
  settle();
  // The press reaches the toast, not the dialog's modal overlay.
  QTest::mousePress(&scene->window, Qt::LeftButton, {}, pillCentre());
  clock.advance(220ms);
  ASSERT_TRUE(center.current());
  EXPECT_TRUE(center.current()->held());
  // The hold by itself opens the toast; no tap has happened.
  EXPECT_TRUE(center.current()->open());
  settle();
  save("toast-held-over-dialog.png");
  QTest::mouseRelease(&scene->window, Qt::LeftButton, {}, pillCentre());
  EXPECT_FALSE(center.current()->held());
  QObject* dialog = scene->root->findChild<QObject*>("dialog");
  ASSERT_TRUE(dialog);
  // A popup closes by default on a press outside it, so a press that fell through to the overlay
  // would have closed the dialog.
  EXPECT_TRUE(dialog->property("visible").toBool());
}

TEST_F(ToastScene, AnUpwardDragDismisses) {
  open();
  center.show("Pins saved", typed(KorvelToastType::success));
  settle();
  QPoint at = pillCentre();
  QTest::mousePress(&scene->window, Qt::LeftButton, {}, at);
  // Six steps of 6 px take the pointer 36 px up, 16 ms apart. The check below asks for more than
  // 20 px of offset, which leaves room for the distance spent before a drag is recognised.
  for (int i = 0; i < 6; ++i) {
    at.ry() -= 6;
    QTest::mouseMove(&scene->window, at, 16);
  }
  EXPECT_LT(center.current()->dragOffset(), -20);
  // Released where the last move ended, since `at` was moved along; another point would add a jump
  // to the drag.
  QTest::mouseRelease(&scene->window, Qt::LeftButton, {}, at, 16);
  ASSERT_TRUE(center.current());
  EXPECT_TRUE(center.current()->dismissing());
}

TEST(ToastLayers, TheNextRootViewKeepsTheCenterWhenTheOldOneGoesLater) {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  ASSERT_EQ(ToastCenter::instance(), nullptr);
  // With no center installed, the first layer brings one into being. The second layer must join
  // that same center and become its layer, as happens when a new root view is built before the old
  // one is deleted.
  auto first = std::make_unique<KorvelToastLayer>();
  ToastCenter* center = ToastCenter::instance();
  ASSERT_TRUE(center);
  KorvelToastLayer second;
  EXPECT_EQ(ToastCenter::instance(), center);
  EXPECT_EQ(center->layer(), &second);
  // The old layer's end must neither clear the instance nor detach the layer that replaced it; the
  // static show() below then still reaches `second`.
  first.reset();  // the old root view's deferred deletion
  ASSERT_EQ(ToastCenter::instance(), center);
  KorvelToast::show("Profile updated");
  EXPECT_NE(second.toast(), nullptr);
}

// ---- the floating notice ----

struct NoticeScene : ::testing::Test {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
};

TEST_F(NoticeScene, HoldsALoadingLineThatCountsAndClosesAtOnce) {
  QuickScene scene(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property int gone: 0
    Text { x: 24; y: 150; text: "Creating your slideshow"; font.family: KorvelTheme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: KorvelTheme.onSurface }
    FloatingKorvelNotice {
        duration: -1
        onDismissed: parent.gone++
        LoadingFeedback { width: parent.width; label: "Planning text & arrows for 6 photos" }
    }
}
)", QSize(430, 320));
  scene.window.setColor(Qt::white);
  scene.frames();
  QTest::qWait(520);
  auto* notice = scene.root->findChild<KorvelNoticeState*>("noticeState");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->shown());
  // The waiting time is read from the fake clock: at 4.9 s the elapsed text exists but is hidden,
  // 7.1 s more make the 12 s shown, and another 20 s make 32 s, where the reassuring sentence
  // joins it.
  clock.advance(4900ms);
  scene.frames();
  QQuickItem* elapsed = scene.item("loadingElapsed");
  ASSERT_TRUE(elapsed);
  EXPECT_FALSE(elapsed->isVisible());
  clock.advance(7100ms);
  scene.frames();
  EXPECT_EQ(elapsed->property("text").toString(), "12s elapsed");
  EXPECT_TRUE(elapsed->isVisible());
  testing::savePng(testing::renderWindow(scene.window), "notice-loading.png");
  clock.advance(20s);
  scene.frames();
  EXPECT_EQ(elapsed->property("text").toString(), "32s elapsed · Still working; no need to click again.");
  testing::savePng(testing::renderWindow(scene.window), "notice-loading-32s.png");
  // Without a duration nothing fades by itself; the close button removes it at once.
  EXPECT_TRUE(notice->shown());
  QQuickItem* close = scene.item("noticeClose");
  ASSERT_TRUE(close);
  QTest::mouseClick(&scene.window, Qt::LeftButton, {},
                    close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
  // No time passes between the click and this check, so a close that faded out first would fail
  // here. The count below shows that onDismissed ran exactly once.
  EXPECT_FALSE(notice->shown());
  EXPECT_EQ(scene.root->property("gone").toInt(), 1);
}

// The notice draws at the window's top, outside its page: a page that gives way to another
// (the home's creation page under the dashboard) takes its notice along, and brings it back.
TEST_F(NoticeScene, ShowsOnlyWhileItsPageShows) {
  QuickScene scene(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias pageShown: page.visible
    Item {
        id: page
        anchors.fill: parent
        FloatingKorvelNotice {
            duration: -1
            LoadingFeedback { width: parent.width; label: "Generating photos · 3 of 5 ready" }
        }
    }
}
)", QSize(430, 320));
  scene.frames();
  QTest::qWait(520);
  QQuickItem* pill = scene.item("pill");
  ASSERT_TRUE(pill);
  // Walks from the pill to the root of the item tree; one hidden ancestor is enough for the pill
  // to count as unseen.
  const auto seen = [&] {
    for (QQuickItem* up = pill; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return true;
  };
  EXPECT_TRUE(seen());
  // Hides the page alone. The notice is told nothing directly and has to follow its page's
  // visibility by itself.
  scene.root->setProperty("pageShown", false);
  scene.frames();
  EXPECT_FALSE(seen()) << "the notice of a hidden page still shows";
  testing::savePng(testing::renderWindow(scene.window), "notice-page-hidden.png");
  scene.root->setProperty("pageShown", true);
  scene.frames();
  EXPECT_TRUE(seen()) << "the notice did not come back with its page";
}

TEST_F(NoticeScene, AReleaseAnywhereRestartsItsTime) {
  QuickScene scene(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    FloatingKorvelNotice {
        duration: 8000
        Text { text: "Saving 4 photos"; font.family: KorvelTheme.fontFamily }
    }
}
)", QSize(430, 320));
  scene.frames();
  auto* notice = scene.root->findChild<KorvelNoticeState*>("noticeState");
  ASSERT_TRUE(notice);
  clock.advance(7000ms);
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(200, 280));
  // 14600 ms have now passed in all, well over the 8000 ms duration, but only 7600 ms since the
  // click. The fade has begun at 7800 ms after the click, and the notice is gone at 8100 ms.
  clock.advance(7600ms);
  EXPECT_FALSE(notice->fading());
  clock.advance(200ms);
  EXPECT_TRUE(notice->fading());
  clock.advance(300ms);
  EXPECT_FALSE(notice->shown());
}

// ---- the pill's motion ----

TEST(PillPose, EndsInPlaceAndReducedMotionOnlyShowsOrHides) {
  struct Case {
    double t;
    bool entering, reduced;
    PillPose pose;
  };
  // Poses read shift, scale, opacity. At t 0 the pill is away, at t 1 in place, whether it enters
  // or leaves. Reduced motion keeps shift 0 and scale 1 throughout, and its opacity is already 1
  // at t 0.5.
  const Case cases[] = {
      {0, true, false, {-86, 0.88, 0}},  {1, true, false, {0, 1, 1}},    {0, false, false, {-86, 0.88, 0}},
      {1, false, false, {0, 1, 1}},      {0.1, false, false, {0, 0.88, 0}}, {0.5, true, true, {0, 1, 1}},
      {0, false, true, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t " << c.t << " entering " << c.entering << " reduced " << c.reduced);
    const PillPose pose = pillPose(c.t, c.entering, c.reduced);
    // The exact comparison works because t is the same literal as in the table. That row's
    // expected shift of 0 is not compared, as `continue` skips the checks below.
    if (c.t == 0.1) {
      // Leaving: still lifting, but scale and opacity are already at their ends before 0.15 and 0.28.
      EXPECT_LT(pose.shift, 0);
      EXPECT_NEAR(pose.scale, 0.88, 1e-9);
      EXPECT_NEAR(pose.opacity, 0, 1e-9);
      continue;
    }
    EXPECT_NEAR(pose.shift, c.pose.shift, 1e-9);
    EXPECT_NEAR(pose.scale, c.pose.scale, 1e-9);
    EXPECT_NEAR(pose.opacity, c.pose.opacity, 1e-9);
  }
  // Entering, the opacity is full from 0.56 and the scale overshoots before it settles.
  EXPECT_NEAR(pillPose(0.56, true, false).opacity, 1, 1e-9);
  EXPECT_GT(pillPose(0.6, true, false).scale, 1.0);
}

TEST(PillPose, WidthKeepsToItsLimits) {
  struct Case {
    double maxWidth, window, width;
  };
  // A 300 wide window leaves 264, which is 36 less. At 150 the same margin would give 114, but the
  // width stops at 180, and a wish for 500 is cut to 440.
  const Case cases[] = {{360, 1200, 360}, {392, 1200, 392}, {360, 300, 264}, {360, 150, 180}, {500, 1200, 440}};
  for (const auto& c : cases) EXPECT_EQ(pillWidth(c.maxWidth, c.window), c.width) << c.maxWidth << " " << c.window;
}

}  // namespace
}  // namespace korvel
