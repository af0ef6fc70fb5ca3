// Single-project and completion sync on a clock the test moves, against loopback peers.
#include "library_sync_fixture.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::LibrarySyncFixture;
using testing::LoopbackKorvelPeer;
using testing::photoPng;
using testing::runTask;

// The id of the peer's copy of the slideshow named `name`, or empty.
std::string copyNamed(LoopbackKorvelPeer& server, const std::string& name) {
  // The peer stores its copy under an id of its own, so the tests find it by name. The first match
  // in the key order of the peer's in-memory state wins, so each test uses distinct names.
  const Json& projects = server.library->state["projects"];
  for (const auto& [key, project] : projects.items())
    if (text(project, "name") == name) return text(project, "id");
  return {};
}

// Keeps the order of the events, so comparing the result with a vector checks sequence and number
// as well as content.
std::vector<std::string> fieldOf(const std::vector<Json>& events, const char* key) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(text(e, key));
  return out;
}

// Events hold the digest of an id and not the id itself, so expected ids pass through the same
// function before they are compared.
std::vector<std::string> digests(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(KorvelDiagnostics::id(v));
  return out;
}

// The window runs from the first schedule and is not restarted by later ones. The ids are
// scheduled at 0, 10, 20, 30 and 40 ms, the loop ends at 50 ms, and the flush is due at 100 ms,
// only 60 ms after the last id.
TEST(ProjectSync, WritesWithinOneHundredMillisecondsGiveOneFlushInWriteOrder) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);
  // Deliberately unsorted: a flush that went through the ids in sorted order would fail the
  // comparison below.
  const std::vector<std::string> order = {"p5", "p3", "p1", "p4", "p2"};
  for (const auto& id : order) f.addDeviceProject(id, "Slideshow " + id, {photoPng(Qt::red)});
  for (const auto& id : order) {
    f.library->scheduleProjectSync(id);
    f.clock.advance(10ms);
  }
  EXPECT_EQ(f.count("sync.edit"), 0);
  f.advance(50ms);
  EXPECT_EQ(fieldOf(f.events("sync.edit"), "project"), digests(order));
  EXPECT_EQ(fieldOf(f.events("sync.visible"), "direction"), std::vector<std::string>(5, "push"));
  for (const auto& id : order) EXPECT_FALSE(copyNamed(server, "Slideshow " + id).empty()) << id;
  EXPECT_TRUE(f.library->editedProjects.empty());
  // Moves far past another window; a count still at five shows that no id was flushed a second
  // time.
  f.advance(1s);
  EXPECT_EQ(f.count("sync.edit"), 5) << "one flush";
}

TEST(ProjectSync, AProjectWhoseRequestIsBeingSentStaysPut) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);
  f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  // Set by hand, so no request really runs. The key carries the project id between its colons,
  // which ties the entry to p1.
  f.library->activeExecutors["overlay-task:p1:r1"] = kMacPeerId;
  f.library->scheduleProjectSync("p1");
  f.advance(100ms);
  // The edit event proves that the flush ran and took up p1. Without it, the missing push below
  // could just mean that the timer never fired.
  EXPECT_EQ(f.count("sync.edit"), 1);
  EXPECT_EQ(f.count("sync.visible"), 0);
  EXPECT_TRUE(copyNamed(server, "Bottle").empty());
}

TEST(ProjectSync, PausedOrDuringAnAiOperationTheIdsWaitForTheNextSchedule) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);
  f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  // A count above zero holds the flush back. The id then has to stay in editedProjects, even after
  // 200 ms, twice the usual window.
  f.library->remoteOperations = 1;
  f.library->scheduleProjectSync("p1");
  f.advance(200ms);
  EXPECT_EQ(f.library->editedProjects, std::vector<std::string>{"p1"});
  f.library->remoteOperations = 0;
  // No id is passed here and p1 is not scheduled again by name; ending the operation and
  // scheduling is enough to bring it to the peer.
  f.library->schedule();
  f.advance(100ms);
  EXPECT_FALSE(copyNamed(server, "Bottle").empty());
}

