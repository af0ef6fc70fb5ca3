// A device project's copy on a linked server: which copy is the match, when it is uploaded, and
// the product a server must know first. Both sides are device libraries answering in process;
// the server's catalog can be scripted.
#include "execution_fixture.h"

#include "linked_library/request_destinations.h"
#include "support/loopback_korvel_peer.h"
#include "sync/project_records.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::failureOf;
using testing::LoopbackKorvelPeer;
using testing::runTask;
namespace t = destination_texts;

// A device library that logs every call and may answer "/network/catalog" from a script.
class ScriptedSide final : public LocalImageStore {
 public:
  explicit ScriptedSide(std::shared_ptr<MobileKorvel> inner) : inner_(std::move(inner)) {}
  // Claims every path, so whatever reaches this side ends up in the log.
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    // Logged before the script is consulted, so a scripted catalog read counts just like one the
    // inner library answers.
    calls.push_back(method + " " + path);
    if (method == "GET" && path == "/network/catalog" && catalog) return scripted(*catalog);
    return inner_->request(std::move(method), std::move(path), std::move(body), std::move(query));
  }
  Task<QByteArray> bytes(std::string path) override { return inner_->bytes(std::move(path)); }
  int count(const std::string& line) const { return int(std::count(calls.begin(), calls.end(), line)); }
  // A POST to any path under "/network/" counts as an upload, so the tests do not depend on the
  // exact route used.
  bool uploaded() const {
    for (const auto& c : calls)
      if (c.starts_with("POST /network/")) return true;
    return false;
  }

  // Unset lets the inner library answer with its real catalog. An empty array is still a script:
  // it says the server holds no copies.
  std::optional<Json> catalog;
  std::vector<std::string> calls;

 private:
  // Takes the reply by value, so the coroutine owns it even if a test replaces `catalog` before
  // the task finishes.
  static Task<Json> scripted(Json reply) { co_return reply; }
  std::shared_ptr<MobileKorvel> inner_;
};

struct Binding : ExecutionFixture {
  LoopbackKorvelPeer deviceLibrary, serverLibrary;
  // The initializers read `deviceLibrary` and `serverLibrary`, so both sides must stay declared
  // after them.
  std::shared_ptr<ScriptedSide> deviceSide = std::make_shared<ScriptedSide>(deviceLibrary.library);
  std::shared_ptr<ScriptedSide> serverSide = std::make_shared<ScriptedSide>(serverLibrary.library);
  std::shared_ptr<LinkedPeer> server;
  std::string origin, revision;

  // Puts a logging side before each library and registers the server. The sync timer is stopped
  // once the peer is added, so a timed sync cannot slip extra calls into the logs that the tests
  // count.
  Binding() {
    f.device->localStore = deviceSide;
    deviceLibrary.addProject("p1", "Bottle", {testing::tinyPng(10)});
    auto api = KorvelApi::create();
    api->localStore = serverSide;
    server = std::make_shared<LinkedPeer>(api, "mac-backend", "This Mac");
    library->addPeer(server);
    library->syncTimer->stop();
    // Taken from a real snapshot of p1, so scripted copies can carry the same origin and, where a
    // case wants it, the same revision as the device's project.
    const Json entry = networkSnapshot(deviceLibrary.library->project("p1"), "src-1", "This device");
    origin = text(entry, "origin");
    revision = text(entry, "revision");
  }
  // A catalog entry that shares p1's origin. The default revision "other" differs from the
  // device's, and an idle copy has no "execution" field at all.
  Json copy(const std::string& id, bool busy, std::string atRevision = "other") const {
    Json c{{"id", id}, {"origin", origin}, {"revision", atRevision}};
    if (busy) c["execution"] = Json{{"status", "running"}};
    return c;
  }
  // Marks p1 on the device as being processed by `serverId`. "mac-backend" is the server under
  // test; another id makes a busy copy there belong to someone else.
  void runningOn(const std::string& serverId) {
    deviceLibrary.library->project("p1")["_network_execution"] = Json{{"id", serverId}};
  }
};

