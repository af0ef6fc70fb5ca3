// Library sync runs on a clock the test moves: coalescing, the status line, per-peer back-off,
// the second pass and the reuse of settled catalogs.
#include "library_sync_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::LibrarySyncFixture;
using testing::LoopbackKorvelPeer;
using testing::photoPng;
using testing::runTask;

// A catalog entry the device does not know, with or without its images.
Json foreignEntry(const std::string& origin, bool assetsReady = true) {
  // Every entry carries the same made-up revision and no ancestors, so the origin alone tells two
  // of them apart. With its images an unknown entry counts as incoming; without them it counts as
  // blocked and needs image repair.
  return Json{{"id", origin},
              {"name", origin},
              {"network_snapshot_guard_version", 1},
              {"origin", origin},
              {"revision", std::string(64, 'b')},
              {"source_name", "Elsewhere"},
              {"base_revision", nullptr},
              {"sync_version", 3},
              {"execution", nullptr},
              {"ancestors", Json::array()},
              {"assets_ready", assetsReady}};
}

TEST(SyncSchedule, TenCallsStartOneRunAndTenDuringARunExactlyOneMore) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);  // the run that adding the peer asked for
  // Counts are compared with this baseline because adding the peer has already caused a run.
  const int before = f.count("sync.finished");

  // The calls come at 0, 10, up to 90 ms, and the clock then stands at 100 ms. The 50 ms that
  // follow reach 150 ms after the first call. Had each call restarted the delay, the run would not
  // be due before 240 ms.
  for (int i = 0; i < 10; ++i) {
    f.library->schedule();
    f.clock.advance(10ms);
  }
  f.advance(50ms);
  EXPECT_EQ(f.count("sync.finished"), before + 1) << "the delay is not restarted by later calls";

  // Hold the run in its health step, then ask ten more times.
  server.inject("GET", "/config", LoopbackKorvelPeer::Injection::delayed(300, 1));
  runTask(f.library->synchronize(true));  // a forced run checks the peer again
  const int held = f.count("sync.finished");
  // Without a recent check on record the next run has to ask the peer for its config again, even
  // though it is not forced.
  f.library->peers.front()->lastVerified.reset();
  f.library->schedule();
  // Moves the clock without waiting for the run to end, since the next ten calls have to fall
  // inside it.
  f.clock.advance(150ms);
  ASSERT_TRUE(testing::spinUntil([&] { return f.library->syncing; }));
  for (int i = 0; i < 10; ++i) f.library->schedule();
  ASSERT_TRUE(f.idle());
  // The follow-up run does not start on the heels of the held one: it waits its own 150 ms, so at
  // this point one run has finished and not two.
  EXPECT_EQ(f.count("sync.finished"), held + 1);
  f.advance(150ms);
  EXPECT_EQ(f.count("sync.finished"), held + 2);
  f.advance(1s);
  // A further second brings nothing, so the ten calls were folded into one request and not queued
  // one by one.
  EXPECT_EQ(f.count("sync.finished"), held + 2);
}

TEST(SyncSchedule, NothingStartsDuringARemoteOperation) {
  LibrarySyncFixture f;
  // The counter alone blocks both roads: the forced run returns without having run, and the
  // scheduled one does not start when its delay is over.
  f.library->remoteOperations = 1;
  runTask(f.library->synchronize(true));
  f.library->schedule();
  f.advance(1s);
  EXPECT_EQ(f.count("sync.finished"), 0);
  f.library->remoteOperations = 0;
}

TEST(SyncStatus, WithoutPeersTheLibraryIsOffline) {
  LibrarySyncFixture f;
  f.library->lastSyncError = "old failure";
  runTask(f.library->synchronize());
  EXPECT_EQ(f.library->syncStatus, linked_texts::kOfflineLibrary);
  EXPECT_FALSE(f.library->lastSyncError) << "a run starts by forgetting the last failure";
  const auto finished = f.events("sync.finished");
  // A run with nobody to talk to still counts as finished and not as failed, so a listener waiting
  // for the event gets it.
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["failed"], false);
  EXPECT_EQ(finished[0]["peers_online"], 0);
}

