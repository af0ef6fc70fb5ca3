// The demo as a person meets it: the home's "Continue creating" card with its body (the story
// cover that moves to the next photo after 3 s, the tracker, the compact details and the open
// button), then the quick tour opened as "Getting started" opens it, walked to "Let’s create",
// which starts a new slideshow. Each step is saved as a PNG.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "dashboard/dashboard_model.h"
#include "dashboard/home_sidecar.h"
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

struct TourWalk : testing::DemoWalk {
  QQuickItem* namedFrom(const QString& prefix) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName().startsWith(prefix); });
  }
  QQuickItem* withText(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString() == text; });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("tour-%1-%2.png").arg(++shot).arg(name));
  }
  DashboardModel* dashboard() const { return rootState() ? rootState()->dashboardModel() : nullptr; }

  void enterDemo() {
    ASSERT_NO_FATAL_FAILURE(DemoWalk::enterDemo());
    ASSERT_TRUE(runUntil([&] { return dashboard() && !dashboard()->fields().projects->empty(); }));
  }
};

TEST(AppTutorialDemo, RailCardBodyThenTheTourToLetsCreate) {
  TourWalk app;
  app.window->resize(1180, 850);
  app.enterDemo();
  if (::testing::Test::HasFatalFailure()) return;

  // The rail's first card: its cover, tracker, compact details and open button.
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Continue creating") != nullptr; }));
  QQuickItem* card = app.namedFrom("processing-animation-");
  ASSERT_TRUE(card);
  const QString id = card->objectName().mid(QStringLiteral("processing-animation-").size());
  QQuickItem* cover = app.named("processing-images-" + id);
  ASSERT_TRUE(cover);
  EXPECT_TRUE(app.named("processing-progress-" + id));
  EXPECT_TRUE(app.named("home-details-" + id));
  EXPECT_TRUE(app.namedFrom("open-image-task-" + id) || app.namedFrom("open-layout-task-" + id));
  EXPECT_TRUE(app.withText("✓ Photos") || app.withText("Photos"));
  app.save("home-rail");

  // A cover with two or more photos moves to the next one after 3 s on screen.
  auto* story = qobject_cast<StoryCover*>(cover->property("cover").value<QObject*>());
  ASSERT_TRUE(story);
  if (story->count() >= 2) {
    EXPECT_EQ(story->index(), 0);
    app.run(3100);
    EXPECT_EQ(story->index(), 1);
    app.run(900);  // the fade has ended
    EXPECT_FALSE(story->fading());
    app.save("home-rail-next-photo");
  }

  // The tour from the profile's "Getting started" in its settings list (the demo starts with it
  // dismissed).
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.pressText(QStringLiteral("Settings")); })) << "no Settings tab on the profile";
  ASSERT_TRUE(app.runUntil([&] { return app.named("getting-started") != nullptr; })) << "no \"Getting started\" row";
  ASSERT_TRUE(app.press(QStringLiteral("getting-started")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("tutorialDialog") != nullptr; }));
  EXPECT_TRUE(app.withText("Welcome to Korvel 2"));
  EXPECT_TRUE(app.withText("1 of 3"));
  EXPECT_TRUE(app.withText("Start with your product"));
  EXPECT_FALSE(app.named("tutorialBack"));
  app.save("tour-step-1");

  app.click(app.named("tutorialNext"));
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Build your story") != nullptr; }));
  EXPECT_TRUE(app.named("tutorialBack"));
  app.click(app.named("tutorialNext"));
  ASSERT_TRUE(app.runUntil([&] { return app.withText("Make it ready to post") != nullptr; }));
  EXPECT_TRUE(app.withText("3 of 3"));
  ASSERT_TRUE(app.named("tutorialNext"));
  EXPECT_EQ(app.named("tutorialNext")->property("text").toString(), "Let’s create");
  app.save("tour-step-3");

  // "Let’s create" closes the tour and starts a new slideshow's setup.
  app.click(app.named("tutorialNext"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("tutorialDialog") == nullptr; }));
  ASSERT_TRUE(app.runUntil([&] { return !app.rootState()->home()->state().dashboard; }))
      << "no new slideshow's setup after \"Let’s create\"";
  EXPECT_TRUE(app.runUntil([&] { return app.named("processing-animation-" + id) == nullptr; }));
  app.save("lets-create");
}

}  // namespace
}  // namespace korvel