TEST(VisibleProject, TheOriginsPeerFirstAndTheBothCurrentCheckAtMostEveryFifteenSeconds) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer mac;
  LoopbackKorvelPeer pcServer;
  // A computer's server id names its own projects' origins.
  const std::string pcId = pcServer.library->sourceId();
  // The server id has to equal the library's source id and the id given to addPeer below, because
  // the project's origin is matched to a peer through it.
  pcServer.setServerId(pcId);
  pcServer.addProject("q1", "Made on the PC", {photoPng(Qt::blue)});
  auto macPeer = f.addPeer(mac);
  auto pcPeer = f.addPeer(pcServer, pcId, "Office PC");
  // After this step the first sync has ended, as the status check confirms, and the device holds
  // its own copy of the PC's project.
  f.advance(150ms);
  ASSERT_TRUE(f.library->syncStatus.starts_with("Up to date")) << f.library->syncStatus;
  // Stays null if no project has the name, which the is_object check catches before any field is
  // read.
  Json copy;
  for (const auto& p : maps(runTask(f.device->get("/projects"))))
    if (text(p, "name") == "Made on the PC") copy = p;
  ASSERT_TRUE(copy.is_object());
  const std::string id = text(copy, "id");
  ASSERT_TRUE(text(copy, "_network_origin").starts_with(pcId + ":"));

  // The Mac was added first, yet the PC is expected first: the origin prefix decides the order,
  // not the order of adding.
  runTask(f.library->refreshVisibleProject_(id, {copy}));
  EXPECT_EQ(fieldOf(f.events("sync.visible_checked"), "peer"), digests({pcId, kMacPeerId}));
  f.clock.advance(14s);
  runTask(f.library->refreshVisibleProject_(id, {copy}));
  EXPECT_EQ(f.count("sync.visible_checked"), 2);
  // Brings the total to exactly 15 s, which is already enough for a new check. Both peers are
  // asked again, so the count goes from 2 to 4, while at 14 s it was still 2.
  f.clock.advance(1s);
  runTask(f.library->refreshVisibleProject_(id, {copy}));
  EXPECT_EQ(f.count("sync.visible_checked"), 4);
}

TEST(VisibleProject, ANewerCopyOnThePeerIsPulledAndBumpsTheRevision) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  // Added before the peer, so that the first sync pushes it and the peer has a copy to edit.
  f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red), photoPng(Qt::green)});
  f.addPeer(server);
  f.advance(150ms);
  // The peer's copy gets two new photos.
  const std::string peerId = copyNamed(server, "Bottle");
  ASSERT_FALSE(peerId.empty());
  // A reference into the peer's own state: the loop changes the slides in place, and
  // persistProjects then stores the result under the peer's id.
  Json& project = server.library->project(peerId);
  for (int i = 0; i < 2; ++i) {
    const std::string path = "assets/" + peerId + "/new" + std::to_string(i) + ".png";
    server.writeAsset(path, photoPng(i ? Qt::yellow : Qt::cyan));
    project["slides"][i]["asset"] = path;
  }
  runTask(server.library->persistProjects({peerId}));
  // Read after the first sync and just before the refresh, so that an increase can only come from
  // the pull.
  const auto revision = f.library->libraryRevision;
  const Json copy = runTask(f.device->get("/projects/p1"));
  runTask(f.library->refreshVisibleProject_("p1", {copy}));
  EXPECT_EQ(fieldOf(f.events("sync.visible"), "direction"), std::vector<std::string>{"pull"});
  EXPECT_GT(f.library->libraryRevision, revision);
  // The peer's files are called new0.png and new1.png. Finding "new" in the device's path would
  // mean that the peer's path had been copied along with the photo.
  EXPECT_EQ(text(runTask(f.device->get("/projects/p1"))["slides"][0], "asset").find("new"), std::string::npos)
      << "the device keeps its own asset paths";
}

