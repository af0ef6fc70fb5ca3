// No dead ends in the demo and the signed-in home: on each main screen, every control a user can
// press is pressed once from the same start and must change what the window shows or say why it
// cannot (see dead_controls.h). One test per group of screens, so that they run side by side.
#include "dead_controls.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::CheckedScreen;
using testing::DeadControlCheck;
using testing::DemoWalk;

// Pressing the tab of the screen shown keeps that screen, as a user expects.
const std::pair<QString, QString> kOwnTab(const QString& tab) {
  return {QStringLiteral("korvel-tab-") + tab, QStringLiteral("the tab of the screen shown")};
}

CheckedScreen tabScreen(const QString& name, int index, const QString& page, const QString& tabLabel) {
  return CheckedScreen{
      name,
      [index, page](DemoWalk& app) { ASSERT_NO_FATAL_FAILURE(app.go(app.tab(index), page)); },
      [page](DemoWalk& app) { return app.named(page) != nullptr; },
      [tabLabel](DemoWalk& app) { return app.backToTabs() && app.pressTab(tabLabel); },
      {},
      {kOwnTab(tabLabel)},
  };
}

// A screen a side entry or a control of another screen opens, with the tab it lies under.
CheckedScreen entryScreen(const QString& name, const QString& tabLabel, const QString& control, const QString& page) {
  const auto reach = [tabLabel, control, page](DemoWalk& app) {
    if (tabLabel != QStringLiteral("Home")) ASSERT_TRUE(app.pressTab(tabLabel));
    ASSERT_TRUE(app.runUntil([&] { return app.named(control) != nullptr; })) << "no " << control.toStdString();
    ASSERT_NO_FATAL_FAILURE(app.go(app.named(control), page));
  };
  return CheckedScreen{
      name,
      reach,
      [page](DemoWalk& app) { return app.named(page) != nullptr; },
      [tabLabel, control, page](DemoWalk& app) {
        if (!app.backToTabs() || !app.pressTab(tabLabel)) return false;
        app.runUntil([&] { return app.named(control) != nullptr; }, 3000);
        return app.press(control) && app.runUntil([&] { return app.named(page) != nullptr; }, 3000);
      },
      {},
      {{control, QStringLiteral("the entry of the screen shown")}, kOwnTab(tabLabel)},
  };
}

CheckedScreen part(CheckedScreen screen, int index, int of) {
  screen.part = index;
  screen.parts = of;
  return screen;
}

TEST(AppDeadControls, Slideshows) {
  DeadControlCheck check(tabScreen(QStringLiteral("slideshows"), 1, QStringLiteral("libraryPages"), QStringLiteral("Slideshows")));
  check.run();
}

CheckedScreen inbox() { return tabScreen(QStringLiteral("inbox"), 3, QStringLiteral("inboxPage"), QStringLiteral("Inbox")); }
TEST(AppDeadControls, InboxPart1) {
  DeadControlCheck check(part(inbox(), 0, 2));
  check.run();
}
TEST(AppDeadControls, InboxPart2) {
  DeadControlCheck check(part(inbox(), 1, 2));
  check.run();
}

TEST(AppDeadControls, Profile) {
  DeadControlCheck check(tabScreen(QStringLiteral("profile"), 4, QStringLiteral("profilePage"), QStringLiteral("Profile")));
  check.run();
}

TEST(AppDeadControls, ProfileSettings) {
  DeadControlCheck check(entryScreen(QStringLiteral("profile-settings"), QStringLiteral("Profile"), QStringLiteral("profile-tab-settings"),
                                     QStringLiteral("rebuild-local-previews")));
  check.run();
}

TEST(AppDeadControls, Exports) {
  DeadControlCheck check(entryScreen(QStringLiteral("exports"), QStringLiteral("Home"), QStringLiteral("korvel-side-Exports"),
                                     QStringLiteral("libraryPages")));
  check.run();
}

CheckedScreen batch() {
  CheckedScreen batch = entryScreen(QStringLiteral("batch"), QStringLiteral("Home"), QStringLiteral("korvel-side-Batch"),
                                    QStringLiteral("batch-workspace"));
  // A photo of a card opens the page's own Review tab; its Queue tab leads back.
  batch.back = [entryBack = batch.back](DemoWalk& app) {
    if (!app.named(QStringLiteral("batch-workspace")) && !entryBack(app)) return false;
    QQuickItem* queue = testing::findVisible(app.root(), [](QQuickItem* i) { return testing::accessibleNameOf(i) == QStringLiteral("Queue"); });
    if (queue) app.click(queue);
    return true;
  };
  return batch;
}
TEST(AppDeadControls, BatchPart1) {
  DeadControlCheck check(part(batch(), 0, 2));
  check.run();
}
TEST(AppDeadControls, BatchPart2) {
  DeadControlCheck check(part(batch(), 1, 2));
  check.run();
}

