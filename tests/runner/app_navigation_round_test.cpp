// Every tab and page of the demo home, visited twice, forwards and back, by the rail's controls
// and the pages' own: a page that goes while its model lives on must leave no binding behind
// (Profile, Home, Profile once killed the App). Any QML warning or error fails the road.
#include "driven_app.h"

#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct RoundWalk : testing::DrivenApp {
  int shot = 0;
  RoundWalk() { clickSettleMs = 80; }

  QQuickItem* named(const QString& name) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString() == words; });
  }
  // A tab of the side rail, by its place (its label may change with what the App is doing);
  // while a creation owns the screen the rail gives way to the creation dock, whose menu holds
  // the tabs.
  QQuickItem* tab(int index) {
    auto railTab = [&] {
      return findVisible(root(), [&](QQuickItem* i) {
        return i->objectName().startsWith(QStringLiteral("korvel-tab-")) && i->property("index").toInt() == index;
      });
    };
    if (QQuickItem* found = railTab()) return found;
    const QString slot = QStringLiteral("creationSlot%1").arg(index);
    if (QQuickItem* circle = named("creationNavigationCircle"); circle && !named(slot)) {
      click(circle);
      runUntil([&] { return named(slot) != nullptr; });
      run(300);
    }
    return named(slot);
  }
  KorvelRootState* rootState() const {
    KorvelRootState* found = nullptr;
    findVisible(root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  }
  void save(const QString& name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("app-round-%1-%2.png").arg(++shot, 2, 10, QChar('0')).arg(name));
  }
  void enterDemo() {
    testing::processEvents();
    ASSERT_TRUE(runUntil([&] { return !named("launchLayer"); }));
    ASSERT_TRUE(runUntil([&] { return showing("Log in") != nullptr || rootState() != nullptr; }));
    if (!rootState()) {
      click(showing("Log in"));
      ASSERT_TRUE(runUntil([&] { return named("enter-demo-showcase") != nullptr; }));
      click(named("enter-demo-showcase"));
      ASSERT_TRUE(runUntil([&] { return rootState() != nullptr; }));
    }
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }));
    ASSERT_TRUE(runUntil([&] { return rootState()->home() && !rootState()->home()->draftRestorePending(); }));
  }
  // Presses a control and waits until the page it opens shows `page`.
  void go(QQuickItem* control, const QString& page, const QString& shotName = {}) {
    ASSERT_TRUE(control) << "no control for " << page.toStdString();
    click(control);
    ASSERT_TRUE(runUntil([&] { return named(page) != nullptr; })) << page.toStdString() << " did not show";
    // Long enough for the dashboard's polls and the profile's store to come back meanwhile.
    run(600);
    if (!shotName.isEmpty()) save(shotName);
  }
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

}  // namespace
}  // namespace korvel
