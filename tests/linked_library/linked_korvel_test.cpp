// The unified library's entry points, restore, peers and lifecycle.
#include "linked_fixture.h"

#include "support/loopback_korvel_peer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::LinkedFixture;
using testing::LoopbackKorvelPeer;
using testing::MemoryPreferenceStore;
using testing::runTask;

// The rows show three kinds of match. "/projects" matches as a bare prefix, so even
// "/projects-old" is claimed. "/assets/" and "/network/" need something after the slash, so the
// bare words are left to HTTP. "/config" and "/overlays/tasks" match exactly, so "/config/x" is
// not claimed.
TEST(LinkedKorvelEntry, ClaimsTheLibraryPathsAndLeavesTheRestToHttp) {
  LinkedFixture f;
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/config", true},           {"/caption/settings", true}, {"/creator/profile", true}, {"/overlays/tasks", true},
      {"/products/search", true},  {"/productsearch", true},    {"/projects", true},        {"/projects-old", true},
      {"/projects/p1/generate", true}, {"/assets/a.png", true}, {"/network/catalog", true}, {"/assets", false},
      {"/network", false},         {"/tiktok/profile", false}, {"/config/x", false},
      {"/overlays/tasks/1", false},
  };
  for (const auto& [path, claimed] : cases) EXPECT_EQ(f.library->handles(path), claimed) << path;
  // The part after the colon is the source id the fixture hands to the library.
  EXPECT_EQ(f.library->imageStoreIdentity(), "library:src-1");
}

// The archive is the device library's while this computer has no back end of its own, whose
// archive it is once that one is linked; a NAS changes nothing.
TEST(LinkedKorvelEntry, TheArchiveIsTheDeviceLibrarysUntilTheLocalBackEndIsLinked) {
  // One library passes through all three stages, so the answer has to follow the current peers and
  // cannot be fixed when the library is built.
  LinkedFixture f;
  const char* paths[] = {"/project-archive", "/project-archive/conflicts", "/project-archive/e1/p1/restore"};
  for (const char* path : paths) EXPECT_TRUE(f.library->handles(path)) << path;
  // The last argument marks the peer as a NAS. It is added before the local back end so that its
  // effect is seen on its own.
  f.addPeer("nas-1", "https://127.0.0.1:9", "t", std::nullopt, true);
  for (const char* path : paths) EXPECT_TRUE(f.library->handles(path)) << path << " with a NAS";
  // The id is what makes this peer the computer's own back end, and with it the archive paths go
  // to HTTP.
  f.addPeer(kMacPeerId, "http://127.0.0.1:8787");
  for (const char* path : paths) EXPECT_FALSE(f.library->handles(path)) << path << " with this computer's back end";
}

// The counter reads 0 after the GET, 2 after the refused POST and 4 after the PATCH. Counting only
// successful writes would leave 0 after the POST, although a write that failed may still have
// overlapped other work.
TEST(LinkedKorvelEntry, WritesMoveMutationsByTwoEvenWhenTheyFail) {
  LinkedFixture f;
  // The recording store refuses by method, so the GET below still succeeds and the POST to the
  // same path throws with status 409.
  f.store->failing = {"POST"};
  runTask(f.library->request("GET", "/caption/settings", Json(), std::nullopt));
  EXPECT_EQ(f.library->mutations, 0);
  try {
    // The store's exception has to come through the library unchanged; the catch below checks both
    // its sentence and its status.
    runTask(f.library->request("POST", "/caption/settings", Json{{"name", "n"}}, std::nullopt));
    FAIL() << "the failure was swallowed";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "The device refused.");
    EXPECT_EQ(e.statusCode(), 409);
  }
  EXPECT_EQ(f.library->mutations, 2);
  runTask(f.library->request("PATCH", "/projects/p1", Json::object(), std::nullopt));
  EXPECT_EQ(f.library->mutations, 4);
}

