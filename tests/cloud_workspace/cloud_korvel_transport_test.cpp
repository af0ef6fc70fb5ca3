/*
 * Sends requests through the cloud transport to a fake account server and checks both ends: which
 * requests reach the server, and what reply or error text the caller gets. SetUp seeds one
 * product, one project and fixed replies, and the tests then script other replies for single
 * cases. The first test walks a table of routes in order on one transport, so the request log and
 * the remembered products build up from row to row. The others cover malformed replies, an account
 * that changes mid-request, media summaries, the limit on remembered products and the polling of
 * lookup jobs.
 */
#include "cloud_transport_fixture.h"

namespace korvel::testing {
namespace {

using namespace cloud_texts;

// Used both as the project's id and as its slide's asset id. In a reply, the bare form is the
// project and "assets/" in front of it marks the asset.
const std::string kUuid = "0f0e0d0c-0b0a-4909-8808-070605040302";
// Sixty-four lowercase characters pass as a digest; the table shows that the same length in 'A' is
// refused.
const std::string kDigest(64, 'a');

// Rows are filled by position, so the member order here is the column order of the table. An empty
// `sent` is itself a check: nothing may reach the server for that row.
struct Route {
  const char* name;
  std::string method, path;
  Json body;
  std::optional<KorvelQuery> query;
  std::vector<std::string> sent;  // what reaches the account server, in order
  std::function<void(const Json&)> check;  // of the reply; none: the request fails with `fails`
  std::string fails;
};

class CloudRoutingTest : public CloudTransportTest {
 protected:
  void SetUp() override {
    // The config row expects "server" and "US" back, so these two values must be replaced on the
    // way to the caller, while changes_version must come through as it is.
    cloud.config = Json{{"changes_version", 1}, {"execution_mode", "local"}, {"region", "EU"}};
    cloud.products["p1"] = Json{{"id", "p1"}, {"title", "Canvas tote"}};
    // The asset is stored as a bare uuid and the revision under its plain name. Callers must see
    // "assets/" plus the uuid, and the revision as _network_revision.
    Json& row = cloud.addProject(Json{{"id", kUuid}, {"name", "Tote"}, {"revision", 3},
                                      {"slides", {{{"id", "s1"}, {"status", "complete"}, {"asset", kUuid}}}}});
    (void)row;
    // The product is nested under "product", yet the demo row reads r["id"] directly, so the reply
    // has to be unwrapped.
    server.route("GET", "/api/korvel/products/demo", FakeResponse::json(R"({"product":{"id":"demo-1","demo":true}})"));
    // The bare 7 is an entry that is not an object. The task list row expects one task, so it must
    // be dropped without failing the whole list, and "next" must survive.
    server.route("GET", "/api/korvel/overlays/tasks",
                 FakeResponse::json(R"({"tasks":[{"request_id":"r1","source_assets":{"s1":")" + kUuid +
                                    R"("}},7],"next":null})"));
    server.route("GET", "/api/korvel/caption/settings", FakeResponse::json(R"({"tone":"warm"})"));
    server.route("POST", "/api/korvel/settings", FakeResponse::json(R"({"saved":true})"));
    server.route("POST", "/api/korvel/network/assets/check", FakeResponse::json(R"({"missing":[]})"));
    server.route("GET", QByteArray::fromStdString("/api/korvel/assets/" + kUuid + "/meta"),
                 FakeResponse::json(R"({"width":1080})"));
  }
};

