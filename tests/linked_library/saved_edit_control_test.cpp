// Saved-edit control on a clock the test moves: batches of 8, its runs while paused and during
// AI work, the background lease, which peers it serves, and the compatibility notice.
#include "library_sync_fixture.h"

#include "device_backend/background_leases.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::LibrarySyncFixture;
using testing::LoopbackKorvelPeer;
using testing::photoPng;
using testing::runTask;

// The slide of the peer's copy of `name`.
Json peerSlide(LoopbackKorvelPeer& server, const std::string& name, std::size_t index = 0) {
  // The tests do not know the key the peer files its copy under, so the search goes by name. The
  // first match in key order wins and its slide is returned by value, a snapshot that later syncs
  // do not update.
  for (const auto& [key, project] : server.library->state["projects"].items())
    if (text(project, "name") == name) return project["slides"][index];
  return Json();
}

// A library with one slideshow already on the Mac.
struct EditFixture {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  std::shared_ptr<LinkedPeer> mac;
  EditFixture() {
    // The slideshow has to exist before the peer is added: the first run, over once 150 ms have
    // passed, then leaves a copy of it on the Mac for the tests to compare with.
    f.addDeviceProject("p1", "Bottle", {photoPng(Qt::red), photoPng(Qt::green)});
    mac = f.addPeer(server);
    f.advance(150ms);
  }
  // Approves a photo on the device alone, as the router's answer would.
  void approveOnDevice(int slide) {
    // The patch goes straight to the device and schedules nothing, so a test has to ask for the
    // flush itself. Slides count from 1 here but from 0 in peerSlide: approving slide 2 shows at
    // index 1.
    runTask(f.device->patch("/projects/p1/slides/s" + std::to_string(slide), Json{{"approved", true}}));
  }
};

// Replaces the background coordinator for as long as it lives. Declare it before the EditFixture:
// it is then in place when the library is built and is removed after the library is gone.
struct FakeCoordinator {
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  explicit FakeCoordinator(bool active) {
    coordinator->state().set(Json{{"active", active}, {"protected", false}, {"mode", active ? "background" : "idle"}});
    BackgroundGeneration::overrideCoordinator(coordinator);
  }
  // Without this the override would outlast the test and reach the ones that run after it.
  ~FakeCoordinator() { BackgroundGeneration::overrideCoordinator(nullptr); }
};

TEST(SavedEditControl, TwentyEditsFlushAsEightEightAndFourEachAfterItsOwnDelay) {
  LibrarySyncFixture f;
  // The test adds none of these projects to the device. Their ids all begin with "e", so one count
  // of that path covers the twenty reads.
  for (int i = 0; i < 20; ++i) f.library->scheduleSavedEditControl_("e" + std::to_string(i));
  auto reads = [&] { return f.store->count("GET /projects/e"); };
  f.advance(74ms);
  EXPECT_EQ(reads(), 0);
  for (int expected : {8, 16, 20}) {
    SCOPED_TRACE(expected);
    // The loop steps over each due time by 1 ms: from 74 to 75 ms for the first 8, from 149 to 150
    // ms for the next 8, and from 224 to 225 ms for the last 4.
    f.advance(1ms);
    EXPECT_EQ(reads(), expected);
    f.advance(74ms);
    EXPECT_EQ(reads(), expected) << "the next batch waits its own 75 ms";
  }
  f.advance(1s);
  EXPECT_EQ(reads(), 20);
  // An id leaves the queue even though no such project was added, so a flush cannot keep itself
  // going.
  EXPECT_TRUE(f.library->savedEditProjects.empty());
  EXPECT_FALSE(f.library->savedEditPending);
}

