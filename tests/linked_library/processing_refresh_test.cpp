// The processing refresh on a clock the test moves: the progress reader's rotation and checks
// against an in-process catalog, then whole refreshes against a loopback server.
#include "library_sync_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::LibrarySyncFixture;
using testing::LoopbackKorvelPeer;
using testing::photoPng;
using testing::runTask;
using testing::spinUntil;

// The reader tests tell entries apart by id, so the default revision only has to be present and
// the same everywhere.
Json entry(const std::string& origin, const std::string& id, const std::string& revision = std::string(64, 'b')) {
  return Json{{"origin", origin}, {"id", id}, {"revision", revision}, {"assets_ready", true}};
}

// A peer's catalog answered in process: the origin asked for ("" for a full read) is logged.
class CatalogStore final : public LocalImageStore {
 public:
  // Claims every path, so that the requests of an api holding this store are answered here.
  bool handles(const std::string&) const override { return true; }
  // The arguments are taken by value and so live in the coroutine's own frame, whenever the body
  // runs.
  Task<Json> request(std::string, std::string, Body, std::optional<KorvelQuery> query) override {
    std::string origin;
    if (query)
      for (const auto& [k, v] : *query)
        if (k == "origin") origin = v;
    // Logged before the reply is built, so a read whose origin is then ignored still shows the
    // origin it asked for.
    reads.push_back(origin);
    Json out = Json::array();
    for (const auto& e : entries)
      if (origin.empty() || ignoreOrigin || text(e, "origin") == origin) out.push_back(e);
    co_return out;
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }

  std::vector<Json> entries;
  std::vector<std::string> reads;
  bool ignoreOrigin = false;
};

// Six origins, o1 to o6, hold r1 to r6 in the store, while the catalog known so far has an
// outdated entry for o1 and one for x, which the store lacks. What a read replaces and what it
// keeps can thus be told from the ids alone.
struct ReaderFixture {
  ReaderFixture() {
    api->localStore = store;
    for (int i = 1; i <= 6; ++i) store->entries.push_back(entry("o" + std::to_string(i), "r" + std::to_string(i)));
  }
  // The callbacks go through the fixture and look up valid, catalog and usable when they are
  // called, so a test may change these after making the request. The fixture must outlive the
  // request for the same reason.
  ProgressCatalogReader::Request request(std::vector<std::string> busy, bool healthy = true) {
    ProgressCatalogReader::Request r;
    r.api = api;
    r.busyOrigins = std::move(busy);
    r.valid = [this] { return valid(); };
    r.healthy = healthy;
    r.catalog = [this] { return catalog; };
    r.configuredId = "nas";
    r.usable = [this]() -> Task<bool> { co_return usable; };
    return r;
  }
  std::vector<std::string> ids(const std::vector<Json>& entries) const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(text(e, "id"));
    return out;
  }
  // Gives the message of the refusal, or "read" when the reader succeeded, so a missing refusal
  // shows as a plain text difference.
  std::string failure(ProgressCatalogReader::Request r) {
    try {
      runTask(reader.read(std::move(r)));
    } catch (const ApiException& e) {
      return e.message();
    }
    return "read";
  }

  std::shared_ptr<CatalogStore> store = std::make_shared<CatalogStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  ProgressCatalogReader reader;
  std::vector<Json> catalog = {entry("o1", "stale"), entry("x", "kept")};
  std::function<bool()> valid = [] { return true; };
  bool usable = true;
};

TEST(ProgressReader, SixBusyOriginsAreReadFourAtATimeInRotation) {
  ReaderFixture f;
  // Out of order and with o2 twice, while the expected reads are o1 to o4: the origins are sorted
  // and counted once before four are taken.
  const std::vector<std::string> busy = {"o6", "o2", "o1", "o5", "o3", "o4", "o2"};
  EXPECT_EQ(f.ids(runTask(f.reader.read(f.request(busy)))), (std::vector<std::string>{"kept", "r1", "r2", "r3", "r4"}))
      << "entries not read keep their place; the read ones replace theirs, in reading order";
  EXPECT_EQ(f.store->reads, (std::vector<std::string>{"o1", "o2", "o3", "o4"}));
  f.store->reads.clear();
  // The second read goes on at o5 and o6 and wraps to o1 and o2. The fixture's catalog was not
  // updated with the first result, so r3 and r4 are absent and "stale" is replaced once more.
  EXPECT_EQ(f.ids(runTask(f.reader.read(f.request(busy)))),
            (std::vector<std::string>{"kept", "r5", "r6", "r1", "r2"}));
  EXPECT_EQ(f.store->reads, (std::vector<std::string>{"o5", "o6", "o1", "o2"}));
}