// The store logs what actually arrives, which differs from what was asked: DELETE loses its body
// and query, PUT with JSON becomes POST, PUT with bytes stays PUT, and PATCH without a body sends
// an empty object.
TEST(LinkedKorvelEntry, CallSendsEachMethodItsWay) {
  LinkedFixture f;
  const KorvelQuery query{{"a", "1"}};
  runTask(f.library->call(f.device, "DELETE", "/projects/p1", Json{{"x", 1}}, query));
  runTask(f.library->call(f.device, "PUT", "/network/assets/abc", Json{{"x", 1}}));
  runTask(f.library->call(f.device, "PUT", "/network/assets/abc", QByteArray("png")));
  runTask(f.library->call(f.device, "PATCH", "/projects/p1"));
  // Lower case on purpose: it matches none of the known methods and ends up in the POST branch.
  runTask(f.library->call(f.device, "get", "/projects"));
  // Fatal on a wrong count, because the calls are indexed below in the order they were made.
  ASSERT_EQ(f.store->calls.size(), 5u);
  const auto& deleted = f.store->calls[0];
  EXPECT_EQ(deleted.method, "DELETE");
  // std::get throws when the body holds the other alternative, so this line checks the kind of
  // body as well as its value.
  EXPECT_TRUE(std::get<Json>(deleted.body).is_null());
  EXPECT_FALSE(deleted.query.has_value());
  EXPECT_EQ(f.store->calls[1].method, "POST");
  EXPECT_EQ(std::get<Json>(f.store->calls[1].body), (Json{{"x", 1}}));
  EXPECT_EQ(f.store->calls[2].method, "PUT");
  EXPECT_EQ(std::get<QByteArray>(f.store->calls[2].body), QByteArray("png"));
  EXPECT_EQ(f.store->calls[3].method, "PATCH");
  // An empty object, not null: the default body is replaced for PATCH but stays null for DELETE.
  EXPECT_EQ(std::get<Json>(f.store->calls[3].body), Json::object());
  EXPECT_EQ(f.store->calls[4].method, "POST") << "methods are compared in upper case only";
}

// An empty optional among the saved values means the key is not written at all, which is different
// from saving an empty text. An empty error means restore must succeed.
struct RestoreCase {
  const char* name;
  std::optional<QString> operations, policy, lastExecutor;
  std::optional<std::string> error;
  KorvelExecutionPolicy expected;
};

// Damaged destinations make restore fail with a sentence, while a policy name that is not known
// falls back to automatic without an error. The difference matters: a lost destination could send
// work to the wrong place, a lost policy only returns to the default.
TEST(LinkedKorvelRestore, ReadsDestinationsPolicyAndLastExecutor) {
  const std::vector<RestoreCase> cases = {
      {"nothing saved", std::nullopt, std::nullopt, std::nullopt, std::nullopt, KorvelExecutionPolicy::automatic},
      {"a list of destinations", "[]", std::nullopt, std::nullopt, linked_texts::kBadDestinations,
       KorvelExecutionPolicy::automatic},
      {"a policy that names no member", "{}", "remote", std::nullopt, std::nullopt, KorvelExecutionPolicy::automatic},
      {"local only, with an executor", R"({"create:r1":{"executor":"device"}})", "localOnly", "mac-backend",
       std::nullopt, KorvelExecutionPolicy::localOnly},
      {"remote only", std::nullopt, "remoteOnly", std::nullopt, std::nullopt, KorvelExecutionPolicy::remoteOnly},
  };
  for (const auto& c : cases) {
    // The shared fixture restores in its constructor, before a test could save anything, so each
    // row builds its own library over preferences filled first.
    auto preferences = std::make_shared<MemoryPreferenceStore>();
    if (c.operations) runTask(preferences->setString("linked_operations_v1", *c.operations));
    if (c.policy) runTask(preferences->setString("korvel_execution_policy", *c.policy));
    if (c.lastExecutor) runTask(preferences->setString("linked_last_executor", *c.lastExecutor));
    auto library = std::make_shared<LinkedKorvel>(KorvelApi::create(), "src-1",
                                                  LinkedKorvelOptions{.openPreferences = [preferences] { return preferences; }, .diagnostics = nullptr});
    // Declared inside the loop so that an error from one row cannot pass for the next row's.
    std::optional<std::string> error;
    try {
      runTask(library->restore());
    } catch (const ApiException& e) {
      error = e.message();
    }
    // Comparing the optionals covers both directions: an expected error that did not come and an
    // unexpected one that did.
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(library->executionPolicy, c.expected) << c.name;
    if (c.lastExecutor) {
      EXPECT_EQ(library->lastExecutor, c.lastExecutor->toStdString()) << c.name;
    }
    // Skipped when restore is expected to fail, since there are no restored destinations to
    // compare then.
    if (c.operations && !c.error) {
      EXPECT_EQ(library->operations, Json::parse(c.operations->toStdString())) << c.name;
    }
    library->dispose();
  }
}

