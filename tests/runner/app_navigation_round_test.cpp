// Every tab and page of the demo home, visited twice, forwards and back, by the rail's controls
// and the pages' own: a page that goes while its model lives on must leave no binding behind
// (Profile, Home, Profile once killed the App). Any QML warning or error fails the road.
#include "demo_walk.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct RoundWalk : testing::DemoWalk {
  RoundWalk() { prefix = QStringLiteral("app-round"); }
};

TEST(AppNavigationRound, EveryTabAndPageTwiceForwardsAndBack) {
  RoundWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.runUntil([&] { return app.tab(4) != nullptr; })) << "no side rail at 1180 wide";

  // The road that crashed: Profile, Home, Profile, with time for the profile store to answer.
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), "profilePage", "profile"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(0), "homePage", "home"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), "profilePage"));
  app.run(1500);
  ASSERT_TRUE(app.named("profilePage")) << "the Profile tab went away";

  struct Stop {
    std::function<QQuickItem*()> control;
    QString page;
    const char* name;
  };
  const Stop home{[&] { return app.tab(0); }, "homePage", "home"};
  const Stop slideshows{[&] { return app.tab(1); }, "libraryPages", "slideshows"};
  const Stop create{[&] { return app.named("korvel-create-side"); }, "workflow", "create"};
  const Stop inbox{[&] { return app.tab(3); }, "inboxPage", "inbox"};
  const Stop profile{[&] { return app.tab(4); }, "profilePage", "profile"};
  const Stop settings{[&] { return app.named("profile-tab-settings"); }, "rebuild-local-previews", "profile-settings"};
  const Stop privacy{[&] { return app.named("profile-tab-privacy"); }, "privacy", "profile-privacy"};
  const Stop grid{[&] { return app.named("profile-tab-slideshows"); }, "profile-drafts-folder", "profile-slideshows"};
  const Stop exports{[&] { return app.named("korvel-side-Exports"); }, "libraryPages", "exports"};
  const Stop backButton{[&] { return app.showing("Back"); }, "homePage", "back-button"};
  const std::vector<Stop> forwards = {home, slideshows, create, inbox, profile, settings, privacy, grid, exports, backButton};
  // Back the other way; the profile's own tabs are pressed while the profile shows.
  const std::vector<Stop> back = {exports, profile, privacy, settings, grid, inbox, create, slideshows, home};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "forwards" : "back");
    for (const Stop& stop : round == 0 ? forwards : back) {
      SCOPED_TRACE(stop.name);
      ASSERT_NO_FATAL_FAILURE(app.go(stop.control(), stop.page, round == 0 ? QString::fromLatin1(stop.name) : QString()));
    }
  }
  // The Batch page, then away from it while it works.
  ASSERT_NO_FATAL_FAILURE(app.go(app.named("korvel-side-Batch"), "batch-workspace", "batch"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), "profilePage"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(0), "homePage"));
  app.run(1500);
}

// A creation hides the side rail and the dashboard under it keeps its width meanwhile; once the
// creation ends it fills the page again, at the width the window has by then.
TEST(AppNavigationRound, TheDashboardFillsThePageAfterACreation) {
  RoundWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.runUntil([&] { return app.tab(4) != nullptr; })) << "no side rail at 1180 wide";
  const auto fills = [&] {
    const QQuickItem* dashboard = app.named("dashboard");
    const QQuickItem* area = app.named("routeArea");
    return dashboard && area && dashboard->width() == area->width() && dashboard->mapToItem(area, QPointF()).x() == 0;
  };
  ASSERT_TRUE(fills());
  const int height = app.window->height();
  for (int width : {1180, 1320}) {
    SCOPED_TRACE(width);
    ASSERT_NO_FATAL_FAILURE(app.go(app.named("korvel-create-side"), "workflow"));
    ASSERT_TRUE(app.runUntil([&] { return !app.named("korvel-side-navigation"); })) << "the creation kept the side rail";
    app.window->resize(width, height);
    app.run(300);
    ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "the creation shows no back arrow";
    ASSERT_TRUE(app.runUntil([&] { return app.named("homePage") && app.named("korvel-side-navigation"); }));
    const auto widthOf = [&](const char* name) { return app.named(name) ? app.named(name)->width() : -1.0; };
    EXPECT_TRUE(app.runUntil(fills)) << "the dashboard is " << widthOf("dashboard") << " wide in a page of "
                                     << widthOf("routeArea");
    EXPECT_LT(widthOf("routeArea"), width) << "the side rail did not come back";
  }
}

}  // namespace
}  // namespace korvel