TEST(ProgressReader, WithoutBusyWorkAHealthyFeedSendsNothingAndAnUnhealthyOneReadsTheWholeCatalog) {
  ReaderFixture f;
  // With nothing to read, the known catalog comes back as it was, the outdated entry included.
  EXPECT_EQ(f.ids(runTask(f.reader.read(f.request({})))), (std::vector<std::string>{"stale", "kept"}));
  EXPECT_TRUE(f.store->reads.empty());
  // The busy origins do not narrow an unhealthy read: one request without an origin brings all six
  // entries. The entry for x is gone, because a whole catalog replaces the known one instead of
  // being merged into it.
  EXPECT_EQ(runTask(f.reader.read(f.request({"o1", "o2"}, false))).size(), 6u);
  EXPECT_EQ(f.store->reads, (std::vector<std::string>{""}));
}

TEST(ProgressReader, AFocusedReadMustBeHonoredAndTheConnectionMustHold) {
  {
    ReaderFixture f;
    f.store->ignoreOrigin = true;
    EXPECT_EQ(f.failure(f.request({"o1", "o2"})), linked_texts::kFocusedCatalogIgnored);
    f.store->ignoreOrigin = false;
    f.store->reads.clear();
    // Five origins are more than one read takes, so a rotation moved by the failure would start
    // somewhere other than o1.
    runTask(f.reader.read(f.request({"o1", "o2", "o3", "o4", "o5"})));
    EXPECT_EQ(f.store->reads.front(), "o1") << "a failed read does not move the rotation";
  }
  {
    ReaderFixture f;
    int checks = 0;
    // The connection holds for the first two questions and fails from the third on. The one logged
    // read shows that o2 is not requested after the reply for o1 has come too late.
    f.valid = [&] { return ++checks < 3; };  // the connection changes during the first request
    EXPECT_EQ(f.failure(f.request({"o1", "o2"})), linked_texts::kProgressChanged);
    EXPECT_EQ(f.store->reads.size(), 1u);
  }
  // Run for both kinds of read, the focused one of a healthy feed and the whole one of an
  // unhealthy feed, since each must respect the connection.
  for (const bool healthy : {true, false}) {
    ReaderFixture f;
    f.usable = false;
    EXPECT_EQ(f.failure(f.request({"o1"}, healthy)), linked_texts::kProgressChanged);
    f.usable = true;
    // A connection that is already gone stops the read before its first request, hence the empty
    // log.
    f.valid = [] { return false; };
    f.store->reads.clear();
    EXPECT_EQ(f.failure(f.request({"o1"}, healthy)), linked_texts::kProgressChanged);
    EXPECT_TRUE(f.store->reads.empty());
  }
}

// A device project running on the loopback server: its progress list shows it busy there.
void addBusyProject(LibrarySyncFixture& f, const std::string& id, const std::string& executor) {
  f.addDeviceProject(id, id, {photoPng(Qt::red)});
  // A reference into the library's own record: the edits below change it in place, and
  // persistProjects then stores them.
  Json& project = f.mobile->project(id);
  project["slides"][0]["status"] = "running";
  project["_network_execution"] = Json{{"id", executor}, {"name", "This Mac"}};
  runTask(f.mobile->persistProjects({id}));
}

// Counts log lines equal to "GET /projects", so a read of a single project or one with anything
// added to the line is not included.
int progressReads(const LibrarySyncFixture& f) {
  const auto& log = f.store->log();
  return int(std::count(log.begin(), log.end(), "GET /projects"));
}

