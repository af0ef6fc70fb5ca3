/*
 * Checks the sync between two KorvelApi endpoints at three levels: whole exchanges between an
 * in-process device and a loopback peer, single steps against scripted endpoints that serve broken
 * or full pages, and seeded random runs over three libraries that must end equal. The Exchange
 * fixture keeps one ledger from call to call and turns each run into a plain record of outcome,
 * failure and settled results. Tests read that record along with the catalogs, the peer's request
 * log and the diagnostics log, which is shared and therefore cleared at set-up.
 */
#include "network_sync/network_sync.h"

#include "device_backend/sync_routes.h"
#include "store/device_store.h"
#include "linking/korvel_diagnostics.h"
#include "library/creator_profile.h"
#include "sync_fixture.h"
#include "support/fake_clock.h"
#include "support/own_profile_store.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using Injection = LoopbackKorvelPeer::Injection;
using namespace network_sync_texts;

// A profile with the single group "name". Revision and writer are parameters so that two sides can
// hold competing values of that group, as with revisions 3 and 5 below.
Json nameProfile(std::int64_t revision, const char* writer, const char* name) {
  return Json{{"version", 1},
              {"groups", {{"name", {{"revision", revision}, {"writer", writer}, {"values", {{"name", name}}}}}}}};
}

// Keeps the order of the log, oldest first; callers take back() as the latest event and index 0 as
// the first.
std::vector<Json> eventsNamed(const std::string& name) {
  std::vector<Json> out;
  for (const Json& event : KorvelDiagnostics::current()->entries())
    if (text(event, "event") == name) out.push_back(event);
  return out;
}


// Gives the device and the peer a profile store each, so that a profile written on one side
// reaches the other only through an exchange.
class Exchange : public SyncFixture {
 protected:
  std::shared_ptr<EnvelopeProfile> localProfile = std::make_shared<EnvelopeProfile>();
  std::shared_ptr<EnvelopeProfile> peerProfile = std::make_shared<EnvelopeProfile>();

  void SetUp() override {
    runTask(KorvelDiagnostics::current()->clear());
    local->localStore = std::make_shared<OwnProfileStore>(deviceStore, localProfile);
    auto profile = peerProfile;
    // The provider is set through a free function and outlasts the fixture unless cleared, so it
    // holds the profile itself and not `this`, and TearDown removes it.
    device_routes::setDeviceCreatorProfile([profile] { return profile; });
  }
  void TearDown() override { device_routes::setDeviceCreatorProfile({}); }

  // What the peer is known to have held, kept from one exchange to the next as the linked library does.
  std::shared_ptr<SyncPeerLedger> ledger = std::make_shared<SyncPeerLedger>();

  // What one exchange left behind. A SyncIncompleteException is also an ApiException, so `failure`
  // and `incomplete` can both be set; `outcome` is set only when there was no failure.
  struct Run {
    std::optional<SyncExchangeOutcome> outcome;
    std::optional<ApiException> failure;
    std::optional<SyncIncompleteException> incomplete;
    std::vector<SyncExchangeResult> settled;
  };
  Run exchange(std::function<std::optional<bool>()> shouldContinue = {},
               std::function<std::optional<Json>()> currentLocalCatalog = {}) {
    Run run;
    SyncExchangeOptions options;
    options.diagnosticsPeer = "peer-1";
    // Appends instead of overwriting, so a test can tell one settlement from none or two. The
    // reference to `run` stays valid because the task is waited for before the return.
    options.onSettled = [&run](const SyncExchangeResult& result) { run.settled.push_back(result); };
    options.shouldContinue = std::move(shouldContinue);
    options.ledger = ledger;
    options.currentLocalCatalog = std::move(currentLocalCatalog);
    PendingTask<SyncExchangeOutcome> task(NetworkSync::exchange(local, remote, options));
    EXPECT_TRUE(task.waitDone(30000));
    run.failure = task.errorAs<ApiException>();
    run.incomplete = task.errorAs<SyncIncompleteException>();
    if (!run.failure) run.outcome = task.value();
    return run;
  }
  static std::string revisionOf(const Json& catalog, const std::string& name) {
    return text(entryOf(catalog, name), "revision");
  }
  // Identifies a copy by origin and revision. Project ids are left out, since the two sides may
  // hold one project under different ids.
  static std::set<std::string> revisions(const Json& catalog) {
    std::set<std::string> out;
    for (const Json& entry : arr(catalog)) out.insert(text(entry, "origin") + "@" + text(entry, "revision"));
    return out;
  }
  Json latestReconciled() const { return KorvelDiagnostics::current()->latestSyncState(); }
};

