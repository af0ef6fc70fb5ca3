// The Processing section on the demo's slideshows rendered offscreen, and the card border's sweep.
#include "dashboard_shots.h"

#include "base/platform/app_lifecycle.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/ui/processing_border.h"
#include "dashboard/ui/story_cover_item.h"
#include "demo/korvel_showcase_backend.h"
#include "runtime/work_budget.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/fake_clock.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTemporaryDir>

#include <set>

namespace korvel::testing {
namespace {

class ProcessingScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardView&)>& check) {
    shootSizes(QStringLiteral("processing"), name, {{1180, 850}, {420, 600}}, check, 900);
  }
};

TEST_F(ProcessingScreens, DemoRailAndPage) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  start();
  runTask(model->refresh());
  processEvents();
  shoot("home", [](DashboardView& view) {
    const QVariantMap summary = view.processingSummary();
    EXPECT_TRUE(summary.value("visible").toBool());
    EXPECT_EQ(summary.value("heading").toString(), "Continue creating");
    EXPECT_FALSE(summary.value("cards").toList().isEmpty());
  });
  model->openSection("Processing");
  shoot("page", [](DashboardView& view) {
    const QVariantList cards = view.processingPageCards();
    EXPECT_FALSE(cards.isEmpty());
    for (const QVariant& card : cards) EXPECT_FALSE(card.toMap().value("slides").toList().isEmpty());
  });
}

TEST(ProcessingBorder, SweepsOnlyWhileWorkingInTheForegroundWithMotion) {
  ProcessingBorderItem border;
  EXPECT_FALSE(border.hasController());  // made on first use
  border.setAnimate(true);
  EXPECT_TRUE(border.running());
  KorvelWorkBudget::instance().setForeground(false);
  EXPECT_FALSE(border.running());
  KorvelWorkBudget::instance().setForeground(true);
  EXPECT_TRUE(border.running());
  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(border.running());
  ReducedAnimations::instance().setRequested(false);
  border.setTicking(false);
  EXPECT_FALSE(border.running());
  border.setTicking(true);
  border.setAnimate(false);
  EXPECT_FALSE(border.running());
}

// The sweep turns in its window, stops where it stands when the window is minimised and goes on
// from there when it is shown again; its frames repaint the ring's pieces alone.
TEST(ProcessingBorder, SweepsOnlyWhileItsWindowIsShown) {
  QQuickWindow window;
  window.resize(320, 420);
  ProcessingBorderItem border(window.contentItem());
  border.setSize(QSizeF(300, 400));
  border.setAnimate(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(border.running());
  const int paints = border.piecePaints();
  ASSERT_TRUE(spinUntil([&] { return border.value() > 0.05; }, 5000));
  EXPECT_GT(border.piecePaints(), paints);

  window.showMinimized();
  ASSERT_TRUE(spinUntil([&] { return window.visibility() == QWindow::Minimized; }, 2000));
  EXPECT_FALSE(border.running());
  const double stood = border.value();
  spin(200);
  EXPECT_EQ(border.value(), stood);
  window.showNormal();
  ASSERT_TRUE(spinUntil([&] { return border.running(); }, 2000));
  ASSERT_TRUE(spinUntil([&] { return border.value() != stood; }, 2000));
  EXPECT_LT(std::fmod(border.value() - stood + 1, 1.0), 0.5) << "it goes on from where it stood";
}

// Frames repaint only the pieces the sweep lights now or lit before, from pictures painted in its
// first turn: after it, the ring on screen is the ring painted whole at the value where it stopped.
TEST(ProcessingBorder, FramesThatRepaintPartOfTheRingLeaveNoPieceBehind) {
  for (const QSizeF size : {QSizeF(300, 400), QSizeF(520, 180)}) {
    SCOPED_TRACE(size.width());
    QQuickWindow window;
    window.resize(int(size.width()) + 20, int(size.height()) + 20);
    window.setColor(Qt::white);
    ProcessingBorderItem border(window.contentItem());
    border.setPosition(QPointF(10, 10));
    border.setSize(size);
    border.setAnimate(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int frames = 0;
    QObject::connect(&border, &ProcessingBorderItem::valueChanged, [&frames] { ++frames; });
    // The steps frames showed: a loaded machine skips some in a turn, and a step never shown has no
    // pictures yet.
    std::set<int> rendered;
    QObject::connect(&window, &QQuickWindow::afterRendering, &border, [&] { rendered.insert(border.step()); },
                     Qt::DirectConnection);
    ASSERT_TRUE(spinUntil([&] { return border.value() > 0.9; }, 8000));
    ASSERT_TRUE(spinUntil([&] { return border.value() < 0.1; }, 8000));  // a whole turn
    EXPECT_LT(border.piecePaints(), border.pieceCount() * frames) << "some frames leave pieces as they were";
    ASSERT_TRUE(spinUntil([&] { return int(rendered.size()) == kProcessingBorderShades; }, 30000));
    const int painted = ProcessingBorderItem::ringPaints(), pictures = border.piecePaints();
    ASSERT_TRUE(spinUntil([&] { return border.value() > 0.6; }, 8000));
    EXPECT_EQ(ProcessingBorderItem::ringPaints(), painted) << "a later turn shows the pictures of the first";
    EXPECT_GT(border.piecePaints(), pictures);
    border.setTicking(false);  // stops where it stands
    spin(100);
    const QImage shown = window.grabWindow();
    border.setSize(size + QSizeF(1, 0));  // every piece painted again at the same value
    border.setSize(size);
    spin(100);
    EXPECT_EQ(window.grabWindow(), shown);
  }
}

}  // namespace
}  // namespace korvel::testing

namespace korvel::testing {
namespace {

// The cover's fade-in runs at its own frame rate, ends the cover's fade at full opacity, and a
// cover in a minimised window ends its fade on the next frame instead of drawing it.
TEST(StoryCoverFade, RunsAtItsFrameRateToTheEndAndEndsAtOnceWhenNotSeen) {
  FakeClock clock;
  ScopedAppClock scoped(clock);
  QQuickWindow window;
  window.resize(240, 140);
  StoryCoverItem cover(window.contentItem());
  cover.setSize(QSizeF(200, 100));
  cover.setCount(2);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int frames = 0;
  QObject::connect(&cover, &StoryCoverItem::frontOpacityChanged, [&frames] { ++frames; });

  clock.advance(std::chrono::milliseconds(kStoryCoverInterval));
  ASSERT_TRUE(cover.fading());
  EXPECT_EQ(cover.frontOpacity(), 0);
  ASSERT_TRUE(spinUntil([&] { return !cover.fading(); }, 3000));
  EXPECT_EQ(cover.frontOpacity(), 1);
  EXPECT_FALSE(cover.fadeRunning());
  EXPECT_LE(frames, kStoryCoverFadeMs / kStoryCoverFadeFrameMs + 3) << "not at the display's rate";
  EXPECT_GE(frames, 10);

  clock.advance(std::chrono::milliseconds(kStoryCoverInterval));
  ASSERT_TRUE(cover.fading());
  window.showMinimized();
  ASSERT_TRUE(spinUntil([&] { return !cover.fading(); }, 300));
  EXPECT_EQ(cover.frontOpacity(), 1);
}

}  // namespace
}  // namespace korvel::testing