TEST(ProcessingRefresh, PausedItSendsNothingAndACallDuringARefreshJoinsIt) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.library->pause();
  // Paused, neither side is touched: no request reaches the peer and the device's progress list is
  // not read.
  runTask(f.library->refreshProcessing(std::nullopt));
  EXPECT_EQ(server.logSize(), 0u);
  EXPECT_EQ(progressReads(f), 0);
  f.library->active = true;  // as resumed, without the forced sync that resuming starts

  auto first = f.library->refreshProcessing("p1");
  // The refresh is registered before it is awaited; that is what the second call finds and joins.
  ASSERT_TRUE(f.library->processingRefresh);
  auto second = f.library->refreshProcessing("p2");
  runTask(std::move(first));
  runTask(std::move(second));
  // One read serves both callers, although they name different open projects.
  EXPECT_EQ(progressReads(f), 1);
  EXPECT_FALSE(f.library->processingRefresh);
}

TEST(ProcessingRefresh, WithoutPeersTheDeviceProgressListIsNotReadUntilOneIsAdded) {
  LibrarySyncFixture f;
  addBusyProject(f, "p1", "nas");
  runTask(f.library->refreshProcessing("p1"));
  runTask(f.library->refreshProcessing(std::nullopt));
  // Two refreshes and a project marked as running still cause no read, because there is no peer
  // whose progress could matter.
  EXPECT_EQ(progressReads(f), 0);
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.clock.advance(2s);
  runTask(f.library->refreshProcessing(std::nullopt));
  EXPECT_EQ(progressReads(f), 1);
  EXPECT_EQ(server.count("GET", "/network/catalog"), 1) << "a peer added later is read at the next pass";
}

TEST(ProcessingRefresh, ThePeerPassRunsAtMostEveryTwoSeconds) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  f.addPeer(server);
  f.library->remoteOperations = 1;  // holds off library sync, not the refresh
  const auto catalogReads = [&] { return server.count("GET", "/network/catalog"); };
  runTask(f.library->refreshProcessing(std::nullopt));
  EXPECT_EQ(catalogReads(), 1) << "a local peer is read even with nothing running on it";
  // The device's progress list is read at each refresh, the peer's catalog by interval: at 0 s
  // both are read, at 1 s only the list, at 2 s both again. Exactly two seconds are therefore
  // enough.
  f.clock.advance(1s);
  runTask(f.library->refreshProcessing(std::nullopt));
  EXPECT_EQ(progressReads(f), 2);
  EXPECT_EQ(catalogReads(), 1);
  f.clock.advance(1s);
  runTask(f.library->refreshProcessing(std::nullopt));
  EXPECT_EQ(catalogReads(), 2);
  // Put back before the fixture is torn down, so the library does not end with an operation still
  // counted as running.
  f.library->remoteOperations = 0;
}

TEST(ProcessingRefresh, TenCandidatesAreCopiedFourPerRefreshInRotation) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "q" + std::to_string(i);
    server.addProject(id, id, {photoPng(Qt::blue)});
    // Refused, so that every candidate is still one at the next refresh.
    server.inject("GET", "/network/projects/" + id, LoopbackKorvelPeer::Injection::failing(404));
  }
  auto peer = f.addPeer(server);
  f.library->remoteOperations = 1;
  std::vector<std::string> copies;
  for (int refresh = 0; refresh < 3; ++refresh) {
    // Taken before the refresh, so only the requests of this one are collected below.
    const std::size_t from = server.logSize();
    runTask(f.library->refreshProcessing(std::nullopt));
    for (const auto& line : server.lines(from))
      if (line.starts_with("GET /network/projects/")) copies.push_back(line.substr(std::string("GET /network/projects/").size()));
    // Two seconds let the next refresh pass the interval; without them the peer pass would be
    // skipped and no copies requested.
    f.clock.advance(2s);
  }
  ASSERT_EQ(peer->catalog.size(), 10u);
  std::vector<std::string> expected;
  // Three refreshes of four copies make twelve requests: the first takes entries 0 to 3, the
  // second 4 to 7, the third 8 and 9 and then 0 and 1 again. The order is that of the peer's
  // catalog, which need not be the order of adding.
  for (const int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}) expected.push_back(text(peer->catalog[i], "id"));
  EXPECT_EQ(copies, expected);
  f.library->remoteOperations = 0;
}