// The Mac deletes the slideshow it was sent and forges the deletion of one it never had: the first
// goes to the archive, the second is refused, and the status line says both, naming the Mac.
TEST(SyncStatus, APeersDeletionsArchiveOnlyWhatItHeldAndTheStatusSaysSo) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addDeviceProject("p1", "Sent", {photoPng(Qt::red)});
  f.addPeer(server);
  // Sends p1 to the Mac at once, without moving the clock. The list of what the Mac holds is
  // written as part of this and later decides which of its deletions are honoured.
  runTask(f.library->synchronize(true));
  ASSERT_TRUE(f.preferences->getString(QStringLiteral("linked_held_mac-backend"))) << "what the Mac holds is kept";

  // Added after the run, so the Mac has not received it when its deletion is forged.
  f.addDeviceProject("p2", "Never sent", {photoPng(Qt::green)});
  const auto entryNamed = [](const Json& catalog, const std::string& name) {
    for (const Json& e : arr(catalog))
      if (text(e, "name") == name) return e;
    // A null entry means the name is not in the catalog, which the checks tell apart with
    // is_object().
    return Json();
  };
  // The deletion has to name the Mac's own id and revision for its copy, so both are read from the
  // Mac's catalog and not from the device's.
  const Json theirs = entryNamed(runTask(server.client()->get("/network/catalog")), "Sent");
  ASSERT_TRUE(theirs.is_object());
  runTask(server.client()->post("/projects/" + text(theirs, "id") + "/delete",
                                {{"request_id", std::string(32, 'a')}, {"expected_revision", theirs["revision"]}}));
  // The forged record uses the true origin and the current revision. That leaves one ground for
  // refusing it: the Mac is not known to have held the slideshow.
  const Json mine = entryNamed(runTask(f.device->get("/network/catalog")), "Never sent");
  // Written straight into the server's state, because the delete route could not be used for a
  // project the server does not have.
  server.library->state["deletions"][std::string(32, 'f')] =
      Json{{"id", std::string(32, 'f')}, {"origin", mine["origin"]}, {"revisions", Json::array({mine["revision"]})}};
  runTask(server.library->persist());

  // An exchange reads the deletion records before anything else, so p2 is judged before this same
  // run could send it to the Mac.
  runTask(f.library->synchronize(true));
  const std::string& status = f.library->syncStatus;
  EXPECT_NE(status.find("1 slideshow moved to the archive by This Mac."), std::string::npos) << status;
  EXPECT_NE(status.find("1 deletion from This Mac refused: it never had those slideshows, so nothing was removed."),
            std::string::npos)
      << status;
  const Json now = runTask(f.device->get("/network/catalog"));
  // Archived means gone from the device's catalog, while the refused deletion leaves its slideshow
  // listed.
  EXPECT_FALSE(entryNamed(now, "Sent").is_object());
  EXPECT_TRUE(entryNamed(now, "Never sent").is_object());
}

TEST(SyncStatus, APeerBelowSyncVersionThreeIsNotExchangedWith) {
  // A peer that reports no version is treated like one that reports 2. The trace prints 0 for the
  // missing version.
  for (std::optional<int> version : {std::optional<int>(), std::optional<int>(2)}) {
    SCOPED_TRACE(version ? *version : 0);
    LibrarySyncFixture f;
    LoopbackKorvelPeer server(LoopbackKorvelPeer::Options{.syncVersion = version});
    auto mac = f.addPeer(server);
    runTask(f.library->synchronize(true));
    const std::string restart =
        "Restart the updated This Mac backend to enable safe project sync. Device copies are kept.";
    EXPECT_EQ(mac->syncIssue, restart);
    // The peer keeps the bare message; the library's own error puts the peer's name in front.
    EXPECT_EQ(f.library->lastSyncError, "This Mac: " + restart);
    EXPECT_EQ(f.library->syncStatus, linked_texts::kSyncPaused);
    // Reading the deletion records is the first step of an exchange, so a count of zero shows that
    // none was begun.
    EXPECT_EQ(server.count("GET", "/network/deletions"), 0);
    EXPECT_EQ(f.events("sync.paused").back()["phase"], "health");
  }
}