TEST_F(Exchange, OneExchangeBringsEditsNewProjectsDeletionsAndSettingsTogether) {
  addDeviceProject("p1", "First", {photoPng(Qt::red)});
  addDeviceProject("p3", "Third", {photoPng(Qt::blue)});
  // The first exchange gives both sides the same starting point and records in the ledger that the
  // peer was sent p3. Without that, the later deletion of p3 would be refused, as in the test of
  // the hostile peer.
  ASSERT_FALSE(exchange().failure);
  ASSERT_TRUE(entryOf(catalog(remote), "Third").is_object());

  // A edits p1; B adds p2 and deletes its copy of p3 at the revision A also holds.
  runTask(local->patch("/projects/p1", {{"name", "First edited"}}));
  peer.addProject("p2", "Second", {photoPng(Qt::green)});
  const Json third = entryOf(catalog(remote), "Third");
  // The peer's own id for the project is used in the path, and the revision read just before
  // proves to the route that the copy has not moved on.
  runTask(remote->post("/projects/" + text(third, "id") + "/delete",
                       {{"request_id", std::string(32, 'a')}, {"expected_revision", third["revision"]}}));
  runTask(remote->post("/caption/settings", {{"custom_tags", {"#peer"}}, {"updated", 9'000}}));
  runTask(local->post("/creator/profile", nameProfile(3, "device-writer", "Dana")));
  runTask(remote->post("/creator/profile", nameProfile(5, "peer-writer", "Robin")));

  const Run run = exchange();
  ASSERT_FALSE(run.failure) << run.failure->message();
  EXPECT_EQ(run.outcome, SyncExchangeOutcome::settled);
  const Json a = catalog(local), b = catalog(remote);
  EXPECT_EQ(NetworkSync::pendingState(a, b), SyncPendingState{});
  EXPECT_TRUE(entryOf(a, "Second").is_object());
  EXPECT_TRUE(entryOf(b, "First edited").is_object());
  EXPECT_FALSE(entryOf(a, "Third").is_object());
  // The archive is keyed by the deletion's request id and then by this device's own project id,
  // p3, not by the id the peer uses.
  EXPECT_TRUE(device->state["deleted_projects"][std::string(32, 'a')].contains("p3"));
  EXPECT_EQ(runTask(local->get("/caption/settings")), runTask(remote->get("/caption/settings")));
  // Compared in canonical form, so that a different order of keys does not count as a difference.
  EXPECT_EQ(creatorProfileCanonicalText(runTask(local->get("/creator/profile"))),
            creatorProfileCanonicalText(runTask(remote->get("/creator/profile"))));
  ASSERT_EQ(run.settled.size(), 1u);
  EXPECT_TRUE(run.settled[0].projectsChanged);
  EXPECT_TRUE(run.settled[0].settingsChanged);
  EXPECT_EQ(run.settled[0].deletionIds, std::set<std::string>{std::string(32, 'a')});
  EXPECT_EQ(run.settled[0].archivedProjects, 1) << "the peer was sent p3 at that revision";
  EXPECT_TRUE(run.settled[0].refusedDeletionIds.empty());
  EXPECT_EQ(text(latestReconciled(), "reason"), "converged");
  EXPECT_EQ(latestReconciled()["peer"], KorvelDiagnostics::id("peer-1"));

  // A quiet second exchange copies nothing and writes no settings.
  const std::size_t before = peer.logSize();
  const Run quiet = exchange();
  ASSERT_FALSE(quiet.failure) << quiet.failure->message();
  ASSERT_EQ(quiet.settled.size(), 1u);
  EXPECT_FALSE(quiet.settled[0].projectsChanged);
  EXPECT_FALSE(quiet.settled[0].settingsChanged);
  // Only requests logged after `before` are looked at; the first exchange did post projects and
  // settings.
  for (const auto& line : peer.lines(before)) {
    EXPECT_FALSE(line.starts_with("POST /network/projects")) << line;
    EXPECT_FALSE(line.starts_with("POST /caption/settings")) << line;
    EXPECT_FALSE(line.starts_with("POST /creator/profile")) << line;
    EXPECT_FALSE(line.starts_with("PUT")) << line;
  }
  EXPECT_EQ(revisions(catalog(local)), revisions(catalog(remote)));
}

// A peer that learned this device's origins and revisions, but was never sent those projects, lists
// deletions of them: nothing is removed or fenced here, and the result names what was refused.
TEST_F(Exchange, AHostilePeersDeletionsOfProjectsItNeverHeldRemoveNothing) {
  addDeviceProject("p1", "First", {photoPng(Qt::red)});
  addDeviceProject("p2", "Second", {photoPng(Qt::green)});
  const Json mine = catalog(local);
  Json forged = Json::object();
  for (const char* name : {"First", "Second"}) {
    const Json entry = entryOf(mine, name);
    const std::string id = std::string(31, 'e') + (std::string(name) == "First" ? "1" : "2");
    // Origin and revision are the real ones, so the record looks like a genuine deletion. What
    // gives it away is that no exchange has run yet, and the ledger therefore shows nothing sent
    // to this peer.
    forged[id] = Json{{"id", id}, {"origin", entry["origin"]}, {"revisions", Json::array({entry["revision"]})}};
  }
  // One of a project that was never here either: nothing to remove, so it is passed over, not refused.
  const std::string elsewhere = std::string(31, 'e') + "3";
  forged[elsewhere] = Json{{"id", elsewhere}, {"origin", "mac:gone"}, {"revisions", Json::array({std::string(64, 'c')})}};
  peer.library->state["deletions"] = forged;
  // The forged records are put straight into the peer's state, past its delete route, because the
  // peer holds no such projects to delete.
  runTask(peer.library->persist());

  const Run run = exchange();
  ASSERT_EQ(run.settled.size(), 1u);
  EXPECT_EQ(run.settled[0].archivedProjects, 0);
  // Only the records ending in 1 and 2 are refused; the one ending in 3 names an origin unknown
  // here and is not reported.
  EXPECT_EQ(run.settled[0].refusedDeletionIds, (std::set<std::string>{std::string(31, 'e') + "1", std::string(31, 'e') + "2"}));
  EXPECT_TRUE(entryOf(catalog(local), "First").is_object());
  EXPECT_TRUE(entryOf(catalog(local), "Second").is_object());
  EXPECT_TRUE(obj(device->state["deletions"]).empty()) << "not stored: no origin here is fenced";
  EXPECT_TRUE(obj(device->state["deleted_projects"]).empty());
}

// Twenty rounds in which the peer makes a project, the device copies it, and the peer deletes it:
// every record is sent once, pruned once both sides hold it, and an exchange stays the same size.
TEST_F(Exchange, NewDeletionsEveryExchangeLeaveTheRecordsAndOneExchangeBounded) {
  std::vector<std::int64_t> deletionExchangeBytes;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "q" + std::to_string(round);
    // The hue step of 17 gives twenty different colours, from 0 to 323, so no two rounds share an
    // image.
    peer.addProject(id, "Peer " + id, {photoPng(QColor::fromHsv(round * 17 % 360, 200, 200))});
    // Copies the new project to the device first: a deletion can only archive something the device
    // already holds.
    ASSERT_FALSE(exchange().failure);
    ASSERT_TRUE(entryOf(catalog(local), "Peer " + id).is_object());
    // Each side knows the other before it holds any record, so neither prunes one the other lacks.
    ASSERT_EQ(obj(device->state["deletion_receipts"]).size(), 1u);
    ASSERT_EQ(obj(peer.library->state["deletion_receipts"]).size(), 1u);

    const Json theirs = entryOf(catalog(remote), "Peer " + id);
    char requestId[33];
    // Fills up to 32 hex digits: round 3 gives 24 zeros and then 5eed0003. The buffer has one more
    // place for the terminator.
    std::snprintf(requestId, sizeof requestId, "%032x", 0x5eed0000 + round);
    runTask(remote->post("/projects/" + id + "/delete",
                         {{"request_id", requestId}, {"expected_revision", theirs["revision"]}}));
    // The difference of two readings isolates this round's deletion exchange from the copy that
    // came before it.
    const std::int64_t before = peer.servedBytes();
    const Run run = exchange();
    ASSERT_FALSE(run.failure) << run.failure->message();
    deletionExchangeBytes.push_back(peer.servedBytes() - before);
    ASSERT_EQ(run.settled.size(), 1u);
    EXPECT_EQ(run.settled[0].archivedProjects, 1);
    EXPECT_EQ(run.settled[0].deletionIds, std::set<std::string>{requestId}) << "only the new record travels";
    EXPECT_FALSE(entryOf(catalog(local), "Peer " + id).is_object());
    // One record may remain, as the latest can wait for a later exchange to be pruned; a second
    // would mean that an older one was left behind.
    EXPECT_LE(obj(device->state["deletions"]).size(), 1u);
    EXPECT_LE(obj(peer.library->state["deletions"]).size(), 1u);
  }
  EXPECT_EQ(obj(device->state["deleted_projects"]).size(), 20u) << "every removed copy stays in the archive";
  // Allows 256 bytes of drift between the first and the last round. Sending the nineteen earlier
  // records again would go past that by their ids alone: 19 times 32 is 608 bytes.
  EXPECT_LE(deletionExchangeBytes.back(), deletionExchangeBytes.front() + 256)
      << deletionExchangeBytes.front() << " bytes at first, " << deletionExchangeBytes.back() << " at the end";
}

TEST_F(Exchange, AStopDuringTheCopiesReadsTheCatalogsButSettlesNothing) {
  addDeviceProject("p1", "One", {photoPng(Qt::red)});
  addDeviceProject("p2", "Two", {photoPng(Qt::green)});
  peer.addProject("q1", "Peer one", {photoPng(Qt::blue)});
  // The peer's project is pulled first (pass 3); from then on the test answers false.
  auto device = this->device;
  // The device starts with two projects, so 2 < 3 lets the exchange go on. Once the peer's project
  // is stored there are three, and each later question is answered with a stop.
  const Run run = exchange([device]() -> std::optional<bool> { return obj(device->state["projects"]).size() < 3; });
  ASSERT_FALSE(run.failure) << run.failure->message();
  EXPECT_TRUE(run.settled.empty());
  EXPECT_EQ(run.outcome, SyncExchangeOutcome::interrupted);
  EXPECT_TRUE(entryOf(catalog(local), "Peer one").is_object());
  EXPECT_EQ(peer.count("POST", "/network/projects"), 0);
  // Pass 4 and the final reads still read the peer's catalog.
  EXPECT_EQ(peer.count("GET", "/network/catalog"), 4);
  EXPECT_EQ(text(latestReconciled(), "reason"), "transfers_pending");
  // The two are One and Two, which the device still holds alone because nothing was posted.
  EXPECT_EQ(latestReconciled()["pending_local"], 2);
}

TEST_F(Exchange, AStopBeforeADeletionPageIsAnInterruptedOutcome) {
  addDeviceProject("p1", "One", {photoPng(Qt::red)});
  // The very first question gets a stop, so the exchange ends before it has read the peer's
  // catalog.
  const Run run = exchange([]() -> std::optional<bool> { return false; });
  ASSERT_FALSE(run.failure);
  EXPECT_EQ(run.outcome, SyncExchangeOutcome::interrupted);
  EXPECT_TRUE(run.settled.empty());
  EXPECT_EQ(peer.count("GET", "/network/catalog"), 0);
  EXPECT_EQ(text(latestReconciled(), "reason"), "interrupted");
}

TEST_F(Exchange, ACaptionReadFailingWithNothingToCopyStillSettles) {
  addDeviceProject("p1", "One", {photoPng(Qt::red)});
  // Copies everything beforehand, so that in the second exchange the failing caption read is all
  // that can go wrong.
  ASSERT_FALSE(exchange().failure);
  peer.inject("GET", "/caption/settings", Injection::failing(404));
  const Run run = exchange();
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->message(), kSettingsOnly);
  ASSERT_TRUE(run.incomplete);
  EXPECT_TRUE(run.incomplete->settingsPending);
  EXPECT_EQ(run.incomplete->blockedProjects, 0);
  // The result is still delivered through onSettled although the task ends in an exception: the
  // projects did settle, only the settings did not.
  EXPECT_EQ(run.settled.size(), 1u);
  EXPECT_EQ(text(latestReconciled(), "reason"), "settings_pending");
  EXPECT_EQ(latestReconciled()["settings_pending"], true);
}

TEST_F(Exchange, EqualProfilesCostOnlyTheirDigests) {
  ASSERT_FALSE(exchange().failure);
  const std::size_t before = peer.logSize();
  ASSERT_FALSE(exchange().failure);
  int fullReads = 0;
  for (std::size_t i = before; i < peer.requests().size(); ++i) {
    const auto& r = peer.requests()[i];
    // A digest request carries a query (summary=1, as in digestOf below), so a request without one
    // is a read of the whole profile.
    if (r.path == "/creator/profile" && r.query.isEmpty()) ++fullReads;
  }
  EXPECT_EQ(fullReads, 0);
}

TEST_F(Exchange, AQuietExchangeReadsTheDeviceCatalogOnceAndNotAtAllWhenItsCallerVouchesForIt) {
  addDeviceProject("p1", "Bottle", {photoPng(Qt::red)});
  const Run first = exchange();
  ASSERT_FALSE(first.failure);
  ASSERT_EQ(first.settled.size(), 1u);
  const Json settled = first.settled[0].localCatalog;
  // Catalog reads so far, the device's first and the peer's second. The counters only grow, so
  // each check subtracts an earlier reading.
  auto reads = [&] { return std::pair(deviceStore->count("GET /network/catalog"), peer.count("GET", "/network/catalog")); };

  auto before = reads();
  ASSERT_FALSE(exchange().failure);
  EXPECT_EQ(reads().first - before.first, 1) << "a peer without deletion records needs no catalog to judge them";
  EXPECT_EQ(reads().second - before.second, 1);

  before = reads();
  int asked = 0;
  const Run vouched = exchange({}, [&] {
    ++asked;
    // Vouches for the catalog that the first exchange settled on; it is still right because
    // nothing has been edited since.
    return std::optional<Json>(settled);
  });
  ASSERT_FALSE(vouched.failure);
  // Shows that the callback was really consulted; the missing read could otherwise have some other
  // cause.
  EXPECT_GT(asked, 0);
  EXPECT_EQ(reads().first - before.first, 0);
  EXPECT_EQ(reads().second - before.second, 1) << "the peer's own catalog is always read";
  ASSERT_EQ(vouched.settled.size(), 1u);
  EXPECT_EQ(vouched.settled[0].localCatalog, settled);

  // A caller that cannot vouch for it any more: the exchange reads it after all.
  before = reads();
  // An empty optional means "not known any more" and is different from an empty catalog.
  ASSERT_FALSE(exchange({}, [] { return std::optional<Json>(); }).failure);
  EXPECT_EQ(reads().first - before.first, 1);
}

// ---- Deletion pages against scripted endpoints ----

// A client whose every request a function answers, with a log of "METHOD path?after".
struct Scripted {
  std::vector<std::string> log;
  std::function<Json(const std::string& method, const std::string& path, const std::string& after, const Json& body)>
      answer;
  // Runs parallel to `log`: the same index in both is the same request, which postedSlices and the
  // completion test rely on.
  std::vector<Json> bodies;
  Json config = {{"network_snapshot_guard_version", 1}, {"network_deletions_version", 1}};
  // While set and not completed, every answer waits for it.
  std::optional<Completer<void>> gate;
  std::shared_ptr<KorvelApi> api = KorvelApi::create(KorvelApiOptions{"http://127.0.0.1:9", "t"});

  // The hook captures `this`, so a Scripted must stay where it was built and outlive the requests
  // made through its api.
  Scripted() {
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query,
                              Json body) -> Task<Json> {
      std::string after;
      for (const auto& [k, v] : query.value_or(KorvelQuery())) if (k == "after") after = v;
      // Logged before the gate is looked at, so a request that is still waiting already counts.
      log.push_back(method + " " + path);
      bodies.push_back(body);
      if (gate) {
        auto waiting = gate->wait();
        co_await std::move(waiting);
      }
      // /config is answered from `config`, so the `answer` functions of the tests deal only with
      // the sync paths.
      if (path == "/config") co_return config;
      co_return answer(method, path, after, body);
    };
  }
  int count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }
};

