// The Profile tab in the App on the demo, as a person walks it: the sample creator header, its pins
// and the grid led by the drafts folder; holding a tile to unpin and pin it again ("PINNED");
// "Make it yours" with a new name; the Settings rows; Privacy and its explanation; "Sign out of
// Korvel", "Stay signed in", then "Sign out", which shows the entry screens. Each step is a PNG.
#include "demo_walk.h"

#include "dashboard/dashboard_model.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct ProfileWalk : testing::DemoWalk {
  QQuickItem* namedFrom(const QString& prefix) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName().startsWith(prefix); });
  }
  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString().contains(words); });
  }
  void save(const char* name) {
    run(400);
    testing::savePng(testing::renderWindow(*window), QString("app-profile-%1-%2.png").arg(++shot).arg(name));
  }
  DashboardModel* model() const { return rootState() ? rootState()->dashboardModel() : nullptr; }
  // A secondary click: what a long press does on a touch screen.
  void hold(QQuickItem* item) {
    ASSERT_TRUE(item);
    reveal(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window.get(), Qt::RightButton, {}, centre.toPoint());
    run(clickSettleMs);
  }
  // Types into a text field as a person would: focus it, select what is there, type over it.
  void typeInto(QQuickItem* field, const QString& text) {
    ASSERT_TRUE(field);
    click(field);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
    run(100);
  }
  QQuickItem* pinnedBadge() const { return showing(QStringLiteral("PINNED")); }
};

TEST(AppProfile, DemoProfileTabWalk) {
  ProfileWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.runUntil([&] { return app.model() && app.model()->fields().preferencesApplied; }));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profilePage") != nullptr; }));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Maya Lin") != nullptr; })) << "the sample header";
  EXPECT_TRUE(app.showing("@mayafinds"));
  ASSERT_TRUE(app.runUntil([&] { return app.namedFrom("profile-pin-") != nullptr; })) << "the sample pins";
  EXPECT_TRUE(app.runUntil([&] { return app.named("profile-drafts-folder") != nullptr; })) << "the grid starts with the drafts folder";
  ASSERT_TRUE(app.runUntil([&] { return app.pinnedBadge() != nullptr; }));
  app.save("slideshows");

  // Hold the pinned tile: unpin it, then hold it again and pin it back.
  QQuickItem* tile = app.namedFrom("grid-project-");
  ASSERT_TRUE(tile);
  const QString key = tile->objectName();
  app.hold(tile);
  ASSERT_TRUE(app.runUntil([&] { return app.named("grid-pin-unpin") != nullptr; })) << "no grid pin menu";
  app.run(400);
  app.save("hold-pinned");
  app.click(app.named("grid-pin-unpin"));
  ASSERT_TRUE(app.runUntil([&] { return app.pinnedBadge() == nullptr; })) << "still pinned";
  app.hold(app.named(key));
  ASSERT_TRUE(app.runUntil([&] { return app.named("grid-pin-pin") != nullptr; }));
  app.run(400);
  app.save("pin-to-profile");
  EXPECT_TRUE(app.showing("Pin to profile"));
  app.click(app.named("grid-pin-pin"));
  ASSERT_TRUE(app.runUntil([&] { return app.pinnedBadge() != nullptr; })) << "the badge is back";
  EXPECT_EQ(app.model()->fields().gridPinOrigins.size(), 1u);
  EXPECT_EQ(app.model()->fields().tiktokHandle, "mayafinds") << "the rest of the sample profile stays";

  // "Make it yours" with a new name.
  app.click(app.named("profile-shortcut-edit"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("edit-profile-name") != nullptr; }));
  QQuickItem* nameField = findVisible(app.named("edit-profile-name"), [](QQuickItem* i) {
    return i->inherits("QQuickTextInput");
  });
  ASSERT_NO_FATAL_FAILURE(app.typeInto(nameField, QStringLiteral("Maya Makes")));
  app.save("make-it-yours");
  app.click(app.named("edit-profile-save"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("edit-profile-name") == nullptr; })) << "the dialog stays";
  ASSERT_TRUE(app.runUntil([&] { return app.model()->fields().profileName == "Maya Makes"; }));
  EXPECT_TRUE(app.runUntil([&] { return app.showing("Maya Makes") != nullptr; }));
  app.save("renamed");

  // Settings: the layout, Text & Arrows, editor and preview rows.
  app.click(app.named("profile-tab-settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("rebuild-local-previews") != nullptr; }));
  EXPECT_TRUE(app.named("profile-layout-control"));
  EXPECT_TRUE(app.named("overlayEngineRow"));
  EXPECT_TRUE(app.named("tiktok-editor-setting"));
  EXPECT_TRUE(app.showing("Refresh thumbnail quality"));
  app.save("settings");
  app.reveal(app.named("getting-started"));
  app.save("settings-end");

  // Privacy and its explanation.
  app.reveal(app.named("profile-tab-privacy"));
  app.click(app.named("profile-tab-privacy"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("privacy") != nullptr; }));
  app.save("privacy");
  app.click(app.named("privacy"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-text-body") != nullptr; }));
  app.save("privacy-explained");
  app.click(app.named("profile-text-done"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-text-body") == nullptr; }));

  // Sign out: first stay, then leave.
  app.click(app.named("profile-tab-settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-sign-out") != nullptr; })) << "no sign-out row";
  app.reveal(app.named("profile-sign-out"));
  app.click(app.named("profile-sign-out"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-sign-out-stay") != nullptr; }));
  app.save("sign-out-question");
  app.click(app.named("profile-sign-out-stay"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-sign-out-stay") == nullptr; }));
  EXPECT_TRUE(app.rootState() && app.rootState()->hasHome()) << "still signed in";
  app.reveal(app.named("profile-sign-out"));
  app.click(app.named("profile-sign-out"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-sign-out-confirm") != nullptr; }));
  app.click(app.named("profile-sign-out-confirm"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Log in") != nullptr; }, 15000)) << "no entry screens";
  app.save("signed-out");
}

// The demo has no TikTok to ask: "TikTok profile sync" ends in a sentence that says so, never in a
// "synced" toast over the demo's sample profile.
TEST(AppProfile, DemoTikTokSyncSaysTheDemoCannotSync) {
  ProfileWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.runUntil([&] { return app.model() && app.model()->fields().preferencesApplied; }));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-tab-settings") != nullptr; }));
  app.run(400);
  app.click(app.named("profile-tab-settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("tiktok-profile-sync") != nullptr; }));
  app.reveal(app.named("tiktok-profile-sync"));
  app.click(app.named("tiktok-profile-sync"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("link-tiktok-sync") != nullptr; })) << "no sync dialog";
  app.click(app.named("link-tiktok-sync"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("link-tiktok-error") != nullptr; })) << "the sync said nothing";
  EXPECT_TRUE(app.named("link-tiktok-error")->property("text").toString().contains("offline demo cannot sync"))
      << app.named("link-tiktok-error")->property("text").toString().toStdString();
  EXPECT_FALSE(app.showing("TikTok profile synced"));
  app.save("tiktok-sync-refused");
}

}  // namespace
}  // namespace korvel
