// No dead ends in the demo: on each main screen, every control a user can press is pressed once
// from the same start and must change what the window shows or say why it cannot (see
// dead_controls.h). One test per group of screens, so that they run side by side.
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

TEST(AppDeadControls, Slideshows) {
  DeadControlCheck check(tabScreen(QStringLiteral("slideshows"), 1, QStringLiteral("libraryPages"), QStringLiteral("Slideshows")));
  check.run();
}

TEST(AppDeadControls, Inbox) {
  DeadControlCheck check(tabScreen(QStringLiteral("inbox"), 3, QStringLiteral("inboxPage"), QStringLiteral("Inbox")));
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

TEST(AppDeadControls, Create) {
  DeadControlCheck check(entryScreen(QStringLiteral("create"), QStringLiteral("Home"), QStringLiteral("korvel-create-side"),
                                     QStringLiteral("workflow")));
  check.run();
}

}  // namespace
}  // namespace korvel