TEST(RemoteBinding, TheBusyCopyDecidesBetweenMatchUploadAndRefusal) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> copies;  // busy, at the device's revision
    std::string executor;
    std::string expected;  // "upload", a copy id, or the failure
  };
  // With copies {busy, other revision} and {busy, device revision}, c0 and c1 are both running and
  // the matching revision decides for c1. Busy next to idle leaves no such decision and is
  // refused, while idle copies alone are passed over and a new upload is made.
  const std::vector<Case> cases = {
      {"two idle copies", {{false, false}, {false, true}}, "mac-backend", "upload"},
      {"no copy", {}, "mac-backend", "upload"},
      {"one busy copy alone at another revision", {{true, false}}, "mac-backend", "c0"},
      {"the busy copy at the device revision beside another", {{true, false}, {true, true}}, "mac-backend", "c1"},
      {"busy plus idle", {{true, false}, {false, false}}, "mac-backend", t::kSeveralVersions},
      {"a busy copy bound elsewhere", {{true, true}}, "other-server",
       "This slideshow is already processing on This Mac. Wait for its saved result before starting another request."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair of libraries per case, since call logs and uploaded projects would otherwise
    // carry over into the next one.
    Binding b;
    Json catalog = Json::array();
    for (std::size_t i = 0; i < c.copies.size(); ++i)
      catalog.push_back(b.copy("c" + std::to_string(i), c.copies[i].first, c.copies[i].second ? b.revision : "other"));
    // Set even when the case has no copies, so "no copy" is a scripted empty catalog and does not
    // fall through to the server library.
    b.serverSide->catalog = catalog;
    b.runningOn(c.executor);
    // Holds either the returned id or the failure text, so one comparison covers both a match and
    // a refusal.
    std::string got;
    try {
      got = runTask(b.library->ensureRemote(b.server, "p1"));
    } catch (const ApiException& e) {
      got = e.message();
    }
    if (c.expected == "upload") {
      EXPECT_TRUE(b.serverSide->uploaded());
      // The id of an upload is not known in advance, so it is checked against the projects the
      // server library really holds.
      EXPECT_TRUE(b.serverLibrary.library->section("projects").contains(got)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
      // A match and a refusal must both leave the server without a new copy.
      EXPECT_FALSE(b.serverSide->uploaded());
    }
  }
}

TEST(RemoteBinding, ASavedBindingReadsNoCatalogAndAnOlderRequestNeverUploads) {
  Binding b;
  // The binding of a request is saved under its key followed by ":project".
  b.library->operations = Json{{"generate:r1:project", "remote-9"}};
  EXPECT_EQ(runTask(b.library->boundRemoteProject(b.server, "p1", "generate:r1", true, true)), "remote-9");
  EXPECT_EQ(b.serverSide->count("GET /network/catalog"), 0);

  b.serverSide->catalog = Json::array();
  EXPECT_EQ(failureOf(b.library->boundRemoteProject(b.server, "p1", "generate:r2", true, true)), t::kLegacyNotFound);
  EXPECT_FALSE(b.serverSide->uploaded());
  // A failed lookup leaves no binding behind, so a later attempt with the same key is not tied to
  // a wrong copy.
  EXPECT_FALSE(b.library->operations.contains("generate:r2:project"));

  // Both copies share p1's origin, and nothing else singles one out, so the request fails instead
  // of picking one.
  b.serverSide->catalog = Json::array({b.copy("c0", false), b.copy("c1", false)});
  EXPECT_EQ(failureOf(b.library->boundRemoteProject(b.server, "p1", "generate:r3", false, true)), t::kSeveralLegacy);

  // A single copy is accepted although its revision "other" is not the device's, and the choice is
  // saved for the next attempt.
  b.serverSide->catalog = Json::array({b.copy("c0", false)});
  EXPECT_EQ(runTask(b.library->boundRemoteProject(b.server, "p1", "generate:r4", true, true)), "c0");
  EXPECT_EQ(text(b.library->operations, "generate:r4:project"), "c0");

  // The same empty catalog that failed for "generate:r2". Here the key also names the project, and
  // that form may upload.
  b.serverSide->catalog = Json::array();
  const std::string uploaded = runTask(b.library->boundRemoteProject(b.server, "p1", "generate:p1:r5", false, true));
  EXPECT_TRUE(b.serverSide->uploaded()) << "the current key form uploads a missing copy";
  EXPECT_EQ(text(b.library->operations, "generate:p1:r5:project"), uploaded);
}

TEST(RemoteBinding, APulledProjectLandsInTheDeviceLibrary) {
  Binding b;
  b.serverLibrary.addProject("s1", "Server bottle", {testing::tinyPng(200)});
  // The pull must raise this counter, so the value before it is kept for comparison.
  const auto revisionBefore = b.library->libraryRevision;
  const Json pulled = runTask(b.library->pull(b.server, "s1"));
  EXPECT_TRUE(fieldIsText(pulled, "name", "Server bottle"));
  // Looked up by the id the pull returns; the test does not assume that it equals "s1".
  EXPECT_TRUE(b.deviceLibrary.library->section("projects").contains(text(pulled, "id")));
  EXPECT_GT(b.library->libraryRevision, revisionBefore);
  EXPECT_EQ(b.serverSide->count("GET /network/catalog"), 1);
  // Decorated from the server's catalog as it stands after the copy.
  EXPECT_TRUE(korvelValuesEqual(field(pulled, "_network_locations"), Json::array({"This device", "This Mac"})))
      << pulled.dump();
}

TEST(RemoteBinding, TheDemoBottleIsMadeKnownOnBothSidesWithoutASharedRecord) {
  Binding b;
  runTask(b.library->ensureProduct(b.server, "demo-bottle"));
  EXPECT_EQ(b.deviceSide->count("GET /products/demo"), 1);
  EXPECT_EQ(b.serverSide->count("GET /products/demo"), 1);
  // The record is still looked up once on the device, in addition to the demo request made on each
  // side.
  EXPECT_EQ(b.deviceSide->count("GET /network/products/demo-bottle"), 1);
  // Any other id is one path segment, and its missing record fails.
  EXPECT_NE(failureOf(b.library->ensureProduct(b.server, "a/b")), "no failure");
  EXPECT_EQ(b.deviceSide->count("GET /network/products/a%2Fb"), 1);
}

}  // namespace
}  // namespace korvel
