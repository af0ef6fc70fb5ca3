/*
 * Drives the controller's settings and workspace flows through the fixture: a typed server
 * address, the settings pages, the return to the device workspace and the linking of a NAS. Each
 * test scripts what the fake pages answer, then runs the flow to its end or holds it at a named
 * call to look at the state in between. Results are read from the preferences, the stored token,
 * the client, the notices and the call log. Loopback HTTP servers supply the identity reply where
 * an address has to be verified. Refused flows are checked mainly for what they leave untouched.
 */
#include "shell/connection_controller.h"

#include "connection_fixture.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ConnectionFixture;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using testing::FakeNas;

// A reply counts as verified only with a non-empty "server_id". Saving also needs the device
// library to open, so the last case fails although its reply is the same as the first one's.
TEST(ManualSettings, SavesOnlyAVerifiedOrigin) {
  struct Case {
    const char* reply;
    bool deviceStorage;
    const char* error;  // none: saved
  };
  for (const Case& c :
       {Case{R"({"server_id":"mac-9"})", true, nullptr},
        Case{R"({"name":"x"})", true, "This server did not return a korvel identity. The saved connection was kept."},
        Case{R"({"server_id":""})", true, "This server did not return a korvel identity. The saved connection was kept."},
        // verified, but the library behind it cannot open: nothing is kept either
        Case{R"({"server_id":"mac-9"})", false,
             "Could not open device storage. Linked korvel projects are kept."}}) {
    SCOPED_TRACE(c.reply);
    // Declared before the fixture, so the server is still there while the fixture's client is
    // being destroyed.
    FakeHttpServer server([&c](const FakeRequest&) { return FakeResponse::json(c.reply); });
    ConnectionFixture f;
    f.device->available = false;  // the first opening fails: the home talks to the stored connection
    // Stored before insert, so the home loads with this token and the failing cases have an old
    // value to keep.
    f.storeToken("old-token");
    f.insert(HomeSessionKind::none);
    ASSERT_FALSE(f.controller->linked());
    // Changed only after the home has loaded, so it decides whether the opening attempted by
    // manualSettings succeeds.
    f.device->available = c.deviceStorage;
    // The slash and spaces are deliberate: the address must be saved as the bare origin and the
    // token as "new-token".
    f.pages->typed = std::make_pair(QString::fromStdString(server.base()) + "/ ", QStringLiteral(" new-token "));
    runTask(f.controller->manualSettings());
    // The page is offered the connection in use, here the default address together with the stored
    // token.
    EXPECT_EQ(f.pages->shownAddress, "http://127.0.0.1:8787");
    EXPECT_EQ(f.pages->shownToken, "old-token");
    auto api = f.controller->api();
    if (!c.error) {
      EXPECT_EQ(f.preferences->getString("server"), QString::fromStdString(server.base()));
      EXPECT_EQ(f.storedToken(), QString("new-token"));
      EXPECT_EQ(api->base, server.base());
      EXPECT_TRUE(f.home->state().error.isEmpty());
      EXPECT_TRUE(f.controller->linked());
    } else {
      EXPECT_EQ(f.home->state().error, c.error);
      // The key must be missing altogether, which also shows that a verified address is not
      // written before the library has opened.
      EXPECT_FALSE(f.preferences->containsKey("server"));
      EXPECT_EQ(f.storedToken(), QString("old-token"));
      EXPECT_EQ(api->base, "http://127.0.0.1:8787");
      EXPECT_EQ(api->token, "old-token");
    }
    // Checked for all the cases, since a failure must clear the busy state just as a success does.
    EXPECT_FALSE(f.home->state().busy);
  }
}

// Both refusals reach the user as a notice. The second block also checks that neither the
// preference nor the peer list was touched.
TEST(ManualSettings, RefusesBeforeAnythingChanges) {
  {  // an address that is not a loopback origin
    ConnectionFixture f;
    f.insert(HomeSessionKind::none);
    f.pages->typed = std::make_pair(QStringLiteral("http://192.168.1.5:8787"), QStringLiteral("t"));
    runTask(f.controller->manualSettings());
    EXPECT_EQ(f.notices, std::vector<std::string>{connection_texts::kEnterOrigin.toStdString()});
  }
  {  // a Text & Arrows task is running
    ConnectionFixture f;
    f.insert(HomeSessionKind::none);
    f.fakes.overlayTasks->active = true;
    // A valid loopback address, so the running task is the only ground left for refusing.
    f.pages->typed = std::make_pair(QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("t"));
    runTask(f.controller->manualSettings());
    EXPECT_EQ(f.notices, std::vector<std::string>{connection_texts::kWaitToSwitch.toStdString()});
    EXPECT_FALSE(f.preferences->containsKey("server"));
    EXPECT_FALSE(f.logged("linked.addPeer mac-backend http://127.0.0.1:9000"));
  }
}