Json deletionRecord(const std::string& id) {
  return Json{{"id", id}, {"origin", "src:p"}, {"revisions", {std::string(64, 'c')}}};
}
// The fixed width makes text order equal to number order: idOf(9) sorts before idOf(10), which
// ends in "0a". Pages that must run forward depend on this.
std::string idOf(int n) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%032x", n);
  return buffer;
}

// In the first three cases the source serves a bad page; in the last one the page is good, but the
// target confirms too few records. Each must end with its own message and not with a partly done
// exchange reported as success.
TEST(DeletionPages, BrokenPagesAndUnconfirmedRecordsEndTheExchange) {
  runTask(KorvelDiagnostics::current()->clear());
  struct Case {
    const char* name;
    std::function<Json(const std::string& after)> page;
    bool dropOneStored;
    std::string failure;
  } cases[] = {
      {"65 events",
       [](const std::string& after) {
         Json events = Json::array();
         if (after.empty())
           for (int i = 1; i <= 65; ++i) events.push_back(deletionRecord(idOf(i)));
         return Json{{"events", events}};
       },
       false, kInvalidDeletionPage},
      {"first id equal to the cursor",
       [](const std::string& after) {
         // The first page, asked for without a cursor, holds id 5. The next is asked for after id
         // 5 and offers id 5 again, so reading on would never come to an end.
         return Json{{"events", Json::array({deletionRecord(after.empty() ? idOf(5) : after)})}};
       },
       false, kInvalidDeletionPage},
      {"repeated id",
       [](const std::string&) { return Json{{"events", Json::array({deletionRecord(idOf(2)), deletionRecord(idOf(2))})}}; },
       false, kInvalidDeletionPage},
      {"one id not stored",
       [](const std::string& after) {
         // Two good records and then an empty page, so the failure can only come from the target's
         // answer.
         Json events = Json::array();
         if (after.empty()) events = Json::array({deletionRecord(idOf(1)), deletionRecord(idOf(2))});
         return Json{{"events", events}};
       },
       true, kDeletionsNotConfirmed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted source, target;
    source.answer = [&c](const std::string&, const std::string& path, const std::string& after, const Json&) {
      // The other paths get an empty array, which serves as an empty catalog.
      return path == "/network/deletions" ? c.page(after) : Json::array();
    };
    target.answer = [&c](const std::string& method, const std::string& path, const std::string&, const Json& body) {
      if (path != "/network/deletions") return Json::array();
      // The target has no deletions of its own, so records travel in one direction only.
      if (method == "GET") return Json{{"events", Json::array()}};
      Json stored = Json::array();
      for (const Json& e : body["events"]) stored.push_back(e["id"]);
      // Takes the last id out of the answer: two records are sent and one is confirmed.
      if (c.dropOneStored) stored.erase(stored.size() - 1);
      return Json{{"stored_ids", stored}, {"removed_ids", Json::array()}};
    };
    PendingTask<SyncExchangeOutcome> task(NetworkSync::exchange(source.api, target.api));
    ASSERT_TRUE(task.waitDone(5000));
    auto failure = task.errorAs<ApiException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), c.failure);
    // A failed exchange must also be taken out of the count of running ones.
    EXPECT_EQ(NetworkSync::runningExchanges_(), 0u);
  }
}

