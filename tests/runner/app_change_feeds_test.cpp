// The no-account home over the unified library with the loopback server as "This Mac", serving a
// change feed: a rename announced in the feed reaches the dashboard with no step by the user, and a
// photo the Mac finishes for a project open in its review shows done within the next ticks.
#include "no_account_home.h"

#include "base/json_values.h"
#include "linking/korvel_diagnostics.h"
#include "review/ui/review_view_model.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "shell/korvel_home.h"
#include "support/loopback_korvel_peer.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

// Shared by both ends: peerOptions() gives it to the loopback server and openOver() stores it in
// the home, so the two stay equal.
constexpr const char* kPeerToken = "linked-peer-token";

// Reads the tile list afresh on each call, so it can be polled inside runUntil(). The whole name
// must match: "Bottle two" does not find "Bottle two, renamed on the Mac". Gives the first match,
// or -1 when there is none.
int tileIndex(NoAccountHome& app, const QString& name) {
  const QVariantList tiles = app.rootState()->dashboard()->property("recentTiles").toList();
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i].toMap().value("name").toString() == name) return i;
  return -1;
}

// Counts over the whole log, so a caller that wants to see a new event takes the count first and
// waits for a larger one.
int events(const LinkedKorvel& library, const std::string& name) {
  int n = 0;
  for (const auto& e : library.diagnostics->entries()) n += text(e, "event") == name ? 1 : 0;
  return n;
}

// The home over the Mac's library, after its first sync pulled `name`.
void openOver(NoAccountHome& app, LoopbackKorvelPeer& peer, const std::string& name) {
  // A failed ASSERT leaves just the function it stands in. The wrapper here, and around openOver()
  // in the tests, passes the stop on to the caller.
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return !app.deviceProjectId(name).empty(); }, 40000)) << "nothing was pulled";
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(library);
  // A quiet starting point: the first sync is over and the peer holds two feed requests. A change
  // made after this cannot be picked up by that first sync.
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && peer.heldFeeds() == 2; }, 30000))
      << "the feeds are not waiting on the Mac: " << peer.heldFeeds();
}

LoopbackKorvelPeer::Options peerOptions() {
  LoopbackKorvelPeer::Options options;
  options.token = kPeerToken;
  return options;
}

TEST(AppChangeFeeds, ARenameAnnouncedInTheFeedReachesTheDashboard) {
  NoAccountHome app;
  app.prefix = "change-feed";
  LoopbackKorvelPeer peer(peerOptions());
  // Declared before openOver() connects the home, so the feeds are already on offer at its first
  // contact with the peer.
  peer.declareFeeds(1);
  peer.addProject("p1", "Bottle one", {testing::demoPhotoPng(0)});
  peer.addProject("p2", "Bottle two", {testing::demoPhotoPng(1)});
  ASSERT_NO_FATAL_FAILURE(openOver(app, peer, "Bottle two"));
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(app.runUntil([&] { return tileIndex(app, QStringLiteral("Bottle two")) >= 0; }, 20000));
  app.run(500);
  app.shoot("before-rename");

  // Taken before the rename, because the first sync may already have logged such events.
  const int applied = events(*library, "sync.live_applied");
  // Edit, save, then announce. The announcement makes the home come and read, so the new name has
  // to be in place by then.
  peer.library->project("p2")["name"] = "Bottle two, renamed on the Mac";
  runTask(peer.library->persistProjects({"p2"}));
  // Carries the project's id but not its name, so the home has to fetch the new name itself.
  peer.announce(Json{{"kind", "changed"}, {"project_id", "p2"}});
  // Well inside the poll the feed holds for 20 s, and with nothing pressed.
  ASSERT_TRUE(app.runUntil([&] { return tileIndex(app, QStringLiteral("Bottle two, renamed on the Mac")) >= 0; }, 10000))
      << "the dashboard never showed the new name";
  // The tile and the log entry are waited for separately, since one can appear before the other.
  EXPECT_TRUE(app.runUntil([&] { return events(*library, "sync.live_applied") > applied; }, 10000))
      << "the feed's exchange never recorded the change";
  // The rename must replace the old tile, not add a second one beside it.
  EXPECT_EQ(tileIndex(app, QStringLiteral("Bottle two")), -1);
  app.run(500);
  app.shoot("renamed-by-feed");
  // Locals are destroyed in reverse order, so the peer goes before the app. Waiting here keeps a
  // running sync from losing its server halfway.
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && !library->completionSyncFlight; }, 20000));
}

TEST(AppChangeFeeds, APhotoTheMacFinishesShowsDoneInTheOpenReview) {
  NoAccountHome app;
  app.prefix = "processing-refresh";
  LoopbackKorvelPeer peer(peerOptions());
  peer.declareFeeds(1);
  Json& busy = peer.addProject("busy", "Bottle in progress", {testing::demoPhotoPng(2), testing::demoPhotoPng(3)});
  // Index 1 is photo 2. It is running and has no asset, while photo 1 stays as addProject() made
  // it.
  busy["slides"][1]["status"] = "running";
  busy["slides"][1].erase("asset");
  busy["_network_execution"] = Json{{"id", "loopback-korvel"}, {"name", "This Mac"}};
  runTask(peer.library->persistProjects({"busy"}));
  ASSERT_NO_FATAL_FAILURE(openOver(app, peer, "Bottle in progress"));
  // The device's library is asked with the id found here by name, the peer's with "busy".
  const std::string id = app.deviceProjectId("Bottle in progress");
  ASSERT_EQ(text(field(app.library()->project(id), "_network_execution"), "id"), "loopback-korvel")
      << "the device copy does not say where it runs";

  auto* root = app.rootState();
  int index = -1;
  ASSERT_TRUE(app.runUntil([&] { return (index = tileIndex(app, QStringLiteral("Bottle in progress"))) >= 0; }, 20000));
  ASSERT_TRUE(app.pressTile(QStringLiteral("Bottle in progress")));
  ASSERT_TRUE(app.runUntil([&] { return root->reviewShown(); }, 20000));
  // Searches the JSON of all the cards at once, so it tells that the words stand somewhere in the
  // review, not on which card.
  const auto reviewSays = [&](const char* words) {
    const QByteArray cards = QJsonDocument::fromVariant(root->reviewModel()->cards()).toJson();
    return cards.contains(words);
  };
  ASSERT_TRUE(app.runUntil([&] { return reviewSays("Creating this frame"); }, 10000)) << "photo 2 is not shown running";
  app.run(500);
  app.shoot("photo-2-running");

  // The Mac finishes photo 2; nothing is announced and nothing is pressed here.
  Json& done = peer.library->project("busy");
  done["slides"][1]["status"] = "complete";
  // The file is written before the project that points to it is saved, so a reader of the saved
  // project finds the picture.
  peer.writeAsset("assets/busy/s2-finished.png", testing::demoPhotoPng(4));
  done["slides"][1]["asset"] = "assets/busy/s2-finished.png";
  runTask(peer.library->persistProjects({"busy"}));
  // Both ends of the path must agree: the device's record says "complete" and the open review has
  // dropped the running text. Either one alone could be true while the other is still stale.
  ASSERT_TRUE(app.runUntil([&] {
    return text(field(app.library()->project(id), "slides")[1], "status") == "complete" && !reviewSays("Creating this frame");
  }, 12000)) << "the review still shows photo 2 running";
  app.run(800);
  app.shoot("photo-2-done");
  auto library = app.unifiedLibrary();
  ASSERT_TRUE(app.runUntil([&] { return !library->syncing && !library->completionSyncFlight; }, 20000));
}

}  // namespace
}  // namespace korvel