TEST(SyncStatus, TheReconciliationOfOnlinePeersNamesWhatRemains) {
  // The Mac syncs cleanly; a second computer is online from an earlier check but waits out its
  // back-off, so its saved catalog is what the line is made from.
  struct Case {
    const char* name;
    std::vector<Json> waiting;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"one blocked", {foreignEntry("pc:a", false)},
       "1 saved project needs image repair. Other synced projects are available; see Connections."},
      {"two blocked", {foreignEntry("pc:a", false), foreignEntry("pc:b", false)},
       "2 saved projects need image repair. Other synced projects are available; see Connections."},
      {"two incoming", {foreignEntry("pc:a"), foreignEntry("pc:b")},
       "Saved copies remain to sync · 2 incoming · 0 outgoing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibrarySyncFixture f;
    LoopbackKorvelPeer macServer;
    LoopbackKorvelPeer pcServer(LoopbackKorvelPeer::Options{.serverId = "pc-office"});
    f.addPeer(macServer);
    auto pc = f.addPeer(pcServer, "pc-office", "Office PC");
    // Lets the first run finish with both computers, since it would otherwise overwrite the state
    // planted below.
    f.advance(150ms);
    pc->online = true;
    pc->catalog = c.waiting;
    pc->syncIssue.reset();
    // An hour ahead keeps the PC out of the next run, so its planted catalog is not replaced by
    // the real, empty one. It still counts, because it is marked online.
    pc->nextSyncAt = f.clock.monotonic() + 1h;
    f.library->lastSyncError.reset();
    // Must not be forced: a forced run ignores the back-off and would read the PC's real catalog.
    // The device has no projects, so two unknown entries give 2 incoming and 0 outgoing.
    runTask(f.library->synchronize());
    EXPECT_EQ(f.library->syncStatus, c.status);
  }
}

TEST(SyncStatus, BlockedProjectsWinEvenOverAFailedPeer) {
  LibrarySyncFixture f;
  // Version 2 makes the Mac fail its health step, which on its own would give the paused status.
  LoopbackKorvelPeer macServer(LoopbackKorvelPeer::Options{.syncVersion = 2});
  LoopbackKorvelPeer pcServer(LoopbackKorvelPeer::Options{.serverId = "pc-office"});
  f.addPeer(macServer);
  auto pc = f.addPeer(pcServer, "pc-office", "Office PC");
  f.advance(150ms);
  pc->online = true;
  pc->catalog = {foreignEntry("pc:a", false)};
  pc->nextSyncAt = f.clock.monotonic() + 1h;
  // The first run was the Mac's first failure, which costs 6 s. After that it is due again, while
  // the PC still has most of its hour to wait.
  f.clock.advance(6s);  // the Mac's own back-off
  runTask(f.library->synchronize());
  // A run begins by clearing the last error, so this one comes from the Mac failing again just
  // now. It is kept here although the status line gives way to the blocked project.
  EXPECT_TRUE(f.library->lastSyncError);
  EXPECT_EQ(f.library->syncStatus,
            "1 saved project needs image repair. Other synced projects are available; see Connections.");
}

TEST(SyncStatus, TwoCleanPeersAreNamedInTheOrderTheyFinished) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer macServer;
  LoopbackKorvelPeer pcServer(LoopbackKorvelPeer::Options{.serverId = "pc-office"});
  auto mac = f.addPeer(macServer);
  auto pc = f.addPeer(pcServer, "pc-office", "Office PC");
  // Planted before the first run, so that the run has something to clear.
  mac->syncIssue = "an old failure";
  f.advance(150ms);
  // The two exchanges may end in either order, so both spellings are accepted.
  EXPECT_TRUE(f.library->syncStatus == "Up to date · This Mac + Office PC · available offline" ||
              f.library->syncStatus == "Up to date · Office PC + This Mac · available offline")
      << f.library->syncStatus;
  EXPECT_FALSE(mac->syncIssue) << "passing the health step clears it";
  EXPECT_EQ(f.library->libraryRevision, 0) << "nothing was copied";
  // The peer's catalog is saved under its server id even when there is nothing in it to copy.
  EXPECT_TRUE(f.preferences->getString(QStringLiteral("linked_catalog_mac-backend")));
}