class DeletionDelivery : public SyncFixture {
 protected:
  FakeClock clock;
  ScopedAppClock scoped{clock};
  // One record of an origin the peer does not hold. The peer still has to store and confirm it,
  // though it has nothing to remove.
  Json page = Json::array({Json{{"id", std::string(32, 'b')}, {"origin", "nowhere:p"}, {"revisions", {std::string(64, 'd')}}}});

  // Runs one delivery, moving the fake time on while neither side works.
  PendingTask<Json> deliver(std::shared_ptr<KorvelApi> target, std::function<void(int)> onArrival = {}) {
    // The callback that allows the delivery to go on says yes each time, so only the answers of
    // the target decide how it ends.
    PendingTask<Json> task(NetworkSync::deliverDeletionBatch_(target, page, [] { return true; }));
    std::size_t seen = peer.logSize();
    // At most 300 steps of 10 ms, or 3 seconds of fake time; the waits of 200 and 400 ms in the
    // test below fit well inside.
    for (int step = 0; step < 300 && !task.done(); ++step) {
      // Fake time stands still while the peer works on a request, so moving the clock shortens the
      // wait between attempts and does not cut into an attempt under way.
      spinUntil([&] { return task.done() || peer.inFlight() == 0; }, 3000);
      if (peer.logSize() > seen) {
        seen = peer.logSize();
        // Runs when a new request has been logged and before the clock moves on, which is the
        // moment to choose how the next attempt will fare.
        if (onArrival) onArrival(int(seen));
      }
      spin(2);
      clock.advance(10ms);
    }
    EXPECT_TRUE(task.waitDone(3000));
    return task;
  }
};

TEST_F(DeletionDelivery, TransientFailuresAreRetriedOnFreshConnectionsOthersNever) {
  runTask(KorvelDiagnostics::current()->clear());
  peer.inject("POST", "/network/deletions", Injection::failing(503, 1));
  const std::size_t before = peer.logSize();
  auto task = deliver(peer.client(), [this, before](int seen) {
    // The first attempt meets the 503. Once it is logged, the reset is put in place for the
    // second; the third finds neither and succeeds.
    if (seen == int(before) + 1) peer.inject("POST", "/network/deletions", Injection::resetting(1));
  });
  ASSERT_FALSE(task.errorAs<ApiException>()) << task.errorAs<ApiException>()->message();
  EXPECT_EQ(task.value()["stored_ids"], Json::array({std::string(32, 'b')}));
  EXPECT_EQ(peer.count("POST", "/network/deletions"), 3);
  const auto retries = eventsNamed("sync.deletion_retry");
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(text(retries[0], "reason"), "http_503");
  // The wait doubles from one attempt to the next: 200 ms after the 503, then 400 ms after the
  // reset.
  EXPECT_EQ(retries[0]["retry_ms"], 200);
  EXPECT_EQ(text(retries[1], "reason"), "reset");
  EXPECT_EQ(retries[1]["retry_ms"], 400);
  EXPECT_EQ(text(retries[1], "phase"), "deletions");

  // These answers refuse the request itself, so sending the same batch again would not help;
  // exactly one more post may be seen for each.
  for (int status : {409, 422}) {
    SCOPED_TRACE(status);
    peer.inject("POST", "/network/deletions", Injection::failing(status));
    const int sent = peer.count("POST", "/network/deletions");
    auto refused = deliver(peer.client());
    ASSERT_TRUE(refused.errorAs<ApiException>());
    EXPECT_EQ(refused.errorAs<ApiException>()->statusCode(), status);
    EXPECT_EQ(peer.count("POST", "/network/deletions"), sent + 1);
  }

  // In process nothing is retried, not even a 503.
  struct Unavailable final : LocalImageStore {
    int posts = 0;
    bool handles(const std::string&) const override { return true; }
    Task<Json> request(std::string, std::string, Body, std::optional<KorvelQuery>) override {
      ++posts;
      // The same status that was retried over a connection above. Here the target is a local
      // store, and the error has to come back at once.
      throw ApiException("Busy.", {.statusCode = 503, .transportFailure = std::nullopt});
    }
    Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
  };
  auto unavailable = std::make_shared<Unavailable>();
  auto inProcessTarget = KorvelApi::create();
  inProcessTarget->localStore = unavailable;
  auto inProcess = deliver(inProcessTarget);
  ASSERT_TRUE(inProcess.errorAs<ApiException>());
  EXPECT_EQ(unavailable->posts, 1);
}

// ---- Completions ----

Json completion(const char* id) { return Json{{"work_ids", {id}}, {"completed_work_ids", {id}}}; }