TEST_F(CloudRoutingTest, EveryRuleSendsWhatItShouldAndShapesItsReply) {
  // Twenty digests is the largest count accepted. The twenty-first makes the whole request fail
  // before anything is sent.
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back(kDigest);
  Json twentyOne = twenty;
  twentyOne.push_back(kDigest);
  // Row order matters: the product rows leave ids behind in the transport, and the check after the
  // loop expects them in this order. Every row that names an error has an empty `sent`, so those
  // requests must be refused locally.
  const std::vector<Route> routes = {
      {"config", "GET", "/config", {}, {}, {"GET /config"},
       [](const Json& r) {
         EXPECT_EQ(r["execution_mode"], "server");
         EXPECT_EQ(r["server_kind"], "cloud");
         EXPECT_EQ(r["korvel_name"], "Cloud Korvel");
         EXPECT_EQ(r["region"], "US");
         EXPECT_EQ(r["changes_version"], 1);
       }},
      {"health reads the config only", "GET", "/health", {}, {}, {"GET /config"},
       [](const Json& r) { EXPECT_EQ(r, (Json{{"ok", true}, {"service", "Korvel Cloud"}, {"version", 1}})); }},
      {"a lookup's query goes as q", "GET", "/products/search", {}, KorvelQuery{{"query", "tote"}, {"limit", "5"}},
       {"GET /products/search?q=tote&limit=5"}, [](const Json& r) { EXPECT_EQ(r["q"], "tote"); }},
      {"detail waits for its job and answers the product", "GET", "/products/detail", {},
       KorvelQuery{{"product_id", "p1"}},
       {"GET /products/detail?product_id=p1", "GET /jobs/00000000-0000-4000-8000-000000000001"},
       [](const Json& r) { EXPECT_EQ(r, (Json{{"id", "p1"}, {"title", "Canvas tote"}})); }},
      {"demo product", "GET", "/products/demo", {}, {}, {"GET /products/demo"},
       [](const Json& r) { EXPECT_EQ(r["id"], "demo-1"); }},
      {"project list", "GET", "/projects", {}, KorvelQuery{{"limit", "2"}}, {"GET /projects?limit=2"},
       [](const Json& r) {
         ASSERT_TRUE(r.is_array());
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(r[0]["slides"][0]["asset"], "assets/" + kUuid);
       }},
      {"task list", "GET", "/overlays/tasks", {}, {}, {"GET /overlays/tasks"},
       [](const Json& r) {
         ASSERT_EQ(r["tasks"].size(), 1u);
         EXPECT_EQ(r["tasks"][0]["source_assets"]["s1"], "assets/" + kUuid);
         EXPECT_TRUE(r.contains("next"));
       }},
      {"settings read", "GET", "/caption/settings", {}, {}, {"GET /caption/settings"},
       [](const Json& r) { EXPECT_EQ(r["tone"], "warm"); }},
      {"settings write", "POST", "/settings", Json{{"a", 1}}, {}, {"POST /settings"},
       [](const Json& r) { EXPECT_EQ(r["saved"], true); }},
      {"a product handed over is only remembered", "POST", "/network/products", Json{{"product", {{"id", "p9"}}}}, {},
       {}, [](const Json& r) { EXPECT_EQ(r, (Json{{"ok", true}})); }},
      {"twenty digests", "POST", "/network/assets/check", Json{{"digests", twenty}}, {}, {"POST /network/assets/check"},
       [](const Json& r) { EXPECT_TRUE(r.contains("missing")); }},
      {"asset metadata", "GET", "/assets/" + kUuid + "/meta", {}, {}, {"GET /assets/" + kUuid + "/meta"},
       [](const Json& r) { EXPECT_EQ(r["width"], 1080); }},
      {"media summary", "GET", "/network/projects/" + kUuid, {}, KorvelQuery{{"media_sizes", "1"}},
       {"GET /projects/" + kUuid + "/media"},
       [](const Json& r) {
         EXPECT_EQ(r["project_id"], kUuid);
         EXPECT_EQ(r["media_size_bytes"], 1234);
         // The type is checked as well as the presence: an integer here would fail.
         EXPECT_TRUE(r["updated"].is_number_float());
         // The signature is JSON text with one inner array per slide: the slide id, the prefixed
         // asset, then null for three values the seeded slide does not have.
         EXPECT_EQ(r["asset_signature"], "[[\"s1\",\"assets/" + kUuid + "\",null,null,null]]");
       }},
      {"a project", "GET", "/projects/" + kUuid, {}, {}, {"GET /projects/" + kUuid},
       [](const Json& r) { EXPECT_EQ(r["_network_revision"], 3); }},
      {"twenty-one digests", "POST", "/network/assets/check", Json{{"digests", twentyOne}}, {}, {}, {},
       kInvalidPhotoSelection},
      {"an uppercase digest", "POST", "/network/assets/check", Json{{"digests", {std::string(64, 'A')}}}, {}, {}, {},
       kInvalidPhotoChecksum},
      {"a product without an id", "POST", "/network/products", Json{{"product", {{"id", ""}}}}, {}, {}, {},
       kOpenProductListing},
      {"an asset itself", "GET", "/assets/" + kUuid, {}, {}, {}, {}, kActionUnavailable},
      {"metadata of a non-uuid", "GET", "/assets/abc/meta", {}, {}, {}, {}, kActionUnavailable},
      {"a project summary without a flag", "GET", "/network/projects/" + kUuid, {}, {}, {}, {}, kActionUnavailable},
      {"PUT settings", "PUT", "/settings", {}, {}, {}, {}, kActionUnavailable},
      {"DELETE settings", "DELETE", "/settings", {}, {}, {}, {}, kActionUnavailable},
      {"a bad project id", "GET", "/projects/has%20space", {}, {}, {}, {}, kInvalidProjectId},
      {"a dot segment under a project", "POST", "/projects/" + kUuid + "/slides/../archive", {}, {}, {}, {},
       kActionUnavailable},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    // The server keeps its requests across rows, so this count marks where the current row's share
    // of the log begins.
    const std::size_t before = server.requests().size();
    if (route.check) {
      route.check(call(route.method, route.path, route.body, route.query));
    } else {
      EXPECT_EQ(failure(route.method, route.path, route.body, route.query).message(), route.fails);
    }
    std::vector<std::string> sent = log();
    sent.erase(sent.begin(), sent.begin() + long(before));
    // A job is polled once a second until it is ready: how often depends on the loopback's pace.
    while (sent.size() > route.sent.size() && sent.back() == sent[sent.size() - 2] && sent.back().starts_with("GET /jobs/"))
      sent.pop_back();
    // For the detail row, a log of one detail request and three equal polls has four entries
    // against two expected; the loop above drops two polls and the lists match. Differences other
    // than repeated polls still fail.
    EXPECT_EQ(sent, route.sent);
  }
  // Oldest first. The product with an empty id was refused, so it must not show up here.
  EXPECT_EQ(transport->rememberedProducts(), (std::vector<std::string>{"p1", "demo-1", "p9"}));
}