// With a library already linked, the verified server joins it as a peer under the fixed id
// "mac-backend", and the address is saved as well.
TEST(ManualSettings, WithALinkedLibraryTheMacBecomesAPeer) {
  FakeHttpServer server([](const FakeRequest&) { return FakeResponse::json(R"({"server_id":"mac-9"})"); });
  ConnectionFixture f;
  f.insert(HomeSessionKind::none);
  ASSERT_TRUE(f.controller->linked());
  f.pages->typed = std::make_pair(QString::fromStdString(server.base()), QStringLiteral("t"));
  runTask(f.controller->manualSettings());
  // Stops before back() is called, which is undefined on an empty list.
  ASSERT_FALSE(f.device->linked->added.empty());
  const LinkedPeer& peer = *f.device->linked->added.back();
  EXPECT_EQ(peer.configuredId, "mac-backend");
  // The identity from the server's reply is kept with the peer as the one to expect from then on.
  EXPECT_EQ(peer.expectedServerId, std::optional<std::string>("mac-9"));
  // Compares the pointers: the controller must hand out the peer's own client, not a second one
  // with the same address.
  EXPECT_EQ(f.controller->macPeerClient(), peer.api);
  EXPECT_EQ(f.preferences->getString("server"), QString::fromStdString(server.base()));
}

// The demo connects to nothing: its settings are one page that says so, one at a time, and no
// NAS or workspace switch runs there; an account's settings are its connection sheet.
TEST(Settings, OneRouteAtATimeTheDemoPageAndTheAccountsSheet) {
  ConnectionFixture f;
  f.insert(HomeSessionKind::demo);
  // Keeps the first page open, so the second call meets a route that is already showing.
  f.log.hold("pages.demoConnections");
  PendingTask<void> first(f.controller->settings());
  PendingTask<void> second(f.controller->settings());
  // The second call ends at once without opening anything, hence the count of 1 below.
  EXPECT_TRUE(second.done());
  EXPECT_TRUE(f.home->state().settingsOpen);
  EXPECT_EQ(f.count("pages.demoConnections"), 1);
  f.log.release("pages.demoConnections");
  ASSERT_TRUE(first.waitDone());
  EXPECT_FALSE(f.home->state().settingsOpen);
  EXPECT_FALSE(f.logged("pages.nasWorkspace") || f.logged("pages.connections"));
  // Names under .invalid are reserved and never resolve, so a client with this base is still the
  // demo's own.
  EXPECT_TRUE(QString::fromStdString(f.controller->api()->base).contains(".invalid/")) << "the demo left its library";

  // Linking a NAS or switching to the device workspace in the demo is refused in a sentence:
  // nothing is signed in to, stored or switched.
  f.pages->signIn = std::make_shared<FakeNas>(f.log);
  // A NAS is ready to sign in here, so the false result comes from the demo's refusal and not from
  // a cancelled page.
  EXPECT_FALSE(runTask(f.controller->connectNas()));
  runTask(f.controller->useDeviceWorkspace());
  EXPECT_FALSE(f.logged("pages.nasSignIn") || f.logged("nasStore.save") || f.logged("nasStore.deactivate"));
  EXPECT_FALSE(f.preferences->containsKey("nas_workspace_active"));
  EXPECT_EQ(f.notices, (std::vector<std::string>{connection_texts::kDemoLinksNothing.toStdString(),
                                                 connection_texts::kDemoLinksNothing.toStdString()}));
  EXPECT_TRUE(f.controller->api()->requestHook) << "the demo's library stopped answering";

  ConnectionFixture g;
  g.insert(HomeSessionKind::cloud);
  // Offline when the sheet opens; closed, the home checks its workspace again and is back online.
  testing::ConfigHook hook;
  // Installed after insert, so the calls it records belong to the settings flow and not to the
  // first load.
  hook.install(*g.controller->api(), g.clock);
  // Forces the offline state, so the connected check at the end can pass only if closing the sheet
  // restored it.
  g.home->changeState([](HomeState& s) { s.connected = false; });
  runTask(g.controller->settings());
  EXPECT_TRUE(g.logged("pages.accountConnection"));
  EXPECT_FALSE(hook.at.empty()) << "the closed sheet left the workspace unchecked";
  EXPECT_TRUE(g.home->state().connected);
  EXPECT_FALSE(g.logged("pages.nasWorkspace") || g.logged("pages.connections"));
}

// The extra peers go straight into the fake library's list, without any pairing step. On closing,
// paired-1 must be removed, while nas1, which differs only in its first flag, and mac-backend must
// stay.
TEST(Settings, ClosingTheConnectionsPageRemovesForgottenComputers) {
  ConnectionFixture f;
  f.storeToken("t");
  f.insert(HomeSessionKind::none);
  auto& linked = *f.device->linked;
  linked.peerStates.push_back({"paired-1", false, true, false});
  linked.peerStates.push_back({"nas1", true, true, false});
  runTask(f.controller->settings());
  EXPECT_TRUE(f.logged("pages.connections"));
  EXPECT_TRUE(f.logged("linked.removePeer paired-1"));
  EXPECT_FALSE(f.logged("linked.removePeer nas1"));
  EXPECT_FALSE(f.logged("linked.removePeer mac-backend"));
  EXPECT_FALSE(f.home->state().settingsOpen);
}

