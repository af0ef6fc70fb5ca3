// The demo's Processing section in the App as a person meets it: the home's "Continue creating"
// rail with a card for each slideshow without a recorded export, the Processing page with every
// slideshow whose tasks are not complete, "Mark complete" on a finished one, and "Mark all
// complete" with its question and notice. Each step is saved as a PNG at 1180 x 850 and 420 x 600.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "dashboard/dashboard_model.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct ProcessingWalk : testing::DemoWalk {
  QQuickItem* withText(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString() == text; });
  }
  int countNamed(const QString& prefix) const {
    int count = 0;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(prefix)) ++count;
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(root());
    return count;
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("processing-%1-%2-wide.png").arg(++shot).arg(name));
    window->resize(420, 600);
    run(400);
    testing::savePng(testing::renderWindow(*window), QString("processing-%1-%2-narrow.png").arg(shot).arg(name));
    window->resize(1180, 850);
    run(400);
  }
  DashboardModel* dashboard() const { return rootState() ? rootState()->dashboardModel() : nullptr; }

  void enterDemo() {
    ASSERT_NO_FATAL_FAILURE(DemoWalk::enterDemo());
    ASSERT_TRUE(runUntil([&] { return dashboard() && !dashboard()->fields().projects->empty(); }));
  }
};

TEST(AppProcessingDemo, RailPageMarkCompleteAndMarkAll) {
  ProcessingWalk app;
  app.window->resize(1180, 850);
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;

  // The home: "Continue creating" with a card for each demo slideshow without a recorded export.
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Continue creating") != nullptr; }));
  EXPECT_TRUE(app.labelled("See all drafts"));
  std::size_t unexported = 0;
  const auto exported = app.dashboard()->exportProjectIds();
  for (const ProjectList& group : app.dashboard()->projectGroups())
    if (!hasRecordedExport(*group->front(), exported)) ++unexported;
  EXPECT_GE(unexported, 1u);
  EXPECT_EQ(app.countNamed("processing-animation-"), int(unexported));
  app.save("home");

  // The rail's heading opens the Processing page: every slideshow whose tasks are not complete,
  // with pills, strips, progress.
  ASSERT_TRUE(app.named("processing-rail-heading")) << "the rail's heading leads nowhere";
  app.click(app.named("processing-rail-heading"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; })) << "the heading opened no page";
  const int listed = int(app.dashboard()->processingEntries(false).size());
  ASSERT_GE(listed, 2);
  // The cards fill in a few a turn; the page is whole within a few frames.
  EXPECT_TRUE(app.runUntil([&] { return app.countNamed("processing-images-") == listed; }, 2000));
  EXPECT_EQ(app.countNamed("processing-project-"), listed);
  EXPECT_EQ(app.countNamed("processing-images-"), listed);
  EXPECT_EQ(app.countNamed("processing-progress-"), listed);
  app.save("page");

  // Left by the header's "Back" or by the Home tab, and opened again from the rail's heading, the
  // page stands where it was scrolled to.
  QQuickItem* page = app.named("processingPage");
  const qreal most = page->property("contentHeight").toReal() - page->height();
  ASSERT_GT(most, 40) << "the page has too little to scroll";
  const qreal scrolled = std::min<qreal>(most, 240);
  page->setProperty("contentY", scrolled);
  app.run(100);
  const auto leaveAndReturn = [&](const std::function<void()>& leave, const char* how) {
    leave();
    ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") == nullptr; })) << how << " left the page open";
    ASSERT_TRUE(app.runUntil([&] { return app.named("processing-rail-heading") != nullptr; })) << how << " led to no home";
    app.click(app.named("processing-rail-heading"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; }));
    EXPECT_TRUE(app.runUntil([&] { return app.named("processingPage")->property("contentY").toReal() == scrolled; }))
        << "left by " << how << ", it opened at " << app.named("processingPage")->property("contentY").toReal();
  };
  leaveAndReturn([&] { app.click(app.labelled("Back")); }, "Back");
  leaveAndReturn([&] { ASSERT_TRUE(app.pressTab(QStringLiteral("Home"))); }, "the Home tab");
  app.named("processingPage")->setProperty("contentY", app.named("processingPage")->property("topY"));
  app.run(100);

  // "Mark complete" on a finished slideshow takes it off the page.
  std::string finished;
  for (const ProcessingEntry& entry : app.dashboard()->processingEntries(false))
    if (finished.empty() && !processingEntryWorking(entry)) finished = text(*entry.project, "id");
  ASSERT_FALSE(finished.empty());
  QQuickItem* complete = app.named(QString::fromStdString("complete-processing-" + finished));
  ASSERT_TRUE(complete);
  app.click(complete);
  ASSERT_TRUE(app.runUntil([&] { return !app.named(QString::fromStdString("processing-project-" + finished)); }));
  EXPECT_EQ(app.countNamed("processing-project-"), listed - 1);
  app.save("marked-one");

  // "Mark all complete" asks with the number of finished entries and ends with its notice.
  std::size_t finishedLeft = 0;
  for (const ProcessingEntry& entry : app.dashboard()->processingEntries(false))
    if (!processingEntryWorking(entry)) ++finishedLeft;
  ASSERT_GE(finishedLeft, 1u);
  app.click(app.named("complete-all-processing"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-complete-all-processing") != nullptr; }));
  EXPECT_TRUE(app.withText(completeAllTitle(finishedLeft)));
  app.save("question");
  app.click(app.named("confirm-complete-all-processing"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-notice") != nullptr; }));
  EXPECT_TRUE(app.named("processing-notice")->property("text").toString().startsWith(
      QStringLiteral("%1 %2 marked complete.").arg(finishedLeft).arg(finishedLeft == 1 ? "slideshow" : "slideshows")));
  app.save("marked-all");
}

// "View progress" on a working card of the rail opens the Processing page with that slideshow.
TEST(AppProcessingDemo, ViewProgressOnAWorkingCardOpensTheProcessingPage) {
  ProcessingWalk app;
  app.window->resize(1180, 850);
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Continue creating") != nullptr; }));
  // The demo's "Morning Hydration" still makes its fourth photo.
  const QString id = QStringLiteral("showcase-morning-hydration");
  QQuickItem* open = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    open = app.named("open-image-task-" + id);
    if (!open) open = app.named("open-layout-task-" + id);
    return open != nullptr;
  })) << "no card for the working slideshow";
  EXPECT_TRUE(open->property("text").toString().startsWith("View progress")) << open->property("text").toString().toStdString();
  app.reveal(open);
  app.click(open);
  ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; })) << "View progress opened no page";
  EXPECT_TRUE(app.runUntil([&] { return app.named("processing-project-" + id) != nullptr; }));
  app.save("view-progress");
}

