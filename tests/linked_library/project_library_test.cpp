// The unified project list: each project's annotations from the peers' catalogs, the chunked
// decoration a chunk a turn, joined reads, and annotations that never reach a stored record.
#include "routing_fixture.h"

#include "base/event_loop.h"
#include "base/json_values.h"
#include "linked_library/project_library.h"
#include "linked_library/routing_texts.h"
#include "photos/korvel_display_revision.h"
#include "support/loopback_korvel_peer.h"
#include "sync/project_records.h"

#include <algorithm>
#include <numeric>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::LoopbackKorvelPeer;
using testing::PendingTask;
using testing::runTask;
namespace rt = routing_texts;

// One peer as the decoration sees it. Only the catalog and the names matter to most cases, so the
// connection and the kind have defaults.
Json view(std::string id, std::string name, Json catalog, std::string connection = "connected", std::string kind = "pc") {
  return Json{{"id", id}, {"kind", kind}, {"name", name}, {"catalog", catalog}, {"connection", connection}};
}

// Decorates a single project for a device whose source id is "src-1". A project without an origin
// of its own is then looked for in the catalogs as "src-1:" and its id, here "src-1:p1".
Json decorated(const Json& project, std::vector<Json> views) {
  return decorateKorvelProjects({{project}, "src-1", std::move(views)}).front();
}