TEST(ProcessingRefresh, AFeedThatAnswersFocusedReadsWithItsWholeCatalogLosesItsHealth) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  server.declareFeeds(1, std::nullopt);
  // The executor is the id the server reports for itself, so both projects count as busy on this
  // peer.
  addBusyProject(f, "b1", "loopback-korvel");
  addBusyProject(f, "b2", "loopback-korvel");
  auto peer = f.addPeer(server);
  f.advance(150ms);  // the sync brings both to the peer and starts its change feed
  // The order matters: the feed must be held open at the server before a reply can be scripted for
  // it, and an answer without changes is enough to make it healthy.
  ASSERT_TRUE(spinUntil([&] { return server.heldFeeds() == 1; }));
  server.scriptFeed(Json{{"cursor", 1}, {"changes", Json::array()}});
  ASSERT_TRUE(spinUntil([&] { return f.library->progressFeedHealthy_(peer); }));
  f.library->remoteOperations = 1;

  // Takes the log size noted before a refresh as the index to start from, and gives the query of
  // each catalog read since. An empty text is a read of the whole catalog.
  auto catalogQueries = [&](std::size_t from) {
    std::vector<std::string> out;
    const auto& all = server.requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].method == "GET" && all[i].path == "/network/catalog") out.push_back(all[i].query.toStdString());
    return out;
  };
  std::size_t from = server.logSize();
  runTask(f.library->refreshProcessing(std::nullopt));
  const auto focused = catalogQueries(from);
  ASSERT_EQ(focused.size(), 2u) << "one focused read per busy origin, no full read";
  for (const auto& q : focused) EXPECT_TRUE(q.starts_with("origin=")) << q;

  server.ignoreCatalogOrigin(true);
  f.clock.advance(2s);
  runTask(f.library->refreshProcessing(std::nullopt));
  // The refresh itself ends without an error; the ignored origin costs the feed its entry, and
  // with it the health that allowed focused reads.
  EXPECT_FALSE(f.library->progressFeeds.contains(kMacPeerId));
  EXPECT_FALSE(f.library->progressFeedHealthy_(peer));

  from = server.logSize();
  f.clock.advance(2s);
  runTask(f.library->refreshProcessing(std::nullopt));
  // Both projects are still busy, yet a single read without an origin goes out, as for any feed
  // that is not healthy.
  EXPECT_EQ(catalogQueries(from), (std::vector<std::string>{""})) << "read whole until the feed passes again";
  f.library->remoteOperations = 0;
}

TEST(ProcessingRefresh, NeitherTheOpenProjectNorOneWithARoutedRequestIsCopied) {
  LibrarySyncFixture f;
  LoopbackKorvelPeer server;
  for (const char* id : {"open", "routed", "plain"}) f.addDeviceProject(id, "Before", {photoPng(Qt::green)});
  f.addPeer(server);
  f.advance(150ms);  // the peer gets a copy of each
  f.library->remoteOperations = 1;
  // The peer's catalog is asked for the ids it uses itself, since the edits below are made in the
  // peer's library and not in the device's.
  const Json catalog = runTask(server.client()->get("/network/catalog"));
  ASSERT_EQ(catalog.size(), 3u);
  for (const auto& e : catalog) {
    const std::string id = text(e, "id");
    server.library->project(id)["name"] = "After";
    // Stored as well as changed, so the peer has a newer version of all three to offer.
    runTask(server.library->persistProjects({id}));
  }
  // The middle part of the key names the project whose request is under way.
  f.library->activeExecutors["generate:routed:req-1"] = kMacPeerId;
  runTask(f.library->refreshProcessing("open"));
  // The control: "plain" was changed just like the others and does arrive, so the two names that
  // stay show a copy held back, not a refresh that did nothing.
  EXPECT_EQ(text(f.mobile->project("plain"), "name"), "After");
  EXPECT_EQ(text(f.mobile->project("open"), "name"), "Before");
  EXPECT_EQ(text(f.mobile->project("routed"), "name"), "Before");
  f.library->activeExecutors.clear();
  f.library->remoteOperations = 0;
}

}  // namespace
}  // namespace korvel
