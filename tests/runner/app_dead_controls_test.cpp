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

// With an account, "Connections & settings" opens the "Korvel connection" sheet over the settings.
TEST(AppDeadControls, SignedInConnectionSheet) {
  const auto open = [](DemoWalk& app) {
    return app.pressText(QStringLiteral("Connections & settings"))
           && app.runUntil([&] { return app.named(QStringLiteral("cloudStatusSheet")) != nullptr; });
  };
  CheckedScreen sheet = signedIn(CheckedScreen{
      QStringLiteral("connection-sheet"),
      [open](DemoWalk& app) {
        ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), QStringLiteral("profilePage")));
        ASSERT_NO_FATAL_FAILURE(app.go(app.named(QStringLiteral("profile-tab-settings")), QStringLiteral("rebuild-local-previews")));
        ASSERT_TRUE(open(app)) << "no connection sheet";
      },
      [](DemoWalk& app) { return app.named(QStringLiteral("cloudStatusSheet")) != nullptr; },
      [open](DemoWalk& app) { return app.named(QStringLiteral("rebuild-local-previews")) && open(app); },
  });
  sheet.within = [](DemoWalk& app) { return app.named(QStringLiteral("cloudStatusSheet")); };
  DeadControlCheck check(sheet);
  check.run();
}

// ---- the photo editors, opened from a photo of the review's Text & Arrows step

// The first photo of the step with callouts drafted on it (else the first), pressed.
bool pressStepPhoto(DemoWalk& app) {
  const auto photo = [&](bool drafted) {
    return testing::findVisible(app.root(), [&](QQuickItem* i) {
      return i->objectName().startsWith(QStringLiteral("enlarge-overlay-")) && i->property("tappable").toBool()
             && (!drafted || i->property("card").toMap().value(QStringLiteral("hasDraft")).toBool());
    });
  };
  if (!app.runUntil([&] { return photo(false) != nullptr; }, 12000)) return false;
  QQuickItem* chosen = photo(true) ? photo(true) : photo(false);
  app.reveal(chosen);
  app.click(chosen);
  return true;
}

CheckedScreen editor(const QString& name, const QString& shownBy, bool tiktok) {
  const auto reach = [shownBy, tiktok](DemoWalk& app) {
    if (tiktok) {
      // The user's choice of editor, made on the profile's settings.
      ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), QStringLiteral("profilePage")));
      ASSERT_NO_FATAL_FAILURE(app.go(app.named(QStringLiteral("profile-tab-settings")), QStringLiteral("tiktok-editor-setting-switch")));
      ASSERT_TRUE(app.press(QStringLiteral("tiktok-editor-setting-switch")));
      ASSERT_TRUE(app.runUntil([&] { return app.named(QStringLiteral("tiktok-editor-setting-switch"))->property("checked").toBool(); }))
          << "the switch did not turn on";
      ASSERT_TRUE(app.backToTabs() && app.pressTab(QStringLiteral("Home")));
    }
    ASSERT_NO_FATAL_FAILURE(app.openTextArrows(QStringLiteral("Berry Protein Mix")));
    ASSERT_TRUE(pressStepPhoto(app)) << "the step shows no photo to edit";
    ASSERT_TRUE(app.runUntil([&] { return app.named(shownBy) != nullptr; }, 20000)) << "the photo opened no editor";
  };
  return CheckedScreen{
      name,
      reach,
      [shownBy](DemoWalk& app) { return app.named(shownBy) != nullptr; },
      // Closed, the editor gives the step back: its photo opens it again.
      [shownBy](DemoWalk& app) {
        return app.named(QStringLiteral("export-overlay-images")) && pressStepPhoto(app)
               && app.runUntil([&] { return app.named(shownBy) != nullptr; }, 8000);
      },
  };
}

TEST(AppDeadControls, ClassicEditor) {
  DeadControlCheck check(editor(QStringLiteral("classic-editor"), QStringLiteral("editorTopBar"), false));
  check.run();
}

TEST(AppDeadControls, TiktokEditor) {
  DeadControlCheck check(editor(QStringLiteral("tiktok-editor"), QStringLiteral("editor-bottom-dock"), true));
  check.run();
}

// ---- press-and-hold: the controls that act on a long press, each held

CheckedScreen held(CheckedScreen screen) {
  screen.name = QStringLiteral("held-") + screen.name;
  screen.holding = true;
  return screen;
}
CheckedScreen homeTab() { return tabScreen(QStringLiteral("home"), 0, QStringLiteral("homePage"), QStringLiteral("Home")); }
CheckedScreen profileTab() { return tabScreen(QStringLiteral("profile"), 4, QStringLiteral("profilePage"), QStringLiteral("Profile")); }

TEST(AppDeadControls, HeldOnTheHome) {
  DeadControlCheck check(held(homeTab()));
  check.run();
}
TEST(AppDeadControls, HeldOnTheProfile) {
  DeadControlCheck check(held(profileTab()));
  check.run();
}
TEST(AppDeadControls, HeldOnTheSignedInHome) {
  DeadControlCheck check(signedIn(held(homeTab())));
  check.run();
}
TEST(AppDeadControls, HeldOnTheSignedInProfile) {
  DeadControlCheck check(signedIn(held(profileTab())));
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