TEST(SavedEditControl, RunsWhilePausedAndDuringAnAiOperation) {
  struct Case {
    const char* name;
    bool paused;
    int remoteOperations;
    const char* phase;
  };
  // The phase in the event follows the pause: a paused library reports "background", one that is
  // merely busy with an AI operation reports "foreground".
  for (const Case& c : {Case{"paused", true, 0, "background"}, Case{"AI operation", false, 1, "foreground"}}) {
    SCOPED_TRACE(c.name);
    EditFixture x;
    if (c.paused) x.f.library->pause();
    x.f.library->remoteOperations = c.remoteOperations;
    x.approveOnDevice(1);
    // This one call leads to two things: the saved-edit control, which runs in both cases, and the
    // single-project sync, which has to wait and so leaves p1 in editedProjects.
    x.f.library->scheduleProjectSync("p1", true);
    x.f.advance(75ms);
    EXPECT_EQ(peerSlide(x.server, "Bottle")["approved"], true);
    const auto pushed = x.f.events("sync.saved_edit_control");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["phase"], c.phase);
    EXPECT_EQ(x.f.library->editedProjects, std::vector<std::string>{"p1"}) << "single-project sync waits";
    x.f.library->remoteOperations = 0;
  }
}

TEST(SavedEditControl, OnlyPeersThatTakeMetadataAndAreConnectedGetTheEdit) {
  struct Case {
    const char* name;
    std::function<void(EditFixture&)> arrange;
    bool pushed;
  };
  const std::vector<Case> cases = {
      {"capable", [](EditFixture&) {}, true},
      {"metadata version 2", [](EditFixture& x) { x.mac->config["network_metadata_version"] = 2; }, false},
      {"no metadata version", [](EditFixture& x) { x.mac->config.erase("network_metadata_version"); }, false},
      {"with an issue", [](EditFixture& x) { x.mac->issue = "Checking"; }, false},
      {"disconnected by the user", [](EditFixture& x) { runTask(x.f.library->setPeerDisconnected(kMacPeerId, true)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditFixture x;
    // Runs after the first sync, so the Mac holds its copy in every case and only the state of the
    // link differs. The config changed here is the library's record of the peer, not the server's
    // own.
    c.arrange(x);
    x.approveOnDevice(2);
    // The first sync may already have read this catalog, so the test looks for growth from here
    // and not for a total.
    const int before = x.server.count("GET", "/network/catalog");
    x.f.library->scheduleSavedEditControl_("p1");
    x.f.advance(75ms);
    EXPECT_EQ(x.server.count("GET", "/network/catalog") > before, c.pushed);
    // Slide 2 sits at index 1. Together with the catalog count this shows both that no request
    // went out and that the peer's copy stayed as it was.
    EXPECT_EQ(peerSlide(x.server, "Bottle", 1)["approved"] == true, c.pushed);
  }
}

TEST(SavedEditLease, WithoutBackgroundProcessingNoLeaseIsTaken) {
  FakeCoordinator fake(false);
  EditFixture x;
  x.approveOnDevice(1);
  x.f.library->scheduleSavedEditControl_("p1");
  // Checked before the clock moves, because a lease would be taken at scheduling time. The flush
  // itself does not depend on one and still delivers the edit.
  EXPECT_FALSE(x.f.library->savedEditExecution);
  x.f.advance(75ms);
  EXPECT_EQ(fake.coordinator->lastId(), 0);
  EXPECT_EQ(peerSlide(x.server, "Bottle")["approved"], true);
}

TEST(SavedEditLease, OneLeaseIsTakenAndGivenBackAtTheFlushsEnd) {
  FakeCoordinator fake(true);
  EditFixture x;
  x.approveOnDevice(1);
  // Three calls before the flush share one lease, so the last id handed out stays 1.
  for (int i = 0; i < 3; ++i) x.f.library->scheduleSavedEditControl_("p1");
  EXPECT_EQ(fake.coordinator->lastId(), 1);
  EXPECT_TRUE(fake.coordinator->holds(1));
  x.f.advance(75ms);
  // The lease may be given back a little after advance() returns, so the test spins for it; the
  // expectation below reports a lease that is still held.
  testing::spinUntil([&] { return !fake.coordinator->holds(1); });
  EXPECT_FALSE(fake.coordinator->holds(1));
  EXPECT_FALSE(x.f.library->savedEditExecution);
  EXPECT_EQ(peerSlide(x.server, "Bottle")["approved"], true);
  EXPECT_EQ(fake.coordinator->lastId(), 1);
}

TEST(SavedEditLease, TwelveSecondsEndTheLeaseAndStopTheExchange) {
  FakeCoordinator fake(true);
  EditFixture x;
  x.approveOnDevice(1);
  // The Mac answers its focused catalog slowly, so the flush is still running at 12 s.
  x.server.inject("GET", "/network/catalog", LoopbackKorvelPeer::Injection::delayed(400, 1));
  x.f.library->scheduleSavedEditControl_("p1");
  // Keeps a handle of its own, since the library empties savedEditExecution when a flush ends and
  // the fields are read after that.
  auto execution = x.f.library->savedEditExecution;
  ASSERT_TRUE(execution);
  // Moves the clock alone, so that the flush is still under way when the test goes on.
  x.f.clock.advance(75ms);
  // The request must have reached the Mac before the 12 s pass; otherwise the lease would end
  // before there was an exchange to stop.
  ASSERT_TRUE(testing::spinUntil([&] { return x.server.inFlight() > 0; }));
  x.f.clock.advance(12s);
  EXPECT_FALSE(execution->live);
  testing::spinUntil([&] { return !fake.coordinator->holds(1); });
  EXPECT_FALSE(fake.coordinator->holds(1));
  // The delayed answer has to be dealt with first; until then a missing approval on the Mac would
  // prove nothing.
  ASSERT_TRUE(x.f.idle());
  EXPECT_NE(peerSlide(x.server, "Bottle")["approved"], true) << "the exchange stopped at its next step";
  // The stopped flush may be recorded as deferred or as a control run. The sum accepts either, but
  // not both and not neither.
  EXPECT_EQ(x.f.count("sync.saved_edit_deferred") + x.f.count("sync.saved_edit_control"), 1);
  EXPECT_TRUE(execution->released);
  EXPECT_EQ(fake.coordinator->lastId(), 1);
}

TEST(SnapshotCompatibility, OnlyTheExactRefusalMarksThePeerOnce) {
  const std::string update = network_sync_texts::kUpdateEveryKorvel;
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool marked;
  };
  // Status, text and exception type must all match, and each refused case breaks one of them. The
  // last carries the right text in an exception that has no status.
  const std::vector<Case> cases = {
      {"exact 409", std::make_exception_ptr(ApiException(update, {.statusCode = 409})), true},
      {"409 with another text", std::make_exception_ptr(ApiException("Conflict.", {.statusCode = 409})), false},
      {"the text with 500", std::make_exception_ptr(ApiException(update, {.statusCode = 500})), false},
      {"another error", std::make_exception_ptr(std::runtime_error(update)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibrarySyncFixture f;
    auto peer = std::make_shared<LinkedPeer>(KorvelApi::create({"http://127.0.0.1:9", "t"}), kMacPeerId, "This Mac");
    QSignalSpy notified(f.library.get(), &LinkedKorvel::changed);
    f.library->showSnapshotCompatibility_(peer, c.failure);
    // The repeat must stay silent: a marked peer gives one signal for the two calls.
    f.library->showSnapshotCompatibility_(peer, c.failure);
    EXPECT_EQ(notified.count(), c.marked ? 1 : 0);
    EXPECT_EQ(peer->syncIssue.has_value(), c.marked);
    EXPECT_EQ(f.library->lastSyncError == "This Mac: " + update, c.marked);
  }
}

TEST(SavedEditRoad, ASlideEditAndARenameReachTheMacAndTheRunEndsUpToDate) {
  EditFixture x;
  // Through the router, as the home sends them.
  runTask(x.f.library->request("PATCH", "/projects/p1/slides/s1", Json{{"approved", true}}, std::nullopt));
  // No schedule call is made here: the routed PATCH alone has to bring the flush about.
  x.f.advance(75ms);
  EXPECT_EQ(peerSlide(x.server, "Bottle")["approved"], true) << "within the saved-edit flush";
  runTask(x.f.library->request("PATCH", "/projects/p1", Json{{"name", "Bottle, renamed"}}, std::nullopt));
  x.f.advance(75ms);
  // Found under the new name, which shows that the rename itself arrived.
  EXPECT_TRUE(peerSlide(x.server, "Bottle, renamed").is_object());
  EXPECT_GT(x.f.count("sync.completions"), 0);
  x.f.advance(150ms);
  EXPECT_EQ(x.f.library->syncStatus, "Up to date · This Mac · available offline");
}

}  // namespace
}  // namespace korvel