// A completion feed of `origins` origins, 64 a page, each with the record `record`.
void serveCompletions(Scripted& side, int origins, const char* work) {
  // Works out the page from the cursor alone: after "o063" the number is 63, so the page starts at
  // 64. Posts are answered with a count but not kept, so the feed stays the same for later reads.
  side.answer = [origins, work](const std::string& method, const std::string&, const std::string& after, const Json& body) {
    if (method == "POST") return Json{{"changed", std::int64_t(body["entries"].size())}};
    const int start = after.empty() ? 0 : std::stoi(after.substr(1)) + 1;
    Json entries = Json::array();
    // Adding 1000 and dropping the first digit pads to three places: 7 becomes "o007". Origins
    // then sort as text in the order of their numbers, which a cursor by origin needs.
    for (int i = start; i < std::min(origins, start + 64); ++i)
      entries.push_back(Json{{"origin", "o" + std::to_string(1000 + i).substr(1)}, {"completion", completion(work)}});
    // For 130 origins the pages end at 63, 127 and 129, and only the last has a null `next`. With
    // no origins `last` is -1, and the answer is one empty page with a null `next`.
    const int last = std::min(origins, start + 64) - 1;
    return Json{{"entries", entries},
                {"next", last + 1 >= origins ? Json() : Json("o" + std::to_string(1000 + last).substr(1))}};
  };
}

// Sizes of the posted batches in the order they were sent; `bodies` has the same indexes as `log`.
std::vector<std::size_t> postedSlices(const Scripted& side) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < side.log.size(); ++i)
    if (side.log[i] == "POST /network/completions") out.push_back(side.bodies[i]["entries"].size());
  return out;
}

TEST(CompletionExchange, DifferingRecordsArePostedInSlicesAndCallsForAPairShareOneRun) {
  Scripted a, b;
  serveCompletions(a, 130, "x");
  serveCompletions(b, 130, "y");
  // Holds back the answers of `a`, so the first run cannot finish before the other two calls are
  // made. Without the gate the second call could find no run to join.
  a.gate.emplace();
  PendingTask<bool> first(NetworkSync::exchangeCompletions(a.api, b.api));
  PendingTask<bool> second(NetworkSync::exchangeCompletions(a.api, b.api));
  PendingTask<bool> reverse(NetworkSync::exchangeCompletions(b.api, a.api));
  a.gate->complete();
  ASSERT_TRUE(first.waitDone() && second.waitDone() && reverse.waitDone());
  ASSERT_FALSE(first.failed());
  EXPECT_TRUE(first.value());
  EXPECT_TRUE(second.value());
  // Two runs, not three: each side's feed was read in full twice (3 pages each time).
  EXPECT_EQ(a.count("GET /network/completions"), 6);
  // 130 records go out as 64, 64 and 2. The sequence comes twice because the scripted side keeps
  // nothing it is sent, so the run in the other direction finds the same differences again.
  EXPECT_EQ(postedSlices(a), (std::vector<std::size_t>{64, 64, 2, 64, 64, 2}));
  const std::size_t firstPost =
      std::find(a.log.begin(), a.log.end(), "POST /network/completions") - a.log.begin();
  // The posted record holds the work ids of both sides, not those of one side in place of the
  // other's.
  EXPECT_EQ(a.bodies[firstPost]["entries"][0]["completion"], Json::parse(R"({"work_ids":["x","y"],"completed_work_ids":["x","y"]})"));
}