// Connections are the measure here: an open client reuses its connection, while a closed one has
// to open another. The count therefore tells whether a peer's clients were closed.
TEST(LinkedKorvelPeers, AnIdenticalPeerIsDroppedAnotherReplacesTheOldInItsPlace) {
  LinkedFixture f;
  // Adding a peer schedules a sync 150 ms later; on a busy machine it would open connections of its
  // own among the ones counted here.
  f.library->active = false;
  LoopbackKorvelPeer server;
  auto first = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");
  // Added before the NAS, so it stands at index 0. A replacement that was simply appended would
  // land at index 1 and fail the place check below.
  f.library->addPeer(first);
  f.addPeer("nas-1", "https://127.0.0.1:9", "t", testing::kPin, true);
  // Open all three clients of the first peer.
  runTask(first->api->get("/config"));
  runTask(first->control()->get("/config"));
  runTask(first->health()->get("/config"));
  // One connection for each of the three clients, which shows that they do not share one.
  EXPECT_EQ(server.connections(), 3);

  // Created after the first two peers were added, so their notifications are not counted.
  QSignalSpy notified(f.library.get(), &LinkedKorvel::changed);
  // A different object with the same settings, id and name. The library compares those, not the
  // pointers, and keeps the first.
  auto same = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");
  f.library->addPeer(same);
  EXPECT_EQ(f.library->peer("mac-backend"), first);
  EXPECT_EQ(notified.count(), 0);
  runTask(first->api->get("/config"));
  runTask(first->control()->get("/config"));
  EXPECT_EQ(server.connections(), 3) << "the kept peer's clients stay open";

  // The token alone is changed; that is enough for the peers to count as different.
  auto other = server.client();
  other->token = "another-token";
  auto replacing = std::make_shared<LinkedPeer>(other, "mac-backend", "This Mac");
  f.library->addPeer(replacing);
  EXPECT_EQ(notified.count(), 1);
  ASSERT_EQ(f.library->peers.size(), 2u);
  EXPECT_EQ(f.library->peers[0], replacing) << "the new peer keeps the old one's place";
  // Each of the old three clients was closed: using them again opens new connections.
  runTask(first->api->get("/config"));
  // The old API client opens one more: 3 + 1 = 4. Had it been left open, the count would still be
  // 3.
  EXPECT_EQ(server.connections(), 4);
}

// "[1,2]" is a list, but its entries are not maps, so nothing of it is taken over. A damaged
// catalog leaves the peer with an empty one and does not stop it from being added.
TEST(LinkedKorvelPeers, ASavedCatalogIsRestoredOnlyWhenItIsAListOfMaps) {
  const std::vector<std::pair<const char*, std::size_t>> cases = {
      {R"([{"origin":"a:p1"},{"origin":"a:p2"}])", 2}, {R"({"origin":"a:p1"})", 0}, {"not json", 0}, {"[1,2]", 0}};
  for (const auto& [saved, size] : cases) {
    LinkedFixture f;
    // Saved before the peer is added, because adding is when the catalog is read. The key ends in
    // the peer's id.
    runTask(f.preferences->setString("linked_catalog_pc-1", QString::fromLatin1(saved)));
    auto peer = f.addPeer("pc-1", "https://192.168.1.20:8443", "t", testing::kPin);
    EXPECT_EQ(peer->catalog.size(), size) << saved;
  }
}

TEST(LinkedKorvelPeers, RemovingForgetsTheCheckClosesTheClientsAndNotifies) {
  LinkedFixture f;
  auto peer = f.addPeer("pc-1", "https://192.168.1.20:8443", "t", testing::kPin);
  // Put in by hand so that there is a check to forget; without it the later test for its absence
  // would pass on its own.
  f.library->peerProbes["pc-1"] = std::make_shared<LinkedKorvel::PeerCheck>();
  QSignalSpy notified(f.library.get(), &LinkedKorvel::changed);
  f.library->removePeer("pc-1");
  EXPECT_TRUE(f.library->peers.empty());
  EXPECT_FALSE(f.library->peerProbes.contains("pc-1"));
  // The peer object outlives its removal because the test still holds it, so its generation can be
  // read after it has left the library.
  EXPECT_EQ(peer->probeGeneration, 1);
  EXPECT_EQ(notified.count(), 1);
}

// The id is worked out from the current config at each call, so it changes as soon as a server's
// answer is stored. A numeric id is turned into text: 42 becomes "42".
TEST(LinkedPeerIdentity, TheServerIdOnceAcceptedElseTheConfiguredId) {
  LinkedPeer peer(KorvelApi::create(), "pc-1", "Paired Mac");
  EXPECT_EQ(peer.id(), "pc-1");
  peer.config = Json{{"server_id", 42}};
  EXPECT_EQ(peer.id(), "42");
  peer.config = Json{{"server_id", "srv-9"}};
  EXPECT_EQ(peer.id(), "srv-9");
}