// A reply counts as no change only if it says unchanged and copied no images, where a missing
// count is taken as zero. Two copied images make it a change despite the unchanged flag, and an
// empty reply counts as a change too.
TEST(VisibleProject, APullThatChangedNothingLeavesTheRevision) {
  struct Case {
    Json reply;
    bool changed;
  };
  const std::vector<Case> cases = {
      {Json{{"unchanged", true}, {"images_copied", 0}}, false},
      {Json{{"unchanged", true}}, false},
      {Json{{"unchanged", true}, {"images_copied", 2}}, true},
      {Json{{"unchanged", false}, {"images_copied", 0}}, true},
      {Json::object(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkedKorvel::pullChangedLibrary_(c.reply), c.changed) << c.reply.dump();
}

TEST(VisibleProject, AMissingCopyGoesToALoopbackPeerEvenFromTheProcessingRefresh) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.advance(150ms);
  // Added after the first sync, and the clock is not moved again, so the copy on the peer must
  // come from the refresh itself.
  f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  const Json copy = runTask(f.device->get("/projects/p1"));
  runTask(f.library->refreshVisibleProject_("p1", {copy}, false));
  EXPECT_FALSE(copyNamed(server, "Bottle").empty());
}

// The completions version opens the whole exchange: without it, neither the journal nor the
// catalog is asked for, even if their versions are high enough. The journal also needs version 4,
// as 3 is refused, and the catalog needs the metadata version and no running AI operation.
TEST(CompletionSync, TheVersionGatesChooseTheExchanges) {
  struct Case {
    const char* name;
    Json config;
    int remoteOperations;
    bool completions, journal, metadata;
  };
  const Json base = {{"network_snapshot_guard_version", 1}, {"network_sync_version", 3}};
  // Works on a copy of the base, so the cases do not affect each other; a key in extra replaces
  // the same key in the base.
  auto with = [&base](Json extra) {
    Json c = base;
    for (auto& [k, v] : extra.items()) c[k] = v;
    return c;
  };
  const std::vector<Case> cases = {
      {"no completions", with({{"network_metadata_version", 1}, {"network_edit_journal_version", 4}}), 0, false, false,
       false},
      {"journal 3", with({{"network_completions_version", 1}, {"network_edit_journal_version", 3}, {"network_metadata_version", 1}}),
       0, true, false, true},
      {"journal 4, no metadata", with({{"network_completions_version", 1}, {"network_edit_journal_version", 4}}), 0,
       true, true, false},
      {"during an AI operation", with({{"network_completions_version", 1}, {"network_edit_journal_version", 4}, {"network_metadata_version", 1}}),
       1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device and peer for each case, so request and event counts start from zero.
    LibrarySyncFixture f;
    LoopbackKorvelPeer server;
    auto mac = f.addPeer(server);
    // Stops the scheduled sync, whose own requests would otherwise be counted with those of the
    // direct call below.
    if (f.library->syncTimer) f.library->syncTimer->stop();
    // Online state and config are set directly, so the gates see exactly the versions of this
    // case.
    mac->online = true;
    mac->config = c.config;
    f.library->remoteOperations = c.remoteOperations;
    runTask(f.library->syncCompletions_(mac));
    f.library->remoteOperations = 0;
    EXPECT_EQ(server.count("GET", "/network/completions") > 0, c.completions);
    EXPECT_EQ(server.count("GET", "/network/edit-journal") > 0, c.journal);
    EXPECT_EQ(server.count("GET", "/network/catalog") > 0, c.metadata);
    // One event covers the whole exchange, however many of the three requests were made.
    EXPECT_EQ(f.count("sync.completions"), c.completions ? 1 : 0);
  }
}

}  // namespace
}  // namespace korvel