TEST(CompletionExchange, BrokenFeedsEndTheExchange) {
  struct Case {
    const char* name;
    Json page;
    std::string failure;
  } cases[] = {
      {"next equal to the cursor", {{"entries", Json::array()}, {"next", ""}}, kInvalidCompletionCursor},
      {"65 entries", [] {
         Json entries = Json::array();
         // Origins run from "o100" to "o164", in order and without repeats, so the number of
         // entries is the only thing wrong with the page.
         for (int i = 0; i < 65; ++i) entries.push_back(Json{{"origin", "o" + std::to_string(100 + i)}, {"completion", completion("x")}});
         return Json{{"entries", entries}, {"next", nullptr}};
       }(), kInvalidCompletionResponse},
      {"origin not after the cursor", {{"entries", Json::array({Json{{"origin", ""}, {"completion", completion("x")}}})}, {"next", nullptr}},
       kInvalidCompletionEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted a, b;
    // The other side has an empty but well-formed feed, so the failure must come from `a`.
    serveCompletions(b, 0, "y");
    // The page is the same for any cursor. The first read has the empty cursor, and that is what
    // the empty `next` and the empty origin are measured against.
    a.answer = [&c](const std::string&, const std::string&, const std::string&, const Json&) { return c.page; };
    PendingTask<bool> task(NetworkSync::exchangeCompletions(a.api, b.api));
    ASSERT_TRUE(task.waitDone());
    ASSERT_TRUE(task.errorAs<ApiException>());
    EXPECT_EQ(task.errorAs<ApiException>()->message(), c.failure);
  }
}

// ---- Edit journal against scripted endpoints ----

Json journalEvent(int n) {
  return Json{{"id", idOf(n)}, {"origin", "src:p"}, {"field", "name"}, {"before", {{"name", "a"}}}, {"after", {{"name", "b"}}}};
}

// A batch of 64 counts as full and brings one further read, even when the second is full as well;
// 63 brings none. A batch is acknowledged to the side it came from only after the other side has
// confirmed each event, since an acknowledged event is not served again.
TEST(EditJournalExchange, FullBatchesGetOneMoreRoundAndUnconfirmedBatchesNoAcknowledgement) {
  struct Case {
    const char* name;
    std::vector<int> batches;  // sizes served by A, one per GET
    int expectedReads;
    bool repeatStored;
  } cases[] = {
      {"64 then 64", {64, 64, 64}, 2, false},
      {"64 then 3", {64, 3}, 2, false},
      {"63", {63, 63}, 1, false},
      {"a stored id repeated", {5}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted a, b;
    // The two sides need different journal ids to be told apart; the version is the same on both.
    a.config = {{"network_snapshot_guard_version", 1}, {"network_edit_journal_version", 4}, {"edit_journal_id", "journal-a"}};
    b.config = {{"network_snapshot_guard_version", 1}, {"network_edit_journal_version", 4}, {"edit_journal_id", "journal-b"}};
    int reads = 0;
    a.answer = [&](const std::string& method, const std::string& path, const std::string&, const Json&) {
      if (method == "GET") {
        Json events = Json::array();
        const int size = reads < int(c.batches.size()) ? c.batches[reads] : 0;
        // Each read numbers its events from a new hundred: 1 to 64 first, then 101 to 164. The
        // batches therefore share no id.
        for (int i = 0; i < size; ++i) events.push_back(journalEvent(reads * 100 + i + 1));
        ++reads;
        return Json{{"events", events}};
      }
      return Json::object();
    };
    b.answer = [&](const std::string& method, const std::string& path, const std::string&, const Json& body) {
      if (method == "GET") return Json{{"events", Json::array()}};
      // The acknowledgement and other paths get an empty object; only the journal path confirms
      // events.
      if (path != "/network/edit-journal") return Json::object();
      Json stored = Json::array();
      for (const Json& e : body["events"]) stored.push_back(e["id"]);
      // Five ids still come back for five events, but the second repeats the first, so event 2 is
      // unconfirmed. Comparing the counts alone would let this pass.
      if (c.repeatStored) stored[1] = stored[0];
      // One event is reported as applied, which is why the call returns true in the good cases.
      return Json{{"stored_ids", stored}, {"applied_ids", Json::array({stored[0]})}};
    };
    PendingTask<bool> task(NetworkSync::exchangeEditJournal(a.api, b.api));
    ASSERT_TRUE(task.waitDone());
    EXPECT_EQ(a.count("GET /network/edit-journal"), c.expectedReads);
    if (c.repeatStored) {
      ASSERT_TRUE(task.errorAs<ApiException>());
      EXPECT_EQ(task.errorAs<ApiException>()->message(), kJournalNotConfirmed);
      EXPECT_EQ(a.count("POST /network/edit-journal/ack"), 0);
    } else {
      ASSERT_FALSE(task.failed());
      EXPECT_TRUE(task.value());
      // One acknowledgement for each batch read, so two for the cases with a second read.
      EXPECT_EQ(a.count("POST /network/edit-journal/ack"), c.expectedReads);
    }
  }
}

// ---- Light exchanges over the two real stores ----

// The peer's copy holds its images under content-addressed paths, so an event made on this
// device cannot reproduce its target revision there: it is stored and confirmed, not applied, and
// the metadata exchange carries the edit instead.
TEST_F(Exchange, AJournaledNameEditIsConfirmedOnceAndNeverSentBack) {
  addDeviceProject("p1", "Before", {photoPng(Qt::red)});
  ASSERT_FALSE(exchange().failure);
  runTask(local->patch("/projects/p1", {{"name", "After"}}));
  // False although the event was delivered: the result tells whether an edit was applied, and this
  // one was only stored.
  EXPECT_FALSE(runTask(NetworkSync::exchangeEditJournal(local, remote)));
  EXPECT_EQ(eventsNamed("sync.edit_journal").back()["delivered"], 1);
  EXPECT_EQ(obj(peer.library->state["edit_inbox"]).size(), 1u);
  // Receiving the event must not make the peer journal an edit of its own, which would travel back
  // to this device.
  EXPECT_TRUE(obj(peer.library->state["edit_outbox"]).empty());
  // Confirmed: not served again.
  EXPECT_FALSE(runTask(NetworkSync::exchangeEditJournal(local, remote)));
  EXPECT_EQ(eventsNamed("sync.edit_journal").back()["delivered"], 0);

  EXPECT_TRUE(runTask(NetworkSync::exchangeMetadata(local, remote)));
  EXPECT_TRUE(entryOf(catalog(remote), "After").is_object());
  // Whatever the peer's merge journaled changes nothing here.
  EXPECT_FALSE(runTask(NetworkSync::exchangeEditJournal(remote, local)));
  // The name is read from the library itself, to show that the peer's journal did not put an older
  // name back.
  EXPECT_EQ(text(device->project("p1"), "name"), "After");
}

// Twenty edits, each exchanged: what the peer confirmed leaves this device's journal at once, in
// memory and in the store, so neither the outbox nor the receipts grow with the edits.
TEST_F(Exchange, ConfirmedEditsLeaveTheJournal) {
  addDeviceProject("p1", "Round", {photoPng(Qt::red)});
  ASSERT_FALSE(exchange().failure);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    runTask(local->patch("/projects/p1", {{"name", "Round " + std::to_string(round)}}));
    runTask(NetworkSync::exchangeEditJournal(local, remote));
    EXPECT_EQ(eventsNamed("sync.edit_journal").back()["delivered"], 1);
    // Checked in each round and not just at the end, so an outbox that is emptied only now and
    // then would be noticed.
    EXPECT_TRUE(obj(device->state["edit_outbox"]).empty());
    const Json receipts = obj(device->state["edit_receipts"]);
    // At most one receipt may be left under a key; one per edit would make twenty by the end.
    for (auto it = receipts.begin(); it != receipts.end(); ++it) EXPECT_LE(it.value().size(), 1u) << it.key();
  }
  // Reads the saved state from the device's folder: the copy in memory could be trimmed while the
  // stored one keeps growing.
  EXPECT_TRUE(obj(readKorvelState(deviceDir.path())["edit_outbox"]).empty()) << "trimmed in the store too";
}

TEST_F(Exchange, MetadataMergesATitleFromOneSideWithAPromptFromTheOther) {
  addDeviceProject("p1", "One", {photoPng(Qt::red)});
  ASSERT_FALSE(exchange().failure);
  const std::size_t before = peer.logSize();
  // An empty list means no projects, unlike leaving the argument out, which means all of them. The
  // unchanged log shows that the peer was not even asked for its config.
  EXPECT_FALSE(runTask(NetworkSync::exchangeMetadata(local, remote, std::vector<std::string>{})));
  EXPECT_EQ(peer.logSize(), before);

  const std::string peerId = text(entryOf(catalog(remote), "One"), "id");
  // The two edits touch different fields of the same slide, so taking either side's slide as a
  // whole would lose one of them.
  runTask(local->patch("/projects/p1/slides/s1", {{"title", "Local title"}}));
  runTask(remote->patch("/projects/" + peerId + "/slides/s1", {{"prompt", "Peer prompt"}}));
  EXPECT_TRUE(runTask(NetworkSync::exchangeMetadata(local, remote)));
  for (const Json& project : {device->project("p1"), peer.library->project(peerId)}) {
    EXPECT_EQ(text(project["slides"][0], "title"), "Local title") << project.dump();
    EXPECT_EQ(text(project["slides"][0], "prompt"), "Peer prompt") << project.dump();
  }
}

// A target that predates callout ids gets every other project's metadata, then the caller learns
// why the one with callout ids stayed behind.
TEST_F(Exchange, MetadataWithCalloutIdsWaitsForATargetThatKnowsThem) {
  addDeviceProject("p1", "One", {photoPng(Qt::red)});
  addDeviceProject("p2", "Two", {photoPng(Qt::blue)});
  ASSERT_FALSE(exchange().failure);
  Json withIds = device->project("p1");
  // The layer with a callout id is put into the stored project directly, then saved; the rename
  // that follows goes through the route and gives both projects something to send.
  withIds["slides"][0]["overlay_draft"] = {{"revision", 1}, {"layers", Json::array({{{"callout_id", "c1"}, {"text", "Soft"}}})}};
  device->storeProject("p1", withIds);
  runTask(device->persistProjects({"p1"}));
  runTask(local->patch("/projects/p1", {{"name", "One renamed"}}));
  runTask(local->patch("/projects/p2", {{"name", "Two renamed"}}));
  // Withdrawn only after the first exchange, so both projects are already on the peer and only
  // their metadata is still to go.
  peer.declareCalloutIds(false);

  PendingTask<bool> task(NetworkSync::exchangeMetadata(local, remote));
  ASSERT_TRUE(task.waitDone(30000));
  const auto failure = task.errorAs<ApiException>();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), kUpdateOtherDevice);
  // Read after the failure: the exception comes once the other project has been dealt with, not in
  // place of it.
  const Json peerCatalog = catalog(remote);
  EXPECT_FALSE(entryOf(peerCatalog, "Two renamed").is_null()) << "the other project's metadata did not go through";
  // Found under its old name, so the rename did not arrive, and the copy the peer had is still
  // there.
  EXPECT_FALSE(entryOf(peerCatalog, "One").is_null()) << "the project with callout ids reached an older target";
}

// ---- Convergence of three devices ----