TEST_F(CloudRoutingTest, RepliesThatAreNotObjectsAreIncomplete) {
  // Valid JSON of the wrong kind: an array, a string and null must all give the same error as they
  // are not objects.
  for (const char* body : {"[1,2]", "\"text\"", "null"}) {
    SCOPED_TRACE(body);
    server.script("GET", "/api/korvel/config", FakeResponse::json(body));
    EXPECT_EQ(failure("GET", "/config").message(), kIncompleteReply);
  }
  server.script("GET", "/api/korvel/config", FakeResponse::json("[]"));
  EXPECT_EQ(call("GET", "/health")["ok"], true) << "health drops the reply";
  // Health ignores the body of a good reply but not the status, so a 503 must still reach the
  // caller as an error.
  server.script("GET", "/api/korvel/config", FakeResponse::json(R"({"detail":"Down for maintenance."})", 503));
  const ApiException down = failure("GET", "/health");
  EXPECT_EQ(down.statusCode(), 503) << "the server's failure passes through";
}

TEST_F(CloudRoutingTest, AChangedAccountSendsNothingAndDropsALateReply) {
  api->token = "another-token-0123456789abcdefgh";
  EXPECT_EQ(failure("GET", "/projects").message(), kAccountChanged);
  EXPECT_TRUE(server.requests().empty());
  // The matching token has to be back, or the second half would be refused before sending, just
  // like the first.
  api->token = cloud.token;

  server.hold(true);
  PendingTask<Json> pending(transport->request("GET", "/projects"));
  // The account may change only once the request has reached the server. Changing it earlier would
  // repeat the first case instead of testing a late reply.
  ASSERT_TRUE(spinUntil([&] { return server.heldReplies() == 1; }));
  // Only the workspace differs this time, the token still matches, so either one changing must
  // count as another account.
  api->workspace = "cloud:someone-else";
  server.release();
  ASSERT_TRUE(drive(pending, clock));
  ASSERT_TRUE(pending.failed());
  EXPECT_EQ(pending.errorAs<ApiException>()->message(), kAccountChanged);
}