// The review of a seeded slideshow, opened from its tile on the home.
CheckedScreen review() {
  return CheckedScreen{
      QStringLiteral("review"),
      [](DemoWalk& app) { ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix"))); },
      [](DemoWalk& app) { return app.rootState()->reviewShown(); },
  };
}
TEST(AppDeadControls, ReviewPart1) {
  DeadControlCheck check(part(review(), 0, 2));
  check.run();
}
TEST(AppDeadControls, ReviewPart2) {
  DeadControlCheck check(part(review(), 1, 2));
  check.run();
}

CheckedScreen textAndArrows() {
  return CheckedScreen{
      QStringLiteral("text-arrows"),
      [](DemoWalk& app) { ASSERT_NO_FATAL_FAILURE(app.openTextArrows(QStringLiteral("Berry Protein Mix"))); },
      [](DemoWalk& app) { return app.named(QStringLiteral("export-overlay-images")) != nullptr; },
  };
}
TEST(AppDeadControls, TextAndArrowsPart1) {
  DeadControlCheck check(part(textAndArrows(), 0, 2));
  check.run();
}
TEST(AppDeadControls, TextAndArrowsPart2) {
  DeadControlCheck check(part(textAndArrows(), 1, 2));
  check.run();
}

// The connections page, from the profile's settings.
CheckedScreen connections() {
  return CheckedScreen{
      QStringLiteral("connections"),
      [](DemoWalk& app) {
        ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), QStringLiteral("profilePage")));
        ASSERT_NO_FATAL_FAILURE(app.go(app.named(QStringLiteral("profile-tab-settings")), QStringLiteral("rebuild-local-previews")));
        ASSERT_TRUE(app.pressText(QStringLiteral("Connections & settings")));
        ASSERT_TRUE(app.runUntil([&] { return app.rootState()->connectionPageShown(); })) << "no connections page";
      },
      [](DemoWalk& app) { return app.rootState()->connectionPageShown(); },
  };
}
TEST(AppDeadControls, ConnectionsPart1) {
  DeadControlCheck check(part(connections(), 0, 2));
  check.run();
}
TEST(AppDeadControls, ConnectionsPart2) {
  DeadControlCheck check(part(connections(), 1, 2));
  check.run();
}

TEST(AppDeadControls, Create) {
  DeadControlCheck check(entryScreen(QStringLiteral("create"), QStringLiteral("Home"), QStringLiteral("korvel-create-side"),
                                     QStringLiteral("workflow")));
  check.run();
}

// The home, each press from a fresh start of the App (HomeInOneRun presses them one after another).
CheckedScreen home(int index) {
  CheckedScreen screen = part(tabScreen(QStringLiteral("home"), 0, QStringLiteral("homePage"), QStringLiteral("Home")), index, 3);
  screen.freshEachPress = true;
  return screen;
}
TEST(AppDeadControls, HomePart1) {
  DeadControlCheck check(home(0));
  check.run();
}
TEST(AppDeadControls, HomePart2) {
  DeadControlCheck check(home(1));
  check.run();
}
TEST(AppDeadControls, HomePart3) {
  DeadControlCheck check(home(2));
  check.run();
}

// ---- the signed-in home over the fake account server, with two slideshows of the account's

CheckedScreen signedIn(CheckedScreen screen) {
  screen.name = QStringLiteral("signed-in-") + screen.name;
  screen.make = [] {
    auto app = std::make_shared<testing::SignedInHome>();
    app->addSlideshow("Canvas tote", {"detail-tote", "held-drink", "feature-camera"});
    app->addSlideshow("Berry mix", {"pour-drink", "label-nutrition"});
    return std::shared_ptr<DemoWalk>(app);
  };
  screen.enter = [](DemoWalk& walk) {
    auto& app = static_cast<testing::SignedInHome&>(walk);
    ASSERT_NO_FATAL_FAILURE(app.open());
    ASSERT_TRUE(app.runUntil([&] { return app.tileNames().size() == 2; }, 12000)) << "the home lists " << app.tileNames().join(", ").toStdString();
  };
  return screen;
}

TEST(AppDeadControls, SignedInHome) {
  DeadControlCheck check(signedIn(tabScreen(QStringLiteral("home"), 0, QStringLiteral("homePage"), QStringLiteral("Home"))));
  check.run();
}

TEST(AppDeadControls, SignedInSlideshows) {
  DeadControlCheck check(signedIn(tabScreen(QStringLiteral("slideshows"), 1, QStringLiteral("libraryPages"), QStringLiteral("Slideshows"))));
  check.run();
}

TEST(AppDeadControls, SignedInInbox) {
  DeadControlCheck check(signedIn(inbox()));
  check.run();
}

TEST(AppDeadControls, SignedInProfile) {
  DeadControlCheck check(signedIn(tabScreen(QStringLiteral("profile"), 4, QStringLiteral("profilePage"), QStringLiteral("Profile"))));
  check.run();
}

TEST(AppDeadControls, SignedInProfileSettings) {
  DeadControlCheck check(signedIn(entryScreen(QStringLiteral("profile-settings"), QStringLiteral("Profile"), QStringLiteral("profile-tab-settings"),
                                              QStringLiteral("rebuild-local-previews"))));
  check.run();
}

TEST(AppDeadControls, SignedInReview) {
  DeadControlCheck check(signedIn(CheckedScreen{
      QStringLiteral("review"),
      [](DemoWalk& app) { ASSERT_TRUE(app.openTile(QStringLiteral("Canvas tote"))) << "the tile opened no review"; },
      [](DemoWalk& app) { return app.rootState()->reviewShown(); },
  }));
  check.run();
}

// The home's controls pressed one after another from the home gone back to, as a user goes on: what
// one press leaves behind (the Processing page opened and left twice, say) meets the next.
TEST(AppDeadControls, HomeInOneRun) {
  DeadControlCheck check(tabScreen(QStringLiteral("home"), 0, QStringLiteral("homePage"), QStringLiteral("Home")));
  check.run();
}

}  // namespace
}  // namespace korvel