// Three libraries: this device (in process), the loopback peer, and a second in-process device.
// Seeded random edits through the device routes and random contacts, some cut off mid-way; then
// every pair exchanges until a round changes nothing, and all three must hold the same state.
class Convergence : public Exchange {
 protected:
  // Declared ahead of `third`, which is opened in this folder: members are built in this order and
  // destroyed in reverse, so the folder outlasts the library.
  QTemporaryDir thirdDir;
  std::shared_ptr<MobileKorvel> third = runTask(MobileKorvel::open(thirdDir.path(), Json::object()));
  std::shared_ptr<EnvelopeProfile> thirdProfile = std::make_shared<EnvelopeProfile>();
  // Its initializer reads `third` and `thirdProfile`, so it has to be declared after both.
  std::shared_ptr<KorvelApi> thirdApi = [this] {
    auto api = KorvelApi::create();
    api->localStore = std::make_shared<OwnProfileStore>(third, thirdProfile);
    return api;
  }();
  // The position is the side number used throughout: 0 is this device, 1 the loopback peer, 2 the
  // third device.
  std::vector<std::shared_ptr<KorvelApi>> apis() { return {local, remote, thirdApi}; }
  // Seeded by play(); the steps, the edits and the cuts are all drawn from it, so a seed named in
  // a failure can be run again.
  std::mt19937 random;
  // Shared by the three sides, so two devices do not make the same project id or edit value by
  // chance.
  int counter = 0;

  // A number from 0 to n - 1; n must be at least 1, so callers check for an empty catalog first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  void addProjectOn(int side) {
    const std::string id = "n" + std::to_string(++counter);
    const QByteArray photo = photoPng(QColor::fromHsv((counter * 37) % 360, 200, 200));
    if (side == 1) {
      peer.addProject(id, "New " + id, {photo});
      return;
    }
    auto library = side == 0 ? device : third;
    // The image is written before the project that refers to it is stored and saved, so the
    // library does not hold a project whose asset is absent.
    const std::string path = "assets/" + id + "/s1.png";
    const QString file = library->asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(photo);
    out.close();
    library->storeProject(id, Json{{"id", id}, {"name", "New " + id}, {"updated", 1.0}, {"created", 1.0},
                                   {"product", {{"title", id}}}, {"variant", {{"name", "Standard"}}},
                                   {"references", Json::array({path})},
                                   {"slides", Json::array({Json{{"id", "s1"}, {"title", "Photo"}, {"status", "complete"}, {"asset", path}}})}});
    runTask(library->persistProjects({id}));
  }

  void editOn(int side) {
    auto api = apis()[side];
    const Json entries = catalog(api);
    const int kind = pick(8);
    // A side with an empty catalog has nothing to edit, so whatever was drawn becomes a new
    // project.
    if (kind == 0 || entries.empty()) return addProjectOn(side);
    const Json entry = entries[pick(int(entries.size()))];
    const std::string path = "/projects/" + text(entry, "id");
    const std::string value = "v" + std::to_string(++counter);
    try {
      switch (kind) {
        case 1: runTask(api->patch(path, {{"name", "Name " + value}})); break;
        case 2: runTask(api->patch(path + "/slides/s1", {{"title", "Title " + value}})); break;
        case 3: runTask(api->patch(path + "/slides/s1", {{"prompt", "Prompt " + value}})); break;
        case 4: runTask(api->patch(path, {{"style", "Style " + value}})); break;
        case 5: {
          char id[33];
          // Four words of eight hex digits make the 32 characters of a request id.
          std::snprintf(id, sizeof id, "%08x%08x%08x%08x", unsigned(random()), unsigned(random()), unsigned(random()), unsigned(random()));
          // The revision is the one listed when this edit began, so the deletion covers exactly
          // the copy that was seen.
          runTask(api->post(path + "/delete", {{"request_id", id}, {"expected_revision", entry["revision"]}}));
          break;
        }
        case 6: runTask(api->patch("/caption/settings", {{"custom_tags", {"#" + value}}})); break;
        // Kind 7. The counter serves as the profile revision, so a later edit has a higher one on
        // whichever device it is made.
        default: runTask(api->post("/creator/profile", nameProfile(counter, "writer", value.c_str())));
      }
    } catch (const ApiException&) {
      // A refused edit (a project busy or moved on) is part of the game.
    }
  }

  void contact(int a, int b, bool cut) {
    auto x = apis()[a], y = apis()[b];
    std::vector<int> ops = {0, 1, 2, 3};
    std::shuffle(ops.begin(), ops.end(), random);
    // Keeps one to four of the shuffled operations, so no operation comes twice in a contact and
    // their order varies.
    ops.resize(1 + pick(4));
    // A cut with the peer is either a stop asked for by the caller or the peer going away.
    const bool peerGoesAway = cut && (a == 1 || b == 1) && pick(2) == 0;
    // Gives the peer between 1 and 12 requests before it goes away, so the break can fall inside
    // any of the chosen operations.
    if (peerGoesAway) peer.resetAfter(1 + pick(12));
    for (int op : ops) {
      try {
        switch (op) {
          case 0: runTask(NetworkSync::exchangeEditJournal(x, y)); break;
          case 1: runTask(NetworkSync::exchangeCompletions(x, y)); break;
          case 2: runTask(NetworkSync::exchangeMetadata(x, y)); break;
          default: {
            SyncExchangeOptions options;
            if (cut && !peerGoesAway) {
              // With 3 drawn the answers are yes, yes, stop; with 1 the first answer is already a
              // stop. The count is held by shared_ptr so that copies of the function count down
              // together.
              auto left = std::make_shared<int>(1 + pick(8));
              options.shouldContinue = [left]() -> std::optional<bool> { return --*left > 0; };
            }
            runTask(NetworkSync::exchange(x, y, options));
          }
        }
      } catch (const ApiException&) {
      }
    }
    // Reached also when operations failed, since each is caught inside the loop. Without it the
    // cut would carry over into later contacts and the final rounds.
    peer.resetAfter(std::nullopt);
  }

  std::string digestOf(const std::shared_ptr<KorvelApi>& api) {
    return text(runTask(api->get("/creator/profile", KorvelQuery{{"summary", "1"}})), "digest");
  }
  // Gives access to stored state that the routes do not list, such as deletion records; the peer's
  // library lives in this process too.
  std::shared_ptr<MobileKorvel> libraryOf(int side) { return side == 0 ? device : side == 1 ? peer.library : third; }
  // Origins with a deletion record, and the revisions the records cover: on one side, or on any.
  std::map<std::string, std::set<std::string>> fenced(std::optional<int> only = std::nullopt) {
    std::map<std::string, std::set<std::string>> out;
    for (int side = 0; side < 3; ++side) {
      if (only && side != *only) continue;
      const Json records = obj(libraryOf(side)->state["deletions"]);
      for (const auto& [id, record] : records.items()) {
        const Json revisions = arr(field(record, "revisions"));
        // Several records may name one origin, so their revisions are gathered into one set.
        for (const Json& revision : revisions) out[text(record, "origin")].insert(revision.get<std::string>());
      }
    }
    return out;
  }
  // Copies of fenced origins that a device edited after the deletion: kept where they were edited
  // (an edit is never dropped unasked) and refused by the others until the user restores them.
  // None may be a revision its own device's records delete.
  int keptAfterDeletion() {
    const auto anywhere = fenced();
    int kept = 0;
    for (int side = 0; side < 3; ++side) {
      const auto own = fenced(side);
      for (const Json& entry : catalog(apis()[side])) {
        const std::string origin = text(entry, "origin");
        // Counts by origin alone, whichever device holds the deletion record; the check below it
        // is narrower and uses the device's own records and the exact revision.
        if (anywhere.contains(origin)) ++kept;
        auto fence = own.find(origin);
        EXPECT_FALSE(fence != own.end() && fence->second.contains(text(entry, "revision")))
            << "side " << side << " kept a copy its deletion covers: " << text(entry, "id");
      }
    }
    return kept;
  }
  // What must end equal: revisions per origin (fenced origins apart), deletion ids, caption
  // settings, profile digest.
  std::string stateOf(int side) {
    auto api = apis()[side];
    // A set for each origin, because a device may list more than one copy of it.
    std::map<std::string, std::set<std::string>> byOrigin;
    const Json entries = catalog(api);
    // Taken from all three devices, not just this side, so that the same origins are left out of
    // each text that is compared.
    const auto fences = fenced();
    for (const Json& entry : entries)
      if (!fences.contains(text(entry, "origin"))) byOrigin[text(entry, "origin")].insert(text(entry, "revision"));
    std::string out;
    for (const auto& [origin, revs] : byOrigin) {
      out += origin + ":";
      // Twelve characters are enough to tell revisions apart here and keep a failure message
      // readable.
      for (const auto& r : revs) out += r.substr(0, 12) + ",";
      out += "\n";
    }
    const Json deletions = obj(libraryOf(side)->state["deletions"]);
    std::set<std::string> deletionIds;
    for (auto it = deletions.begin(); it != deletions.end(); ++it) deletionIds.insert(it.key());
    for (const auto& id : deletionIds) out += "deleted " + id + "\n";
    out += "captions " + canonicalJsonText(runTask(api->get("/caption/settings"))) + "\n";
    out += "profile " + digestOf(api) + "\n";
    return out;
  }
  // The state of all three as one text: equal texts before and after a round mean that the round
  // changed nothing, and the text also explains a failure.
  std::string everything() { return stateOf(0) + "--\n" + stateOf(1) + "--\n" + stateOf(2); }

  // Two devices first; then the third joins with one pair cut off for a while; then everyone.
  // Then every pair exchanges until a round changes nothing.
  void play(unsigned seed) {
    random.seed(seed);
    addProjectOn(0);
    addProjectOn(1);
    const auto phase = [&](int steps, int devices, std::optional<std::pair<int, int>> cutOff) {
      for (int step = 0; step < steps; ++step) {
        if (pick(2) == 0) {
          editOn(pick(devices));
          continue;
        }
        // With two devices the partner is the other one. With three, adding 1 or 2 modulo 3 cannot
        // give `a` again: from 2 it leads to 0 or 1.
        const int a = pick(devices), b = devices == 2 ? 1 - a : (a + 1 + pick(2)) % 3;
        // minmax puts both pairs in the same order, so contact is barred in either direction. The
        // step is used up, not drawn again.
        if (cutOff && std::minmax(a, b) == std::minmax(cutOff->first, cutOff->second)) continue;
        contact(a, b, pick(4) == 0);
      }
    };
    phase(6, 2, std::nullopt);
    const int lone = pick(3);
    // With `lone` at 2 the pair 2 and 0 cannot meet, so news between them has to pass through
    // device 1.
    phase(8, 3, std::pair<int, int>{lone, (lone + 1) % 3});
    phase(6, 3, std::nullopt);

    const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
    std::string before = everything();
    bool quiet = false;
    // Stops after the first round without a change, or after eight. News may need more than one
    // round, since a pair that met early can miss what a later pair learned.
    for (int round = 0; round < 8 && !quiet; ++round) {
      for (const auto& [a, b] : pairs) {
        try {
          // No options are passed, so there is no stop and no cut: from here on a failure is a
          // real one, apart from the case allowed below.
          runTask(NetworkSync::exchange(apis()[a], apis()[b]));
        } catch (const SyncIncompleteException& e) {
          // Only copies edited after their deletion may stay behind.
          if (e.settingsPending || e.blockedProjects > keptAfterDeletion())
            ADD_FAILURE() << "seed " << seed << " (" << a << ", " << b << "): " << e.message();
        } catch (const ApiException& e) {
          ADD_FAILURE() << "seed " << seed << " (" << a << ", " << b << "): " << e.message();
        }
      }
      const std::string after = everything();
      quiet = after == before;
      before = after;
    }
    EXPECT_TRUE(quiet) << "seed " << seed << " never settled:\n" << before;
    // Settling is not enough, as three devices could stop changing while they differ; so the
    // states are compared as well.
    EXPECT_EQ(stateOf(0), stateOf(1)) << "seed " << seed;
    EXPECT_EQ(stateOf(0), stateOf(2)) << "seed " << seed;
    // Called for the check inside it, that no device keeps a revision its own records delete; the
    // count is not needed.
    keptAfterDeletion();
  }
};