TEST(Settings, TheConnectionsPageGetsTheClientInUseAndTheConnectedComputers) {
  ConnectionFixture f;
  f.storeToken("t");
  f.insert(HomeSessionKind::none);
  auto& linked = *f.device->linked;
  // The baseline entry that counts as connected. Each of the next three differs from it in exactly
  // one flag: paired-off in the last, paired-gone in the second and nas1 in the first. Each flag
  // is thus shown to exclude a computer by itself.
  linked.peerStates.push_back({"paired-1", false, true, false});
  linked.peerStates.push_back({"paired-off", false, true, true});   // disconnected by the user
  linked.peerStates.push_back({"paired-gone", false, false, false});
  linked.peerStates.push_back({"nas1", true, true, false});
  // The page has to stay open while its inputs are examined and its approval callback is used.
  f.log.hold("pages.connections");
  PendingTask<void> open(f.controller->settings());
  // Guards the dereference that follows, in case the page was never opened.
  ASSERT_TRUE(f.pages->opened);
  const ConnectionPageInputs in = *f.pages->opened;
  EXPECT_EQ(in.api, f.controller->clientInUse());
  EXPECT_EQ(in.desktop, std::optional<bool>(true));
  EXPECT_FALSE(in.connectPc);
  EXPECT_TRUE(in.syncInBackground);
  EXPECT_TRUE(in.liveProgress);
  EXPECT_TRUE(in.deviceManagerController);
  EXPECT_EQ(in.connectedComputerIds(), (std::set<std::string>{"mac-backend", "paired-1"}));
  f.pages->approve = true;
  // Calls the callback as the page would. The scripted approval must come back through it, and the
  // fingerprint must reach the approval page.
  EXPECT_EQ(runTask(in.approvePhone(Json{{"id", "r1"}}, "fp-1")), std::optional<bool>(true));
  EXPECT_TRUE(f.logged("pages.approvePhone fp-1"));
  f.log.release("pages.connections");
  ASSERT_TRUE(open.waitDone());
}

TEST(DeviceWorkspace, BackFromTheNas) {
  {  // nothing stored to return to: the default address with an empty token
    ConnectionFixture f;
    // Without a device there is no linked library, so the client itself has to be switched back.
    f.withDevice = false;
    f.insert(HomeSessionKind::none);
    auto api = f.controller->api();
    FakeNas nas(f.log);
    // Puts the client into its NAS state. The checks below then show that the address, token,
    // fingerprint and workspace settings are all undone, since any leftover would mix the two
    // connections.
    nas.apply(*api);
    api->token = "nas-token";
    runTask(f.controller->useDeviceWorkspace());
    EXPECT_EQ(api->base, "http://127.0.0.1:8787");
    EXPECT_EQ(api->token, "");
    EXPECT_FALSE(api->fingerprint);
    EXPECT_FALSE(api->remoteWorkspace);
    EXPECT_FALSE(api->workspace);
    EXPECT_EQ(f.preferences->getBool("nas_workspace_active"), false);
    EXPECT_TRUE(f.home->state().dashboard);
  }
  {  // with a linked library only the policy changes
    ConnectionFixture f;
    f.insert(HomeSessionKind::none);
    // Here a library is linked, so the expected result is a call to its device-only policy and a
    // notice.
    runTask(f.controller->useDeviceWorkspace());
    EXPECT_TRUE(f.logged("linked.useDeviceOnly"));
    EXPECT_EQ(f.notices, std::vector<std::string>{connection_texts::kDeviceJobs.toStdString()});
  }
}

// Follows the sign-in from verification through saving to the linked peer. The second half makes
// verification fail and expects no save and no preference.
TEST(NasConnect, VerifiedStoredAndLinked) {
  ConnectionFixture f;
  f.insert(HomeSessionKind::none);
  f.pages->signIn = std::make_shared<FakeNas>(f.log);
  EXPECT_TRUE(runTask(f.controller->connectNas()));
  EXPECT_TRUE(f.logged("nas.verify"));
  EXPECT_TRUE(f.logged("nasStore.save"));
  EXPECT_TRUE(f.logged("linked.addPeer nas1 https://nas.local:8443"));
  EXPECT_TRUE(f.logged("linked.rememberNetwork nas1"));
  EXPECT_EQ(f.preferences->getBool("nas_workspace_active"), true);
  EXPECT_EQ(f.notices, std::vector<std::string>{connection_texts::kNasLinked.toStdString()});
  // A NAS that does not verify changes nothing.
  ConnectionFixture g;
  // A separate fixture has its own log and preferences, so the save made by the first half cannot
  // affect the negative checks.
  g.insert(HomeSessionKind::none);
  g.pages->signIn = std::make_shared<FakeNas>(g.log);
  // Makes the fake fail at this named call. The resulting message, "nas.verify failed", must end
  // up in the home's error.
  g.log.failing.insert("nas.verify");
  EXPECT_FALSE(runTask(g.controller->connectNas()));
  EXPECT_FALSE(g.logged("nasStore.save"));
  EXPECT_FALSE(g.preferences->containsKey("nas_workspace_active"));
  EXPECT_EQ(g.home->state().error, "nas.verify failed");
}

}  // namespace
}  // namespace korvel
