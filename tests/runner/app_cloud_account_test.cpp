// The account's two small screens in the App, as a person uses them. Signed in: the top bar's
// credit badge with the server's balance, its long press opening "Korvel connection" with the
// account's devices, and "Refresh connection" while the server answers 503 turning both offline.
// In the demo: the sheet's sample devices, and a refresh that reaches no server.
// Without an account session: Profile, Settings, "Korvel account", signing in on the page, the
// cloud photos grid, and the saved sign-in restored by the next session. Each step is a PNG.
#include "signed_in_home.h"

#include "no_account_home.h"

#include "cloud/account_gate.h"
#include "cloud/account_port.h"
#include "dashboard/dashboard_model.h"
#include "support/async.h"

#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;

// Holds the mouse down on `item` past the long-press time, as a person would.
void longPress(testing::DrivenApp& app, QQuickItem* item) {
  // Stops this helper on a missing item. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that
  // the test stops too.
  ASSERT_TRUE(item);
  // QTest wants a point in the window, so the item's own centre is mapped to the scene and rounded
  // to whole pixels.
  const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mousePress(app.window.get(), Qt::LeftButton, {}, centre);
  // Events have to be processed between press and release. Sent back to back, the two would make a
  // plain click and the hold timer could not run out.
  app.run(1200);
  QTest::mouseRelease(app.window.get(), Qt::LeftButton, {}, centre);
  app.run(100);
}

// Scrolls the scroll views around `item` until it stands in the window's upper half.
void bringIntoWindow(testing::DrivenApp& app, QQuickItem* item) {
  // A missing item is passed over quietly here; the tests wait for the item before they call this.
  if (!item) return;
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
    // The walk goes on past the first match, so nested scroll views are adjusted from the
    // innermost outwards. inherits() also accepts types derived from Flickable, such as ListView.
    if (!up->inherits("QQuickFlickable")) continue;
    // Measured again for each scroll view, because scrolling an inner one has already moved the
    // item.
    const qreal y = item->mapToScene(QPointF(0, 0)).y();
    const qreal wanted = app.window->height() / 3.0;
    // The furthest the content can scroll. Content shorter than its view would give a negative
    // number, and std::clamp needs its upper bound not to lie below its lower one.
    const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
    // With a window 900 high the item is wanted at 300. If it stands at 1000 and contentY is 0,
    // the target is 700; with content 1400 high in a view of 900 the limit is 500, so it stops
    // there and the item ends at 500.
    up->setProperty("contentY", std::clamp<qreal>(up->property("contentY").toReal() + y - wanted, 0, most));
    app.run(100);
  }
}

// Uses the search as a walk: the callback collects each visible text and answers false, so no item
// counts as found and the search goes on.
QStringList textsUnder(QQuickItem* root) {
  QStringList texts;
  testing::findItem(root, [&](QQuickItem* i) {
    if (i->isVisible() && i->inherits("QQuickText")) texts << i->property("text").toString();
    return false;
  });
  return texts;
}