TEST(SyncBackOff, FailedChecksWaitSixTwelveThenTwentyFourSecondsAndForceIgnoresThem) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  // Set before the peer is added, so that its very first check already fails.
  server.inject("GET", "/config", LoopbackKorvelPeer::Injection::failing(503));
  auto mac = f.addPeer(server);
  // Adding the peer scheduled a run. Left alone, it would fire while the clock is moved below and
  // add failures the test did not ask for.
  if (f.library->syncTimer) f.library->syncTimer->stop();
  runTask(f.library->synchronize());
  ASSERT_EQ(f.count("sync.paused"), 1);
  EXPECT_EQ(f.events("sync.paused").back()["phase"], "health");
  // The wait doubles from 6 s and stops growing at 24 s: the first failure gives 6, the second 12,
  // the third 24, and the fourth again 24.
  for (auto wait : {6s, 12s, 24s, 24s}) {
    SCOPED_TRACE(wait.count());
    const int failures = f.count("sync.paused");
    EXPECT_EQ(mac->nextSyncAt - f.clock.monotonic(), std::chrono::duration_cast<Duration>(wait));
    // One second early the peer is skipped and the failure count stands still; exactly at the due
    // time it is checked again.
    f.clock.advance(wait - 1s);
    runTask(f.library->synchronize());
    EXPECT_EQ(f.count("sync.paused"), failures) << "left out before its time";
    f.clock.advance(1s);
    runTask(f.library->synchronize());
    EXPECT_EQ(f.count("sync.paused"), failures + 1);
  }
  runTask(f.library->synchronize(true));
  // One failure before the loop, four inside it and this one make six. The forced run comes
  // straight after the fifth, with the full 24 s still to go.
  EXPECT_EQ(f.count("sync.paused"), 6) << "a forced run ignores the spacing";
  EXPECT_EQ(mac->syncFailures, 6);
  EXPECT_EQ(f.library->syncStatus, linked_texts::kSyncPaused);
}

TEST(SyncSecondPass, OnlyWithTwoSyncedPeersAndSomethingChanged) {
  for (bool twoPeers : {false, true}) {
    SCOPED_TRACE(twoPeers);
    LibrarySyncFixture f;
    // A project no peer has yet is the change that can call for a second pass.
    f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
    LoopbackKorvelPeer macServer;
    LoopbackKorvelPeer pcServer(LoopbackKorvelPeer::Options{.serverId = "pc-office"});
    f.addPeer(macServer);
    if (twoPeers) f.addPeer(pcServer, "pc-office", "Office PC");
    f.advance(150ms);
    // Every exchange starts by reading the peer's deletion records.
    EXPECT_EQ(macServer.count("GET", "/network/deletions"), twoPeers ? 2 : 1);
    if (!twoPeers) EXPECT_EQ(f.library->syncStatus, "Up to date · This Mac · available offline");
    // Something was copied in both cases, so the number of peers is what decides about the second
    // pass: with one peer there is nobody left to pass the change on to.
    EXPECT_GT(f.library->libraryRevision, 0);
  }
}

TEST(SyncSettledCatalogs, OnlyAForcedRunReadsTheCatalogsAgainAfterTheExchange) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);
  // The device's reads come first in the pair, the server's second.
  auto reads = [&] { return std::pair(f.store->count("GET /network/catalog"), server.count("GET", "/network/catalog")); };
  auto before = reads();
  runTask(f.library->synchronize());
  // The cost of an ordinary run is measured and not assumed; the forced run is then expected to
  // cost exactly one more read on each side.
  const auto settled = std::pair(reads().first - before.first, reads().second - before.second);
  before = reads();
  runTask(f.library->synchronize(true));
  EXPECT_EQ(reads().first - before.first, settled.first + 1);
  EXPECT_EQ(reads().second - before.second, settled.second + 1);
}

