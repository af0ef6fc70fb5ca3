// The no-account home whose saved back end (the "server" preference and its keychain token) is a
// linked server on this computer: the loopback peer, a second device library behind HTTP, holding
// "Peer bottle" with three photos. Its synchronization pulls the slideshow into the device library
// and the home page shows it; a second start knows it already and reads no image from the peer.
#include "no_account_home.h"
#include "review_presses.h"

#include "base/platform/app_lifecycle.h"
#include "base/json_values.h"
#include "review/review_host.h"
#include "shell/connection_controller.h"
#include "shell/home_review.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

namespace korvel {
namespace {

using testing::LoopbackKorvelPeer;
using testing::NoAccountHome;
using testing::runTask;

constexpr const char* kPeerToken = "linked-peer-token";

// The device library's copy of the peer's slideshow, or null.
Json pulledCopy(NoAccountHome& app) {
  auto library = app.library();
  if (!library) return Json();
  for (const auto& project : field(library->state, "projects"))
    if (fieldIsText(project, "name", "Peer bottle")) return project;
  return Json();
}

TEST(AppLinkedPeer, APeersSlideshowShowsOnTheHomeAndIsNotReadAgain) {
  QTemporaryDir libraryRoot, peerFolder;
  const LoopbackKorvelPeer::Options options{false, kPeerToken, peerFolder.path()};
  {
    NoAccountHome app(libraryRoot.path());
    app.prefix = "linked-peer";
    LoopbackKorvelPeer peer(options);
    peer.addProject("peer-bottle", "Peer bottle",
                    {testing::demoPhotoPng(0), testing::demoPhotoPng(1), testing::demoPhotoPng(2)});
    ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
    ASSERT_NO_FATAL_FAILURE(app.open());
    ASSERT_TRUE(app.runUntil([&] { return app.showing("Peer bottle") != nullptr; }, 40000))
        << "the home shows no pulled slideshow; peer requests: " << peer.logSize();
    const Json copy = pulledCopy(app);
    ASSERT_TRUE(copy.is_object());
    EXPECT_EQ(arr(field(copy, "slides")).size(), 3u);
    EXPECT_TRUE(text(field(copy, "slides")[0], "asset").starts_with("assets/network/"));
    // The photos may still be arriving after the slideshow shows.
    EXPECT_TRUE(app.runUntil([&] { return peer.count("GET", "/assets/") >= 3; }, 20000));
    app.run(1500);  // the tile's cover loads
    EXPECT_EQ(peer.count("GET", "/assets/"), 3) << "each photo is read once";
    app.shoot("home");
  }
  {
    NoAccountHome app(libraryRoot.path());
    app.prefix = "linked-peer-again";
    LoopbackKorvelPeer peer(options);
    ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
    ASSERT_NO_FATAL_FAILURE(app.open());
    // The synchronization has read the peer's catalog and found nothing new.
    ASSERT_TRUE(app.runUntil([&] { return peer.count("GET", "/network/catalog") > 0; }, 20000));
    app.run(1500);
    EXPECT_TRUE(app.showing("Peer bottle"));
    EXPECT_EQ(peer.count("GET", "/assets/"), 0);
    EXPECT_EQ(peer.count("GET", "/network/projects/"), 0);
    app.shoot("home");
  }
}

// After the first sync the peer deletes one slideshow and renames another; the App goes to the
// background and back, and its sync on resume brings both changes to the home page.
TEST(AppLinkedPeer, ThePeersDeletionAndRenameShowAfterTheAppComesBack) {
  QTemporaryDir libraryRoot, peerFolder;
  NoAccountHome app(libraryRoot.path());
  app.prefix = "linked-peer-changes";
  LoopbackKorvelPeer peer(LoopbackKorvelPeer::Options{false, kPeerToken, peerFolder.path()});
  peer.addProject("p1", "Peer one", {testing::demoPhotoPng(0)});
  peer.addProject("p2", "Peer two", {testing::demoPhotoPng(1)});
  peer.addProject("p3", "Peer three", {testing::demoPhotoPng(2)});
  ASSERT_NO_FATAL_FAILURE(app.rememberBackEnd(peer.base(), kPeerToken));
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] {
    return app.showing("Peer one") && app.showing("Peer two") && app.showing("Peer three");
  }, 40000)) << "the first sync did not bring the three slideshows";
  app.run(1500);
  app.shoot("synced");

  auto client = peer.client();
  const Json catalog = runTask(client->get("/network/catalog"));
  std::string revision;
  for (const Json& entry : catalog)
    if (text(entry, "id") == "p1") revision = text(entry, "revision");
  ASSERT_FALSE(revision.empty());
  runTask(client->post("/projects/p1/delete", {{"request_id", std::string(32, 'a')}, {"expected_revision", revision}}));
  runTask(client->patch("/projects/p2", {{"name", "Peer two renamed"}}));

  // Meanwhile the user renames the third in its review.
  QObject* dashboard = app.rootState()->dashboard();
  ASSERT_TRUE(dashboard);
  const QVariantList tiles = dashboard->property("recentTiles").toList();
  int tile = -1;
  for (int i = 0; i < tiles.size(); ++i)
    if (tiles[i].toMap().value("name").toString() == QStringLiteral("Peer three")) tile = i;
  ASSERT_GE(tile, 0) << "no recent tile for the third slideshow";
  ASSERT_TRUE(app.pressTile(QStringLiteral("Peer three")));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 20000));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().busy; }));
  ASSERT_TRUE(testing::pressReviewControl(app, QStringLiteral("Rename project"))) << "the review shows no rename";
  ASSERT_TRUE(app.runUntil([&] { return app.named("rename-field") != nullptr; }));
  app.click(app.named("rename-field"));
  QTest::keyClick(app.window.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(app.window.get(), Qt::Key_Backspace);
  app.type("Mine three");
  app.shoot("rename");
  app.click(app.named("rename-save"));
  ASSERT_TRUE(app.runUntil([&] { return text(app.state().project, "name") == "Mine three"; }, 20000));
  app.shoot("renamed");
  for (int i = 0; i < 3 && app.rootState()->reviewShown(); ++i) {
    app.press(QStringLiteral("korvel-history-back"));
    app.runUntil([&] { return !app.rootState()->reviewShown(); }, 2000);
  }
  ASSERT_FALSE(app.rootState()->reviewShown());

  AppLifecycle::instance().setState(AppLifecycleState::hidden);
  app.run(500);
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Peer two renamed") && !app.showing("Peer one"); }, 40000))
      << "the home does not show the peer's changes";
  EXPECT_TRUE(app.showing("Mine three"));
  EXPECT_TRUE(app.runUntil([&] {
    for (const Json& entry : runTask(client->get("/network/catalog")))
      if (text(entry, "name") == "Mine three") return true;
    return false;
  }, 20000)) << "the peer does not hold the user's new name";
  for (const auto& project : field(app.library()->state, "projects"))
    EXPECT_FALSE(fieldIsText(project, "name", "Peer one")) << "the deleted slideshow stayed in the library";
  // The record itself goes once the only peer confirmed holding it; the removed copy stays archived.
  EXPECT_EQ(obj(field(app.library()->state, "deleted_projects")).size(), 1u) << "the deleted slideshow was not archived";
  app.run(1500);
  app.shoot("after-resume");
}

}  // namespace
}  // namespace korvel