// Two received copies of one project hold the same images under the same paths, so a name edit on
// one reproduces its target revision on the other, though each lists the revision it arrived under
// among its ancestors: it is applied there and never sent back.
TEST_F(Convergence, AJournaledNameEditBetweenTwoReceivedCopiesIsAppliedOnce) {
  addProjectOn(0);
  // The project goes from the device to the peer and from there to the third, so the peer and the
  // third both hold received copies.
  ASSERT_NO_THROW(runTask(NetworkSync::exchange(local, remote)));
  ASSERT_NO_THROW(runTask(NetworkSync::exchange(remote, thirdApi)));
  // The counter starts at 0, so the first project added is n1 and its name is "New n1".
  const std::string thirdId = text(entryOf(catalog(thirdApi), "New n1"), "id");
  const std::string peerId = text(entryOf(catalog(remote), "New n1"), "id");
  ASSERT_FALSE(thirdId.empty());
  runTask(thirdApi->patch("/projects/" + thirdId, {{"name", "After"}}));

  // True, unlike in the test from the original device to the peer above, because here the edit is
  // applied and not just stored.
  EXPECT_TRUE(runTask(NetworkSync::exchangeEditJournal(thirdApi, remote)));
  EXPECT_EQ(text(peer.library->project(peerId), "name"), "After");
  EXPECT_EQ(obj(peer.library->state["edit_applied"]).size(), 1u);
  // The peer's save of the applied edit journals nothing of its own.
  EXPECT_FALSE(runTask(NetworkSync::exchangeEditJournal(remote, thirdApi)));
  EXPECT_EQ(eventsNamed("sync.edit_journal").back()["delivered"], 0);
  // Equal revisions without a metadata exchange: the journaled edit alone brought the peer's copy
  // to the same state.
  EXPECT_EQ(revisionOf(catalog(remote), "After"), revisionOf(catalog(thirdApi), "After"));
}

// Five fixed seeds, and more from the environment: "5,9" makes seven runs. Empty parts are
// skipped, and a part that is not a number becomes seed 0.
std::vector<unsigned> convergenceSeeds() {
  std::vector<unsigned> seeds = {1, 3, 7, 8, 42};
  if (const char* more = std::getenv("KORVEL_SYNC_SEEDS"))
    for (const auto& part : QString::fromUtf8(more).split(',', Qt::SkipEmptyParts)) seeds.push_back(part.toUInt());
  return seeds;
}

class ConvergenceSeeds : public Convergence, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ConvergenceSeeds, EveryDeviceEndsWithTheSameState) { play(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceSeeds, ::testing::ValuesIn(convergenceSeeds()));

}  // namespace
}  // namespace korvel::testing