TEST(AppCloudAccount, CreditBadgeLongPressShowsTheConnectionAndGoesOfflineOn503) {
  testing::SignedInHome app;
  app.prefix = "cloud-account";
  app.cloud.credits = 57;
  // The second device has an id but no name, which is the case behind the "Your device" check
  // below.
  app.cloud.devices = Json::array({Json{{"name", "Studio iMac"}}, Json{{"id", "d2"}}});
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] {
    QQuickItem* balance = app.named("creditBalance");
    return balance && balance->isVisible() && balance->property("text").toString() == "57";
  })) << "the top bar shows no credit badge with the server's balance";
  QObject* status = app.rootState()->cloudStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->property("badgeTooltip").toString(), "57 credits \u00b7 Connected to Korvel");
  app.shoot("badge");

  ASSERT_NO_FATAL_FAILURE(longPress(app, app.named("creditBadge")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") != nullptr; })) << "no connection sheet";
  // The sheet can be open before its device list has arrived, so the list gets a wait of its own.
  // The sheet is looked up anew on each poll.
  ASSERT_TRUE(app.runUntil([&] { return textsUnder(app.named("cloudStatusSheet")).contains("Studio iMac"); }))
      << "the sheet never listed the account's devices: " << textsUnder(app.named("cloudStatusSheet")).join(" | ").toStdString()
      << " devices asked " << app.cloud.sent("GET", "/api/korvel/devices").size();
  const QStringList shown = textsUnder(app.named("cloudStatusSheet"));
  EXPECT_TRUE(shown.contains("Korvel connection"));
  EXPECT_TRUE(shown.contains("Your device")) << "a device without a name";
  EXPECT_TRUE(shown.contains("Connected to Korvel"));
  // Shows that the names were asked of the server and did not come from sample data.
  EXPECT_FALSE(app.cloud.sent("GET", "/api/korvel/devices").empty());
  app.shoot("connection-sheet");

  // From here the account request answers 503. The sheet is still open with its earlier online
  // state, so the change has to come from the refresh.
  app.server.route("GET", "/api/account", FakeResponse::json(R"({"detail":"Service unavailable."})", 503));
  app.click(app.named("refreshConnection"));
  ASSERT_TRUE(app.runUntil([&] { return textsUnder(app.named("cloudStatusSheet")).contains("Server temporarily unavailable"); }))
      << "the server line stayed online";
  // Read through the status object fetched before the outage, so the badge's state must change in
  // place on that same object.
  EXPECT_EQ(status->property("badgeIcon").toString(), "cloud-off");
  EXPECT_TRUE(status->property("badgeTooltip").toString().endsWith("Server connection unavailable"));
  EXPECT_TRUE(app.runUntil([&] { return app.named("checkedLine") != nullptr; })) << "the refresh said nothing of its result";
  app.shoot("connection-offline");

  // The close control takes the sheet away; the badge stays offline.
  QQuickItem* close = testing::findVisible(app.named("cloudStatusSheet"), [](QQuickItem* i) {
    // Searched from the sheet downwards among visible items, so a control of the same name
    // elsewhere in the window is not taken.
    return i->objectName() == "sheetClose";
  });
  ASSERT_TRUE(close);
  app.click(close);
  EXPECT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") == nullptr; }));
  app.shoot("badge-offline");
}

// With an account, "Connections & settings" in Profile opens the account's "Korvel connection"
// sheet (its server, its signed-in devices, a refresh) instead of doing nothing.
TEST(AppCloudAccount, ConnectionsAndSettingsOpenTheAccountsConnection) {
  testing::SignedInHome app;
  app.prefix = "cloud-account-connections";
  app.cloud.devices = Json::array({Json{{"name", "Studio iMac"}}});
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-tab-settings") != nullptr; })) << "no profile";
  app.run(400);
  app.click(app.named("profile-tab-settings"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("connections") != nullptr; })) << "no connection entry";
  // The entry can lie below the visible part of the settings, so it is scrolled up before the
  // picture and the click.
  bringIntoWindow(app, app.named("connections"));
  app.shoot("profile-settings");
  app.click(app.named("connections"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") != nullptr; }))
      << "Connections & settings did nothing with an account";
  ASSERT_TRUE(app.runUntil([&] { return textsUnder(app.named("cloudStatusSheet")).contains("Studio iMac"); }));
  EXPECT_TRUE(app.named("refreshConnection"));
  app.shoot("connection-sheet");
}

// Signed in while the account's workspace cannot be reached: the home's "Set up" card opens the
// account's "Korvel connection" sheet, and its refresh, once the workspace answers, takes the card away.
TEST(AppCloudAccount, SetUpOnAnOfflineAccountOpensItsConnectionAndARefreshReconnects) {
  testing::SignedInHome app;
  app.prefix = "cloud-account-setup";
  app.cloud.devices = Json::array({Json{{"name", "Studio iMac"}}});
  // Set before open(), so that the home already finds it when it starts and the watch awaited
  // below can come online.
  app.cloud.config = Json{{"changes_version", 1}};
  ASSERT_NO_FATAL_FAILURE(app.open());
  // The watch has to be online first. Otherwise the next wait, for liveChanges to be false, would
  // pass at once and say nothing about the outage.
  ASSERT_TRUE(app.runUntil([&] { return app.api()->liveChanges; }, 30000)) << "the watch never came online";
  app.cloud.workspaceDown = true;
  // The change request is a long poll that the server may hold for many seconds, so the outage can
  // take a while to be noticed.
  ASSERT_TRUE(app.runUntil([&] { return !app.api()->liveChanges; }, 30000)) << "the watch never saw the outage";
  app.shoot("outage");
  // The result is kept and asserted after the picture, so a run without the card still leaves an
  // image of what the home showed.
  const bool card = app.runUntil([&] { return app.named("setupCard") != nullptr; }, 40000);
  app.shoot("offline-home");
  ASSERT_TRUE(card) << "an account that cannot reach its workspace shows no set-up card";
  ASSERT_TRUE(app.press(QStringLiteral("setup-card-button")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") != nullptr; })) << "Set up did nothing with an account";
  ASSERT_TRUE(app.runUntil([&] { return textsUnder(app.named("cloudStatusSheet")).contains("Studio iMac"); }));
  app.shoot("connection-sheet");

  // The workspace must answer again before the click, or the refresh would meet the same outage.
  app.cloud.workspaceDown = false;
  app.click(app.named("refreshConnection"));
  EXPECT_TRUE(app.runUntil([&] { return app.named("checkedLine") != nullptr; })) << "the refresh said nothing of its result";
  app.shoot("refreshed");
  QQuickItem* close = testing::findVisible(app.named("cloudStatusSheet"), [](QQuickItem* i) {
    return i->objectName() == "sheetClose";
  });
  ASSERT_TRUE(close);
  app.click(close);
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") == nullptr; }));
  // Closing the sheet does not remove the card by itself; the home has to learn that the workspace
  // answers, hence the longer wait.
  EXPECT_TRUE(app.runUntil([&] { return app.named("setupCard") == nullptr; }, 12000))
      << "the home still asks to set up a connection that answers";
  app.shoot("online-home");
}

// Base classes are built in the order listed and destroyed in reverse, so the account server is
// there before the app starts and outlasts it.
struct DemoWithServer : testing::AccountServerFirst, testing::DrivenApp {};

TEST(AppCloudAccount, DemoBadgeClickOpensASheetThatClaimsNoConnectionAndOffersNoRefresh) {
  DemoWithServer app;
  app.clickSettleMs = 80;
  testing::processEvents();
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Log in") != nullptr; }, 20000));
  app.click(app.labelled("Log in"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("enter-demo-showcase") != nullptr; }));
  app.click(app.named("enter-demo-showcase"));
  // Waits for the startup overlay to go as well, since it could still cover a badge that already
  // exists.
  ASSERT_TRUE(app.runUntil([&] { return app.named("creditBadge") != nullptr && !app.named("startupOverlay"); }, 20000));
  app.run(400);
  QObject* status = nullptr;
  // Takes the status from the badge itself. The search ends at the first badge that yields an
  // object; one without a status is passed over.
  testing::findItem(app.root(), [&](QQuickItem* i) {
    if (!status && i->objectName() == "creditBadge") status = i->property("status").value<QObject*>();
    return status != nullptr;
  });
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->property("badgeTooltip").toString().contains("Connected"))
      << "the offline demo's badge claims a connection: " << status->property("badgeTooltip").toString().toStdString();
  // A plain click opens the sheet, as a long press does.
  const std::size_t before = app.server.requests().size();
  app.click(app.named("creditBadge"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudStatusSheet") != nullptr; })) << "a click on the badge did nothing";
  const QStringList shown = textsUnder(app.named("cloudStatusSheet"));
  EXPECT_TRUE(shown.contains("Running in local Demo Showcase mode"));
  EXPECT_TRUE(shown.contains("Studio NAS"));
  EXPECT_TRUE(shown.contains("Workbench laptop"));
  EXPECT_FALSE(shown.contains("Connected to Korvel"));
  EXPECT_EQ(app.named("refreshConnection"), nullptr) << "the demo offers a refresh that reaches nothing";
  EXPECT_TRUE(app.named("checkedLine")) << "the demo sheet does not say why there is nothing to refresh";
  // Gives a late request time to reach the server before the count is compared.
  app.run(300);
  // Compared with the count from just before the click, not with zero, so requests made during the
  // start do not matter.
  EXPECT_EQ(app.server.requests().size(), before) << "the demo's sheet reached the server";
  testing::savePng(testing::renderWindow(*app.window), QStringLiteral("cloud-account-demo-connection-sheet.png"));
}

// The cloud member is built from the inherited server and clock. Bases are constructed before
// members, so both exist by then; moving the server into a later member would break this.
struct AccountPageRoad : testing::AccountServerFirst, testing::NoAccountHome {
  testing::FakeCloudWorkspace cloud{server, clock};
};

TEST(AppCloudAccount, ProfileAccountPageSignsInShowsPhotosAndIsRestoredNextTime) {
  AccountPageRoad app;
  app.prefix = "account-page";
  app.cloud.credits = 25;
  // The third id is a path, not a plain name. Put straight after /api/photos/ it would resolve to
  // /api/account/logout, and the check after the grid has loaded looks for that request.
  app.cloud.cloudPhotos = Json::array({Json{{"id", "ph_front"}, {"caption", "Tote front"}},
                                       Json{{"id", "ph_side"}, {"caption", "Tote side"}},
                                       Json{{"id", "../account/logout"}, {"caption", "odd"}}});
  // Just the two plain ids get picture bytes; the odd one has none to show.
  app.cloud.cloudPhotoBytes["ph_front"] = testing::demoPhotoPng(6);
  app.cloud.cloudPhotoBytes["ph_side"] = testing::demoPhotoPng(1);
  ASSERT_NO_FATAL_FAILURE(app.open());
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("profile-tab-settings") != nullptr; }));
  app.run(400);
  // Switches to the settings through the model, where the connections test clicks the tab.
  model->selectProfileTab(1);
  // A tall window shows the whole settings list, down to the "Account & help" group.
  app.window->resize(1180, 1500);
  app.run(300);
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloud-account-tile") != nullptr; }))
      << "no \"Korvel account\" row without an account session";
  bringIntoWindow(app, app.named("cloud-account-tile"));
  app.shoot("settings");
  app.click(app.named("cloud-account-tile"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("account-username") != nullptr; })) << "no account page";
  app.run(500);
  // Checked before anything is typed: with no saved sign-in, opening the page must not ask for the
  // account.
  EXPECT_TRUE(app.server.requests().empty() || app.server.requestsTo("/api/account").empty())
      << "nothing is saved, so the page asks nothing";
  app.shoot("sign-in-form");

  // Typed keys go to the item with focus, so each field is focused just before its text.
  app.named("account-username")->forceActiveFocus();
  app.type("mara");
  app.named("account-password")->forceActiveFocus();
  app.type("correct horse battery");
  app.click(app.named("account-primary"));
  // The failure text looks the message item up first, because the page may show no message at all.
  ASSERT_TRUE(app.runUntil([&] { return app.named("account-name") != nullptr; }, 12000))
      << "never signed in: " << (app.named("account-message") ? app.named("account-message")->property("text").toString().toStdString() : "");
  EXPECT_EQ(app.named("account-name")->property("text").toString(), "Mara");
  EXPECT_EQ(app.named("account-credits")->property("text").toString(), "25 test credits");
  app.shoot("signed-in");

  app.click(app.named("account-photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudPhotosGrid") != nullptr; })) << "no photo grid";
  // Waits for exactly one request for the second photo. Two requests arriving between polls would
  // make this time out, so it also guards against a double fetch.
  ASSERT_TRUE(app.runUntil([&] { return app.server.requestsTo("/api/photos/ph_side").size() == 1; }));
  app.run(600);
  // The second photo has been asked for and 600 ms have passed, so the grid has had time to deal
  // with the third entry too.
  EXPECT_TRUE(app.server.requestsTo("/api/account/logout").empty()) << "an odd id reaches nothing";
  app.shoot("cloud-photos");
  // A tile opens "Saved photo" with the same image.
  QQuickItem* first = app.named("cloudPhoto");
  ASSERT_TRUE(first);
  // The tile exists before its picture does; clicking it earlier would open a photo that has not
  // loaded yet.
  ASSERT_TRUE(app.runUntil([&] { return first->property("hasImage").toBool(); })) << "the first tile never loaded";
  app.click(first);
  ASSERT_TRUE(app.runUntil([&] { return app.named("savedPhoto") != nullptr; })) << "no saved photo page";
  ASSERT_TRUE(app.runUntil([&] { return app.named("savedPhoto")->property("hasImage").toBool(); }));
  app.shoot("saved-photo");
  app.click(app.named("savedPhotoBack"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("savedPhoto") == nullptr; }));
  // Back to the account page, then to the Profile tab.
  app.click(app.named("cloudPhotosBack"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudPhotosGrid") == nullptr; }));
  app.click(app.named("accountBack"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("cloudAccountPage") == nullptr; }));

  // The next session on the same keychain restores the page's sign-in.
  CloudSession& next = CloudSession::resetInstance(CloudSession::shippedOptions());
  // The gate holds a pointer to this account, so the account is declared first and, being
  // destroyed in reverse order, outlives it.
  CloudSessionAccount account(&next, nullptr);
  AccountGateState gate(&account, true);
  gate.start();
  // Nothing is typed this time, so the name can come back just from the sign-in the page saved.
  ASSERT_TRUE(app.runUntil([&] { return gate.accountName() == "Mara"; })) << "the gate did not restore the account";
  // Compared as an optional, so a session without a token fails here instead of being read as an
  // empty string.
  EXPECT_EQ(next.token(), std::optional<std::string>(app.cloud.token));
}

}  // namespace
}  // namespace korvel