// The steps build on each other: a feed must be open for pause to end it, and the library must be
// paused for resume to have something to force.
TEST(LinkedKorvelLifecycle, PauseEndsTheChangeFeedAndResumeForcesASync) {
  LinkedFixture f;
  LoopbackKorvelPeer server;
  // The server holds its answer for 2000 ms while the test waits at most 500 ms after the pause,
  // so the feed can end in time only by being cut off.
  server.inject("GET", "/network/changes", LoopbackKorvelPeer::Injection::delayed(2000));
  auto peer = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");
  f.library->addPeer(peer);
  auto control = peer->control();
  runTask(control->get("/config"));
  // The baseline, taken once the control client has its connection; the larger count after the
  // pause then belongs to newer clients.
  const int opened = server.connections();
  testing::PendingTask<Json> feed(peer->api->get("/network/changes"));
  // Without this wait the pause could come before the request reaches the server, and no open long
  // poll would be tested.
  ASSERT_TRUE(testing::spinUntil([&] { return server.inFlight() == 1; }, 3000));
  // Far in the future, so that zero after resume can only come from a reset.
  peer->nextSyncAt = std::chrono::seconds(500);
  f.library->pause();
  EXPECT_TRUE(feed.waitDone(500)) << "the long poll ends at once";
  EXPECT_TRUE(feed.failed());
  EXPECT_FALSE(f.library->active);
  EXPECT_NE(peer->control(), control) << "the control client was closed and made again";
  runTask(peer->control()->get("/config"));
  EXPECT_GT(server.connections(), opened);

  f.library->resume();
  EXPECT_TRUE(f.library->active);
  EXPECT_EQ(peer->nextSyncAt, Duration(0));
  // Checked right after resume, without waiting, so the sync has to start within the call itself.
  EXPECT_TRUE(f.library->syncing) << "a forced sync started";
  ASSERT_TRUE(testing::spinUntil([&] { return !f.library->syncing; }, 10000));
  EXPECT_TRUE(peer->online);

  QSignalSpy notified(f.library.get(), &LinkedKorvel::changed);
  f.library->dispose();
  // A notification after disposal must reach no listener, since late work can still try to report
  // a change.
  f.library->notify();
  EXPECT_EQ(notified.count(), 0);
}

// The peer answers to two ids, its server id and its journal id. For an origin the part before the
// colon is compared, so "mac-1:p1" and "mac-library:p1" both lead to This Mac, and "x:p1" leads to
// no known peer.
TEST(ProjectConnectionWarning, NamesTheProcessorThatIsNotConnected) {
  LinkedFixture f;
  auto peer = f.addPeer("mac-backend", "http://127.0.0.1:1");
  // The fixture uses the id as the name, so the name is set here to be recognizable in the
  // sentences.
  peer->name = "This Mac";
  peer->config = Json{{"server_id", "mac-1"}, {"edit_journal_id", "mac-library"}};
  // The common ending of the disconnected sentences; the rows put the device's name in front of
  // it.
  const std::string disconnected =
      ". Your saved copy is available here. Reconnect to receive progress or continue processing on that device.";
  struct Case {
    const char* name;
    Json project;
    // Online and issue work together: online without an issue gives no warning, online with an
    // issue gives the "Checking connection" sentence, and offline gives the disconnected one.
    bool online;
    std::optional<std::string> issue;
    std::optional<std::string> warning;
  };
  const std::vector<Case> cases = {
      {"this device's own project", Json{{"_network_execution", {{"id", "src-1"}}}}, false, {}, std::nullopt},
      {"no processor named", Json{{"id", "p1"}}, false, {}, std::nullopt},
      {"processing on the Mac while it is offline", Json{{"_network_execution", {{"id", "mac-1"}}}}, false, {},
       "Disconnected from This Mac" + disconnected},
      {"homed on the Mac while it is checked", Json{{"project_home", {{"id", "mac-1"}}}}, true, "slow",
       std::string("Checking connection to This Mac. This device has a saved copy; processing stays on This Mac.")},
      {"origin on the Mac while it is online", Json{{"_network_origin", "mac-1:p1"}}, true, {}, std::nullopt},
      {"made in the Mac's library while it is online", Json{{"_network_origin", "mac-library:p1"}}, true, {},
       std::nullopt},
      {"made in the Mac's library while it is offline", Json{{"_network_origin", "mac-library:p1"}}, false, {},
       "Disconnected from This Mac" + disconnected},
      {"an unknown server with a name", Json{{"_network_execution", {{"id", "x"}, {"name", "Studio"}}}}, true, {},
       "Disconnected from Studio" + disconnected},
      {"an unknown server without a name", Json{{"_network_origin", "x:p1"}}, true, {},
       "Disconnected from its original device" + disconnected},
  };
  for (const auto& c : cases) {
    // The one peer is shared by all rows, so both fields are set again each time, including
    // clearing the issue of an earlier row.
    peer->online = c.online;
    peer->issue = c.issue;
    EXPECT_EQ(f.library->projectConnectionWarning(c.project), c.warning) << c.name;
  }
}

}  // namespace
}  // namespace korvel