TEST(ProjectLibrary, AnnotationsFollowThePeersCatalogs) {
  const Json project{{"id", "p1"}, {"name", "Bottle"}, {"slides", Json::array()}};
  // The digest of the untouched project under this source: a catalog entry with this revision is a
  // current copy, one with another text is out of date.
  const std::string revision = korvelDisplayRevisions().digest(project, "src-1");
  Json received = project;
  received["_network_origin"] = "mac:p1";
  received["_network_revision"] = "rev-on-mac";
  // The hash was taken before the three fields were added. As long as it matches the project's
  // content, the copy counts as unchanged since it came, and the peer's "rev-on-mac" is the
  // revision to compare with.
  received["_network_received_hash"] = revision;

  struct Case {
    const char* name;
    Json project;
    std::vector<Json> views;
    Json locations;
    bool pending;
  };
  // A peer is listed as a location as soon as its catalog has the origin, even with an unready or
  // old copy. Sync is pending when a peer lacks the project, has it unready or has another
  // revision; without peers nothing is pending. An entry that does not mention assets_ready counts
  // as ready, as the received copy shows. Peers of the same name are listed separately, and one
  // that is behind is enough to make the project pending.
  const std::vector<Case> cases = {
      {"no peers", project, {}, Json::array({"This device"}), false},
      {"an empty catalog", project, {view("mac", "This Mac", Json::array())}, Json::array({"This device"}), true},
      {"an unready copy",
       project,
       {view("mac", "This Mac", Json::array({Json{{"origin", "src-1:p1"}, {"revision", revision}, {"assets_ready", false}}}))},
       Json::array({"This device", "This Mac"}),
       true},
      {"a copy at the current revision",
       project,
       {view("mac", "This Mac", Json::array({Json{{"origin", "src-1:p1"}, {"revision", revision}, {"assets_ready", true}}}))},
       Json::array({"This device", "This Mac"}),
       false},
      {"a copy at an older revision",
       project,
       {view("mac", "This Mac", Json::array({Json{{"origin", "src-1:p1"}, {"revision", "old"}}}))},
       Json::array({"This device", "This Mac"}),
       true},
      {"an unchanged received copy",
       received,
       {view("mac", "This Mac", Json::array({Json{{"origin", "mac:p1"}, {"revision", "rev-on-mac"}}}))},
       Json::array({"This device", "This Mac"}),
       false},
      {"two peers of one name, the second lacking it",
       project,
       {view("a", "PC", Json::array({Json{{"origin", "src-1:p1"}, {"revision", revision}}})),
        view("b", "PC", Json::array({Json{{"origin", "src-1:p1"}, {"revision", "old"}}}))},
       Json::array({"This device", "PC", "PC"}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = decorated(c.project, c.views);
    EXPECT_TRUE(korvelValuesEqual(field(out, "_network_locations"), c.locations)) << out.dump();
    // The fallback is the opposite of the expected value, so a missing annotation fails in both
    // directions.
    EXPECT_EQ(truth(out, "_network_sync_pending", !c.pending), c.pending);
    std::string label;
    // Builds the expected label from the locations: "This device" and "This Mac" with sync pending
    // give "This device · This Mac · sync pending".
    for (const Json& name : c.locations) label += (label.empty() ? "" : " · ") + name.get<std::string>();
    EXPECT_EQ(text(out, "_network_storage_label"), label + (c.pending ? " · sync pending" : ""));
    EXPECT_EQ(text(out, "name"), "Bottle");
  }
}

TEST(ProjectLibrary, ProcessorAndHomeComeFromTheMatchingView) {
  // The first view carries the device's own id with another name, kind and state. The device must
  // be recognized before the views are searched, or a local project would show as disconnected on
  // a NAS.
  const std::vector<Json> views = {view("src-1", "Impostor", Json::array(), "disconnected", "nas"),
                                   view("mac", "This Mac", Json::array(), "checking")};
  const Json here = decorated(Json{{"id", "p1"}, {"_network_execution", {{"id", "src-1"}, {"name", "This device"}}}}, views);
  EXPECT_EQ(text(here, "_network_execution_kind"), "local");
  EXPECT_EQ(text(here, "_network_execution_connection"), "connected");
  EXPECT_EQ(text(here, "_network_execution_label"), "This device");
  EXPECT_EQ(text(here, "_project_home_kind"), "local");
  EXPECT_EQ(text(here, "_network_home_connection"), "connected");

  // Home and processor are found separately: the home from the part of the origin before the
  // colon, the processor from the id in the execution record. Both lead to the view "mac" here, so
  // both show its "checking".
  const Json there = decorated(Json{{"id", "p2"}, {"_network_origin", "mac:p9"}, {"_network_execution", {{"id", "mac"}}}}, views);
  EXPECT_EQ(text(there, "_network_execution_kind"), "pc");
  EXPECT_EQ(text(there, "_network_execution_connection"), "checking");
  EXPECT_EQ(text(there, "_project_home_kind"), "pc");
  EXPECT_EQ(text(there, "_network_home_connection"), "checking");

  // A home map without an id: no home, and a kind the record held stays.
  const Json homeless = decorated(Json{{"id", "p3"}, {"project_home", Json::object()}, {"_project_home_kind", "nas"},
                                       {"_network_execution", {{"id", "gone"}}}},
                                  views);
  EXPECT_EQ(text(homeless, "_project_home_kind"), "nas");
  EXPECT_EQ(text(homeless, "_network_home_connection"), "disconnected");
  // No view has the id "gone": the processor counts as disconnected, gets no kind, and without a
  // name in the record its label is null.
  EXPECT_EQ(text(homeless, "_network_execution_connection"), "disconnected");
  EXPECT_FALSE(homeless.contains("_network_execution_kind"));
  EXPECT_TRUE(field(homeless, "_network_execution_label").is_null());
}

// The device answering on a later turn of the event loop, as the storage worker does.
Task<Json> answeredLater(std::shared_ptr<testing::RecordingStore> store, std::string method, std::string path,
                         std::optional<KorvelQuery> query, Json body) {
  // The store is asked only after the turn has passed, so a reply changed in the meantime is the
  // one delivered. The parameters are taken by value because they are used after this suspension.
  co_await yieldToEventLoop();
  auto answering = store->request(std::move(method), std::move(path), std::move(body), std::move(query));
  co_return co_await std::move(answering);
}

// A library over 17 small projects whose device replies a turn late. The delay keeps a read open
// long enough for a second caller to find it, which the tests of joined reads need.
struct Library : ExecutionFixture {
  std::vector<std::size_t> chunks;
  Library() {
    // The hook keeps its own pointer to the store rather than one to the fixture, so a reply still
    // under way holds the store it will ask.
    f.device->requestHook = [store = f.store](std::string method, std::string path, std::optional<KorvelQuery> query,
                                              Json body) {
      return answeredLater(store, std::move(method), std::move(path), std::move(query), std::move(body));
    };
    Json projects = Json::array();
    for (int i = 0; i < 17; ++i)
      projects.push_back(Json{{"id", "p" + std::to_string(i)}, {"name", "Project " + std::to_string(i)},
                              {"slides", Json::array({Json{{"id", "s1"}, {"prompt", "a long prompt"}}})}});
    f.store->replies["/projects"] = projects;
    // Told the size of each chunk; the sizes give the number of projects decorated, and so how
    // many whole decorations ran.
    library->chunkSent_ = [this](std::size_t n) { chunks.push_back(n); };
  }
  // Projects decorated so far, over all turns: a whole decoration of the 17 adds 17.
  std::size_t decorated() const { return std::accumulate(chunks.begin(), chunks.end(), std::size_t(0)); }
  // Without an argument the request carries no query at all, which is not the same as a dashboard
  // query with another value.
  Task<Json> read(std::optional<std::string> dashboard = std::nullopt) {
    std::optional<KorvelQuery> query;
    if (dashboard) query = KorvelQuery{{"dashboard", *dashboard}};
    return library->request("GET", "/projects", Json(), query);
  }
};

TEST(ProjectLibrary, ALongListIsDecoratedInChunksAndComesBackInDeviceOrder) {
  Library x;
  Json projects = Json::array();
  for (int i = 0; i < 150; ++i) projects.push_back(Json{{"id", "p" + std::to_string(i)}, {"name", "Project"}});
  x.f.store->replies["/projects"] = projects;
  const Json listed = runTask(x.read());
  // The turns are cut by time: together they hold every project once, none of them empty.
  EXPECT_EQ(std::accumulate(x.chunks.begin(), x.chunks.end(), std::size_t(0)), 150u);
  // An empty chunk would spend a turn of the event loop without decorating anything.
  EXPECT_EQ(std::count(x.chunks.begin(), x.chunks.end(), 0u), 0);
  ASSERT_EQ(listed.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(text(listed[i], "id"), "p" + std::to_string(i));
  EXPECT_TRUE(fieldIsText(listed[149], "_network_storage_label", "This device"));
}

// The router's read decorates from the shared list; what each caller gets must be
// exactly what decorating each project on its own gives, key order included.
TEST(ProjectLibrary, TheRoutersReadMatchesDecoratingEachProject) {
  Library x;
  const std::string source = x.library->sourceId;
  // A reference to the reply held by the store: the edits below change what the device will
  // answer.
  Json& projects = x.f.store->replies["/projects"];
  // Each edited record takes another path: 4 runs on a peer, 5 names this device as its home, 6
  // already holds annotations, and 7 is a copy received from a peer.
  projects[4]["_network_execution"] = Json{{"id", "mac"}, {"name", "This Mac"}};
  projects[5]["project_home"] = Json{{"id", source}};
  projects[6]["_network_storage_label"] = "held by the record";
  projects[6]["_project_home_kind"] = "nas";
  projects[7]["_network_origin"] = "mac:p7";
  projects[7]["_network_revision"] = "rev-on-mac";
  projects[7]["_network_received_hash"] = korvelDisplayRevisions().digest(projects[7], source);
  // The word "current" is replaced by the digest of the project as it stands at the call, so the
  // entries must be made after the edits above. Project 7 is listed under the origin it came from,
  // the others under this device's.
  const auto entry = [&](int i, std::string revision, bool ready = true) {
    const std::string id = "p" + std::to_string(i);
    return Json{{"id", id}, {"origin", i == 7 ? "mac:p7" : source + ":" + id},
                {"revision", revision == "current" ? korvelDisplayRevisions().digest(projects[i], source) : revision},
                {"assets_ready", ready}};
  };
  auto mac = x.unreachable("mac", 5);
  auto nas = x.unreachable("nas", 6, true);
  auto pc = x.unreachable("pc", 7);
  mac->online = true;
  nas->online = true;
  nas->issue = "slow";
  // Copies at the current revision, unready, older, both, and a received copy advertised as it came.
  for (int i = 0; i < 17; ++i) mac->catalog.push_back(entry(i, i % 3 ? "current" : "older", i != 2));
  // Project 3 is now twice in this catalog: once older and ready, since 3 is divisible by three,
  // and once current but unready. Project 7 is doubled too, once by its digest and once by the
  // revision it was received with.
  mac->catalog.push_back(entry(3, "current", false));
  mac->catalog.push_back(entry(7, "rev-on-mac"));
  for (int i : {0, 1, 4, 7, 9, 16}) nas->catalog.push_back(entry(i, "current"));
  pc->catalog.push_back(entry(1, "current"));

  // A copy made before the first read, so the expected results come from records that no read has
  // annotated.
  const std::vector<Json> device(projects.begin(), projects.end());
  const std::vector<Json> full = decorateKorvelProjects({device, source, x.library->peerCatalogs_()});
  const std::vector<Json> dashboard = decorateKorvelDashboard({device, source, x.library->peerCatalogs_()});
  // Compares the serialized text of each record, which shows a key in the wrong place as well as a
  // wrong value. A failed size check leaves only this function, so the later comparisons still
  // run.
  const auto same = [](const char* way, const Json& read, const std::vector<Json>& expected) {
    SCOPED_TRACE(way);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read[i].dump(), expected[i].dump());
  };
  // Alone, a read annotates the device's list in place and hands it over.
  const Json fullRead = runTask(x.read());
  const Json dashboardRead = runTask(x.read("1"));
  same("full alone", fullRead, full);
  same("dashboard alone", dashboardRead, dashboard);
  // Together, two decorations share one device list and copy what they annotate, and two callers of
  // one decoration share it: one copies, the other takes it.
  PendingTask<Json> first(x.read()), beside(x.read("1")), second(x.read());
  ASSERT_TRUE(first.waitDone() && beside.waitDone() && second.waitDone());
  // One device read for each of the two that ran alone, and a single one for the three that ran
  // together.
  EXPECT_EQ(x.deviceReads("/projects"), 3);
  same("full beside a dashboard read", first.value(), full);
  same("dashboard beside a full read", beside.value(), dashboard);
  same("a second caller of one read", second.value(), full);
  // The peer "mac" has project 6 at an older revision, 6 being divisible by three, and the NAS
  // does not have it. So only the first is named and the sync is pending; the text the record held
  // is overwritten.
  EXPECT_TRUE(fieldIsText(fullRead[6], "_network_storage_label", "This device · Server mac · sync pending"));
  EXPECT_TRUE(fieldIsText(fullRead[7], "_network_storage_label", "This device · Server mac · NAS · sync pending"));
  // The executor "mac" is online and has no issue, which shows as connected.
  EXPECT_TRUE(fieldIsText(fullRead[4], "_network_execution_connection", "connected"));
  // Annotations the record held keep their places and take the new values; the rest follow.
  std::vector<std::string> own, shown;
  for (auto it = projects[6].begin(); it != projects[6].end(); ++it) own.push_back(it.key());
  for (auto it = fullRead[6].begin(); it != fullRead[6].end(); ++it) shown.push_back(it.key());
  // Also keeps the range below inside shown, which must have at least as many keys as the record
  // had.
  ASSERT_GT(shown.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::ptrdiff_t(own.size())), own);
  // The record held "nas", but it has no foreign origin and so its home is this device: a home
  // that is known replaces the held kind.
  EXPECT_TRUE(fieldIsText(fullRead[6], "_project_home_kind", "local"));
}

// A list longer than the digest memo's usual room, read twice with a write between: the second
// read digests nothing anew.
TEST(ProjectLibrary, ALongListReadAgainFindsEveryDigest) {
  Library x;
  const std::string source = x.library->sourceId;
  Json projects = Json::array();
  // Derived from the memo's own limit, so the list stays longer than the usual room if that limit
  // changes.
  const std::size_t listed = KorvelDisplayRevisions::kMaximumEntries + 88;
  for (std::size_t i = 0; i < listed; ++i)
    projects.push_back(Json{{"id", "long-" + std::to_string(i)}, {"name", "Project " + std::to_string(i)}});
  x.f.store->replies["/projects"] = projects;
  auto mac = x.unreachable("mac", 5);
  // Every project gets an entry under its origin, so a revision has to be compared, and therefore
  // a digest found, for each of them.
  for (const Json& project : projects)
    mac->catalog.push_back(Json{{"id", text(project, "id")}, {"origin", source + ":" + text(project, "id")},
                                {"revision", "older"}, {"assets_ready", true}});
  const Json first = runTask(x.read());
  ASSERT_EQ(first.size(), listed);
  // The last project is the one furthest beyond the usual room; its pending mark shows that it too
  // was compared.
  EXPECT_TRUE(truth(first[listed - 1], "_network_sync_pending"));
  const std::size_t encoded = korvelDisplayRevisions().encodings();
  // Counts as a write to the library, so the second read has to ask the device again instead of
  // using the earlier list.
  ++x.library->mutations;
  const Json second = runTask(x.read());
  EXPECT_EQ(x.deviceReads("/projects"), 2);
  // The device sent the list anew, yet no project was encoded again: the digests of the whole list
  // were still held, not just those of the usual room.
  EXPECT_EQ(korvelDisplayRevisions().encodings(), encoded);
  EXPECT_EQ(second.dump(), first.dump());
}

TEST(ProjectLibrary, IdenticalReadsShareOneDeviceReadAndAWriteBetweenStartsAnother) {
  Library x;
  PendingTask<Json> first(x.read()), second(x.read());
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_EQ(x.deviceReads("/projects"), 1);
  // Two decorations would have added up to 34.
  EXPECT_EQ(x.decorated(), 17u) << "one decoration";
  EXPECT_TRUE(korvelValuesEqual(first.value(), second.value()));

  // This read is still open when the write goes through. The one started after it must not join,
  // or its caller would get a list from before the write; hence two more device reads, three in
  // all.
  PendingTask<Json> before(x.read());
  runTask(x.library->request("POST", "/caption/settings", Json::object(), std::nullopt));
  PendingTask<Json> after(x.read());
  ASSERT_TRUE(before.waitDone() && after.waitDone());
  EXPECT_EQ(x.deviceReads("/projects"), 3);

  // A dashboard read beside a full one shares the device read and decorates twice.
  x.chunks.clear();
  PendingTask<Json> full(x.read("true")), dashboard(x.read("1"));
  ASSERT_TRUE(full.waitDone() && dashboard.waitDone());
  EXPECT_EQ(x.deviceReads("/projects"), 4);
  // Twice 17: the device read is shared, but the full list and the dashboard are different results
  // and each needs its own decoration.
  EXPECT_EQ(x.decorated(), 34u);
  EXPECT_TRUE(field(full.value()[0], "slides")[0].contains("prompt")) << "only \"1\" selects the projection";
  EXPECT_FALSE(field(dashboard.value()[0], "slides")[0].contains("prompt"));
  EXPECT_TRUE(fieldIsText(dashboard.value()[0], "_network_storage_label", "This device"));
  // Finished reads must leave both maps; an entry left behind would hand its old result to a later
  // caller.
  EXPECT_TRUE(x.library->libraryReads.empty() && x.library->decoratedReads.empty());
}

// Reads reuse what did not change since the last one (the peers' indexed catalogs, the digests):
// one changed catalog entry, peer state or device record must still reach the next read, also
// one that starts while an earlier read is in flight.
TEST(ProjectLibrary, EachChangeBeforeAReadReachesIt) {
  // One change, the project and annotation it must show up in, and the values before and after.
  // With inFlight set, the change is made while an earlier read is still open.
  struct Case {
    const char* change;
    int project;
    const char* key;
    Json before, after;
    bool inFlight;
  };
  // The device list is not changed during a read, because the store is asked a turn after the
  // call: the earlier read would already get the new name. The other two changes concern peer
  // data, which the earlier read must show as it was when it began.
  const Case cases[] = {
      {"one catalog entry", 0, "_network_sync_pending", false, true, true},
      {"one peer's state", 4, "_network_execution_connection", "connected", "checking", true},
      {"the device list", 0, "_network_sync_pending", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Library x;
    const std::string source = x.library->sourceId;
    Json& projects = x.f.store->replies["/projects"];
    projects[4]["_network_execution"] = Json{{"id", "mac"}, {"name", "This Mac"}};
    auto mac = x.unreachable("mac", 5);
    mac->online = true;
    for (const Json& project : projects)
      mac->catalog.push_back(Json{{"id", text(project, "id")}, {"origin", source + ":" + text(project, "id")},
                                  {"revision", korvelDisplayRevisions().digest(project, source)},
                                  {"assets_ready", true}});
    const auto change = [&] {
      if (c.change == std::string("one catalog entry")) {
        // Takes a copy of the entries, changes one revision and assigns the whole list back, so
        // the catalog learns of the change through the assignment.
        std::vector<Json> entries = mac->catalog.entries();
        entries[0]["revision"] = "older";
        mac->catalog = std::move(entries);
      } else if (c.change == std::string("one peer's state")) {
        // An online peer with an issue shows as "checking" instead of "connected".
        mac->issue = "slow";
      } else {
        projects[0]["name"] = "Renamed";
      }
    };
    const Json first = runTask(x.read());
    // Establishes the old value first, which also fills whatever is reused between reads; without
    // it a stale result could not show.
    ASSERT_EQ(field(first[c.project], c.key), c.before);
    if (c.inFlight) {
      PendingTask<Json> before(x.read());
      change();
      PendingTask<Json> after(x.read());
      ASSERT_TRUE(before.waitDone() && after.waitDone());
      // The earlier read keeps the state it started from, the later one has the change, although
      // both were open at the same time.
      EXPECT_EQ(field(before.value()[c.project], c.key), c.before);
      EXPECT_EQ(field(after.value()[c.project], c.key), c.after);
    } else {
      change();
    }
    EXPECT_EQ(field(runTask(x.read())[c.project], c.key), c.after);
  }
}

TEST(ProjectLibrary, AReadThatOutlivesTheLibraryIsRefused) {
  Library x;
  PendingTask<Json> reading(x.read());
  // Closes the library while the device's answer is still outstanding, so the read has to notice
  // this when it goes on.
  x.library->dispose();
  ASSERT_TRUE(reading.waitDone());
  ASSERT_TRUE(reading.errorAs<ApiException>());
  EXPECT_EQ(reading.errorAs<ApiException>()->message(), rt::kLibraryClosed);
  // A read started after the closing is refused with the same message as the one that was
  // interrupted.
  EXPECT_EQ(testing::failureOf(x.read()), rt::kLibraryClosed);
}

TEST(ProjectLibrary, AnnotationsNeverReachTheStoredRecord) {
  ExecutionFixture x;
  LoopbackKorvelPeer deviceLibrary;
  // The device now answers from a real project library instead of prepared replies, so the edits
  // below reach stored records whose content can be examined.
  x.f.device->localStore = deviceLibrary.library;
  deviceLibrary.addProject("p1", "Bottle", {testing::tinyPng(10)});
  runTask(x.library->request("PATCH", "/projects/p1", Json{{"name", "Bottle"}}, std::nullopt));
  // Taken after a first PATCH through the router, so the two revisions compared are both of a
  // record that has been written this way.
  const std::string before = projectRevision(deviceLibrary.library->project("p1"));
  const Json shown = runTask(x.library->request("GET", "/projects/p1", Json(), std::nullopt));
  // Makes sure the read really showed an annotation; otherwise writing it back below would prove
  // nothing.
  ASSERT_TRUE(shown.contains("_project_home_kind"));
  // The home writes back what it was shown.
  Json edit{{"name", text(shown, "name")}, {"_project_home_kind", field(shown, "_project_home_kind")}};
  runTask(x.library->request("PATCH", "/projects/p1", edit, std::nullopt));
  const Json& stored = deviceLibrary.library->project("p1");
  // The name is unchanged and the annotation must be dropped on the way, so the edit leaves the
  // revision as it was. The keys are looked for separately, in case the revision does not cover
  // them.
  EXPECT_EQ(projectRevision(stored), before);
  for (const char* key : {"_project_home_kind", "_network_storage_label", "_network_locations", "_network_logical_origin"})
    EXPECT_FALSE(stored.contains(key)) << key;
}

}  // namespace
}  // namespace korvel