// Four peers that hold the device's slideshow: the two exchanges that start the run read the
// device catalog, the later ones take the one an earlier exchange settled on, unless the device
// changed in between or the run was forced.
TEST(SyncSettledCatalogs, LaterPeersTakeTheDeviceCatalogAnEarlierExchangeSettledOnWhileItIsCurrent) {
  LibrarySyncFixture f;
  f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  // Held by pointer so that the growing vector does not move a server that a peer is already
  // connected to.
  std::vector<std::unique_ptr<LoopbackKorvelPeer>> servers;
  std::vector<std::shared_ptr<LinkedPeer>> peers;
  for (int i = 0; i < 4; ++i) {
    const std::string id = i == 0 ? std::string(kMacPeerId) : "pc-" + std::to_string(i);
    servers.push_back(std::make_unique<LoopbackKorvelPeer>(LoopbackKorvelPeer::Options{.serverId = id}));
    peers.push_back(f.addPeer(*servers.back(), id, "Peer " + std::to_string(i)));
  }
  f.advance(150ms);
  if (f.library->syncTimer) f.library->syncTimer->stop();
  // One more run by hand, with the timer stopped, so that the counting starts from four peers that
  // agree with the device.
  runTask(f.library->synchronize());
  ASSERT_TRUE(f.library->syncStatus.starts_with("Up to date")) << f.library->syncStatus;

  auto deviceReads = [&] { return f.store->count("GET /network/catalog"); };
  int before = deviceReads();
  runTask(f.library->synchronize());
  // Four exchanges but two reads: the first two start before there is a settled catalog to take,
  // and the third and fourth reuse one.
  EXPECT_EQ(deviceReads() - before, 2);
  EXPECT_TRUE(f.library->syncStatus.starts_with("Up to date")) << f.library->syncStatus;

  before = deviceReads();
  runTask(f.library->synchronize(true));
  EXPECT_EQ(deviceReads() - before, 5) << "a forced run trusts no settled catalog";

  // A slideshow made on the device just before the third peer's exchange: that exchange reads the
  // catalog again and copies it.
  {
    // The slide's image has to be on disk before the project that refers to it is sent. Leaving
    // the block closes the file, which writes out what is still buffered.
    const QString photo = f.mobile->asset("assets/p2/s1.png");
    QDir().mkpath(QFileInfo(photo).absolutePath());
    QFile out(photo);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(photoPng(Qt::blue));
  }
  // Serves two purposes: it keeps the started task alive after the handler returns, and once
  // filled it stops the handler from storing the project again.
  std::optional<Task<>> persisting;
  // The log names peers by their diagnostics id, so the configured id is converted before the
  // comparison.
  const std::string third = KorvelDiagnostics::id(peers[2]->configuredId);
  QObject::connect(f.diagnostics.get(), &KorvelDiagnostics::changed, [&] {
    const Json& last = f.diagnostics->entries().back();
    // The check of the third peer comes just before its exchange. By then the first exchanges have
    // a settled catalog that this project makes out of date.
    if (persisting || text(last, "event") != "sync.check" || text(last, "peer") != third) return;
    f.mobile->storeProject("p2", Json{{"id", "p2"}, {"name", "Jar"}, {"updated", 2.0}, {"created", 2.0},
                                      {"product", {{"title", "Jar"}}}, {"variant", {{"name", "Standard"}}},
                                      {"references", Json::array({"assets/p2/s1.png"})},
                                      {"slides", Json::array({Json{{"id", "s1"}, {"title", "Photo 1"},
                                                                   {"status", "complete"},
                                                                   {"asset", "assets/p2/s1.png"}}})}});
    persisting.emplace(f.mobile->persistProjects({"p2"}));
  });
  runTask(f.library->synchronize());
  // Shows that the handler ran at all; without it the catalog sizes below would say nothing about
  // a change in mid-run.
  ASSERT_TRUE(persisting);
  runTask(std::move(*persisting));
  EXPECT_EQ(peers[2]->catalog.size(), 2u) << "the third peer got the new slideshow in that run";
  // The fourth peer must not be given the catalog settled before the change, so it ends with both
  // slideshows too.
  EXPECT_EQ(peers[3]->catalog.size(), 2u);
}