TEST_F(CloudRoutingTest, MediaSummariesRefuseIncompleteMetadata) {
  const std::string path = "/api/korvel/projects/" + kUuid + "/media";
  const Json row = *cloud.project(kUuid);
  Json noRevision = row;
  noRevision.erase("revision");
  // 9007199254740992 is 2^53, where doubles stop holding every integer, and it is already too
  // large. The last entry has no size either, but a missing size alone is accepted further down,
  // so that is not what makes it fail.
  const std::vector<std::pair<const char*, Json>> bad = {
      {"negative size", Json{{"project", row}, {"media_size_bytes", -1}}},
      {"too large", Json{{"project", row}, {"media_size_bytes", 9007199254740992ull}}},
      {"a real size", Json{{"project", row}, {"media_size_bytes", 1.5}}},
      {"no revision", Json{{"project", noRevision}, {"media_size_bytes", 5}}},
      {"another project", Json{{"project", Json{{"id", "x"}, {"updated", 1}, {"revision", 1}}}}},
  };
  for (const auto& [name, body] : bad) {
    SCOPED_TRACE(name);
    server.script("GET", QByteArray::fromStdString(path), FakeResponse::json(body.dump()));
    // This flag opens the summary route just as media_sizes does below; with neither, the table
    // expects kActionUnavailable.
    EXPECT_EQ(failure("GET", "/network/projects/" + kUuid, {}, KorvelQuery{{"callout_identity_version", "1"}}).message(),
              kIncompleteMedia);
  }
  server.script("GET", QByteArray::fromStdString(path),
                FakeResponse::json(Json{{"project", row}, {"library_details_version", 1}, {"retention", "30d"},
                                        {"unavailable_sources", Json::array()}}.dump()));
  const Json summary = call("GET", "/network/projects/" + kUuid, {}, KorvelQuery{{"media_sizes", "1"}});
  // A size the server leaves out becomes an explicit null, so the key is still there for callers.
  EXPECT_TRUE(summary["media_size_bytes"].is_null());
  EXPECT_EQ(summary["retention"], "30d");
  // The order of the keys is compared too, and it is not alphabetical, so this holds only while
  // Json keeps insertion order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project_id", "updated", "asset_signature", "media_size_bytes",
                                            "library_details_version", "retention", "unavailable_sources"}));
}

TEST_F(CloudRoutingTest, TheSixtyFifthProductDropsTheLeastRecentlyRemembered) {
  for (int i = 1; i <= 64; ++i) call("POST", "/network/products", Json{{"product", {{"id", "p" + std::to_string(i)}}}});
  // After the loop the order is p1 to p64. Repeating p1 moves it to the end without adding an
  // entry, which leaves p2 as the oldest.
  call("POST", "/network/products", Json{{"product", {{"id", "p1"}}}});  // p1 again: now the newest
  call("POST", "/network/products", Json{{"product", {{"id", "p65"}}}});
  const std::vector<std::string> ids = transport->rememberedProducts();
  // Adding p65 pushes out p2, leaving p3 to p64, then p1, then p65: 62 + 2 = 64 entries.
  ASSERT_EQ(ids.size(), 64u);
  EXPECT_EQ(ids.front(), "p3");
  EXPECT_EQ(ids[ids.size() - 2], "p1");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p2"), 0);
}

TEST_F(CloudRoutingTest, LookupJobsEndReadyFailedOrStillRunning) {
  const std::string job = "11111111-2222-4333-8444-555555555555";
  // Starts a lookup that answers with a queued job, then gives every poll of that job the same
  // state. Each state used here must end in an error, whose text is returned.
  const auto lookup = [&](const std::string& state, const Json& detail) {
    server.script("GET", "/api/korvel/products/store",
                  FakeResponse::json(Json{{"job", {{"id", job}, {"state", "queued"}}}}.dump()));
    server.route("GET", QByteArray::fromStdString("/api/korvel/jobs/" + job),
                 FakeResponse::json(Json{{"job", {{"id", job}, {"state", state}, {"detail", detail}}}}.dump()));
    return failure("GET", "/products/store").message();
  };
  // With a null detail the caller gets a general text; the next case shows that a detail string
  // from the server replaces it.
  EXPECT_EQ(lookup("failed", nullptr), "The lookup could not finish.");
  EXPECT_EQ(lookup("interrupted", "The shop is private."), "The shop is private.");
  const Duration started = clock.monotonic();
  EXPECT_EQ(lookup("running", nullptr), "The lookup is still running. Open the saved result to check its progress.");
  // A job that never leaves "running" is given up no sooner than 240 seconds after the start, as
  // measured on the fixture's clock.
  EXPECT_GE(clock.monotonic() - started, std::chrono::seconds(240));
  // The count covers the whole test: one poll for each of the two lookups that ended, then about
  // one per second for 240 seconds with two to spare.
  EXPECT_LE(count("GET", "/jobs/"), 2u + 242u) << "one poll a second";

  server.script("GET", "/api/korvel/products/store", FakeResponse::json(R"({"job":{"id":"not-a-uuid"}})"));
  EXPECT_EQ(failure("GET", "/products/store").message(), kInvalidJobId);
  server.script("GET", "/api/korvel/products/store", FakeResponse::json(R"({"products":[]})"));
  EXPECT_EQ(call("GET", "/products/store"), (Json{{"products", Json::array()}})) << "no job: the lookup ended at once";
}

}  // namespace
}  // namespace korvel::testing