// Opened twice and left twice, the Processing page lets go of its content while hidden; a photo of
// the rail then opens its slideshow's Text & Arrows, Esc closes it onto the review, and the back
// arrow leads home. The App once crashed on this road: the hidden page's filter field lost its width
// to a binding without a value, which left freed memory among the window's items.
TEST(AppProcessingDemo, PageLeftTwiceThenARailPhotoEscAndBackLeaveTheHomeWorking) {
  ProcessingWalk app;
  app.prefix = QStringLiteral("processing-twice");
  app.window->resize(1180, 850);
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-rail-heading") != nullptr; }));
  for (const char* way : {"heading", "view-progress"}) {
    SCOPED_TRACE(way);
    QQuickItem* entry = std::string(way) == "heading" ? app.named("processing-rail-heading") : app.labelled("View progress");
    ASSERT_TRUE(entry);
    app.reveal(entry);
    app.click(entry);
    ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; }));
    app.shoot(way);
    app.click(app.labelled("Back"));
    ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") == nullptr && app.named("homePage") != nullptr; }));
  }
  QQuickItem* photo = findVisible(app.root(), [](QQuickItem* i) { return i->objectName().startsWith("progress-thumb-showcase-tote-"); });
  ASSERT_TRUE(photo) << "no photo on the rail's Canvas Tote card";
  app.reveal(photo);
  app.click(photo);
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Add text") != nullptr; })) << "the photo opened no Text & Arrows";
  app.shoot("text-arrows");
  app.key(Qt::Key_Escape, Qt::NoModifier, 400);
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Add text") == nullptr && app.rootState()->reviewShown(); })) << "Esc left no review";
  app.shoot("review");
  ASSERT_TRUE(app.press("korvel-history-back"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("homePage") != nullptr; })) << "the back arrow led to no home";
  ASSERT_TRUE(app.press("processing-rail-heading"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; }));
  app.shoot("page-again");
}

}  // namespace
}  // namespace korvel