TEST(SyncInterrupted, AnInterruptedExchangeIsNotASyncedPeer) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  auto mac = f.addPeer(server);
  f.advance(150ms);
  ASSERT_EQ(f.library->syncStatus, "Up to date · This Mac · available offline");
  // Two projects, so that there is still work left when the first copy reports progress.
  f.addDeviceProject("p1", "One", {photoPng(Qt::red)});
  f.addDeviceProject("p2", "Two", {photoPng(Qt::green)});
  // Planted so that a change would show: a counted failure would make it 3 and move nextSyncAt
  // into the future.
  mac->syncFailures = 2;
  const Duration due = f.clock.monotonic();
  // Due exactly now, so an unforced run does not leave the peer out.
  mac->nextSyncAt = due;
  // An AI operation starts on a peer as soon as the first copy reports progress.
  QObject::connect(f.library.get(), &LinkedKorvel::changed, [&f] {
    // The signal arrives while the run is under way, so raising the counter here stops the
    // exchange between its steps.
    if (f.library->syncStatus.starts_with("Syncing with")) f.library->remoteOperations = 1;
  });
  runTask(f.library->synchronize());
  f.library->remoteOperations = 0;
  EXPECT_EQ(mac->syncFailures, 2);
  EXPECT_EQ(mac->nextSyncAt, due);
  EXPECT_FALSE(f.library->syncStatus.starts_with("Up to date")) << f.library->syncStatus;
}

// The home refreshes its list of 1,000 projects on what the library says a read may show: a run
// that found the peers and the projects as they were moves nothing, though its listeners hear it
// start and end.
TEST(SyncReaders, OnlyARunThatChangedWhatAReadShowsCountsForReaders) {
  struct Case {
    const char* name;
    std::function<void(LibrarySyncFixture&, LoopbackKorvelPeer&)> before;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"no peers", [](LibrarySyncFixture&, LoopbackKorvelPeer&) {}, false},
      {"a peer waiting out its back-off",
       [](LibrarySyncFixture& f, LoopbackKorvelPeer& server) {
         // The first run after the back-off is set belongs to the preparation. The measured run is
         // the second, which finds the peer waiting just as before.
         auto mac = f.addPeer(server);
         f.advance(150ms);
         mac->nextSyncAt = f.clock.monotonic() + 1h;
         runTask(f.library->synchronize());  // the run that finds it waiting
       },
       false},
      {"a peer's check fails",
       [](LibrarySyncFixture& f, LoopbackKorvelPeer& server) {
         f.addPeer(server);
         f.advance(150ms);
         server.inject("GET", "/config", LoopbackKorvelPeer::Injection::failing(500));
         // A recently verified peer would not be asked for its config, and the injected failure
         // would go unnoticed.
         f.library->peers.front()->lastVerified.reset();
       },
       true},
      {"a new device project goes to the peer",
       [](LibrarySyncFixture& f, LoopbackKorvelPeer& server) {
         f.addPeer(server);
         f.advance(150ms);
         // Added once the peer is up to date, so that the measured run is the one that has to send
         // it.
         f.addDeviceProject("p1", "One", {photoPng(Qt::red)});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibrarySyncFixture f;
    LoopbackKorvelPeer server;
    // Settles the state of a library without peers first; otherwise the "no peers" case would
    // measure that change.
    runTask(f.library->synchronize());
    c.before(f, server);
    // Everything a case prepares happens before the baseline and the spy, so only the run below is
    // counted.
    const std::int64_t shown = f.library->shownChanges;
    QSignalSpy told(f.library.get(), &LinkedKorvel::changed);
    runTask(f.library->synchronize());
    EXPECT_GE(told.count(), 2) << "its start and its end are told";
    // Compares for any difference and not for a number, since one run may move the counter more
    // than once.
    EXPECT_EQ(f.library->shownChanges != shown, c.moved) << f.library->syncStatus;
  }
}

}  // namespace
}  // namespace korvel
