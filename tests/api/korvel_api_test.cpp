/*
 * Tests the API client against a fake HTTP server, a fake in-process store and hooks, checking
 * which of them answers a call and what is sent. The server passes each request to the fixture's
 * respond function, which a test may replace between calls. runTask drives one call to its end,
 * while PendingTask holds calls open so that they overlap. The counts of requests, connections,
 * store calls and hook calls then show which calls were joined, diverted, cancelled or sent again.
 */
#include "api/korvel_api.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "linking/korvel_diagnostics.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/fake_image_store.h"
#include "support/memory_platform.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeImageStore;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

// Gives lower-case hex, the form the expected cache scopes and the digest paths are compared in.
std::string sha256(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Hooks must return a task, so this wraps a finished value in one. The parameter is taken by
// value, so it lives in the coroutine's own frame.
Task<Json> ready(Json value) { co_return value; }
Task<QByteArray> readyBytes(QByteArray value) { co_return value; }

struct HookCall {
  std::string method;
  std::string path;
  // Optional, so that a call without a query can be told from one with an empty query.
  std::optional<KorvelQuery> query;
  Json body;
};

// The order of the members matters: makeApi reads diagnostics and server, so both stand before
// api, and respond stands before the server whose handler calls it.
class KorvelApiTest : public ::testing::Test {
 protected:
  // Each call gives a separate client with the same base, token and diagnostics, which the tests
  // of joined calls rely on.
  std::shared_ptr<KorvelApi> makeApi() {
    KorvelApiOptions options;
    options.base = server.base();
    options.token = "secret";
    options.diagnostics = diagnostics;
    return KorvelApi::create(options);
  }
  void installHook() {
    // Records the call before answering it, with the query and body as the client passed them on,
    // so tests can see what the client added.
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
      hookCalls.push_back({method, path, query, body});
      return ready(Json{{"from", "hook"}});
    };
  }

  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<KorvelDiagnostics> diagnostics = std::make_shared<KorvelDiagnostics>();
  std::function<FakeResponse(const FakeRequest&)> respond = [](const FakeRequest&) {
    return FakeResponse::json(R"({"from":"http"})");
  };
  // Looks respond up at each request, so a function assigned in the middle of a test takes effect
  // from the next request.
  FakeHttpServer server{[this](const FakeRequest& r) { return respond(r); }};
  std::shared_ptr<KorvelApi> api = makeApi();
  // The path prefixes this store claims. "/health" is not among them, so that path shows what
  // happens to an unclaimed one.
  std::shared_ptr<FakeImageStore> store = std::make_shared<FakeImageStore>(std::vector<std::string>{"/config", "/projects", "/assets/"});
  std::vector<HookCall> hookCalls;
};

TEST_F(KorvelApiTest, RoutesToHookThenHandlerThenHttp) {
  api->localStore = store;
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"from", "handler"}}));
  // The store is set but does not claim this path, so the call falls through to HTTP.
  EXPECT_EQ(runTask(api->get("/health")), (Json{{"from", "http"}}));
  installHook();
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"from", "hook"}}));
  EXPECT_EQ(runTask(api->delete_("/projects/p1")), (Json{{"from", "hook"}}));
  EXPECT_EQ(hookCalls.at(1).method, "DELETE");
  // The one call is the first get; once the hook was installed, the store was not asked again for
  // the same path.
  EXPECT_EQ(store->calls.size(), 1u);
}

TEST_F(KorvelApiTest, RemoteWorkspaceNeverAnswersInProcess) {
  api->localStore = store;
  api->remoteWorkspace = true;
  // The store claims this path, so it is the remote flag alone that turns it away.
  EXPECT_FALSE(api->handlesLocally("/config"));
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"from", "http"}}));
  installHook();
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"from", "hook"}}));
  EXPECT_TRUE(store->calls.empty());
  // This is the get made before the hook was installed; the hook took the second one.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer secret");
  EXPECT_EQ(server.requests()[0].header("content-type"), "application/json");
}

TEST_F(KorvelApiTest, BytesAndUploadRoutes) {
  api->localStore = store;
  api->assetHook = [](std::string path) { return readyBytes(QByteArray::fromStdString("asset:" + path)); };
  EXPECT_EQ(runTask(api->bytes("/assets/a.png")), "asset:/assets/a.png");  // even though the handler claims it
  // The asset hook is set here too, but this is no asset path, so the store that claims
  // "/projects" answers.
  EXPECT_EQ(runTask(api->bytes("/projects/p1/export.zip")), "handler-bytes");

  // An upload with only a request hook goes over HTTP, as raw PNG bytes.
  api->localStore.reset();
  installHook();
  EXPECT_EQ(runTask(api->upload("/projects/p1/photo", QByteArray("\x89PNG", 4))), (Json{{"from", "http"}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "PUT");
  EXPECT_EQ(server.requests()[0].header("content-type"), "image/png");
  EXPECT_EQ(server.requests()[0].body, QByteArray("\x89PNG", 4));
  // The installed hook was passed over: it takes JSON calls, not the bytes of an upload.
  EXPECT_TRUE(hookCalls.empty());

  // A handler that claims the path takes the upload as PUT with the bytes.
  api->localStore = store;
  runTask(api->upload("/projects/p1/photo", "png"));
  ASSERT_EQ(store->calls.back().method, "PUT");
  EXPECT_EQ(std::get<QByteArray>(store->calls.back().body), "png");
}

TEST_F(KorvelApiTest, ControlChannelCopiesTheConnectionButNotTheHandler) {
  api->localStore = store;
  api->workspace = "library:src1";
  auto channel = api->createControlChannel();
  EXPECT_EQ(channel->base, api->base);
  EXPECT_EQ(channel->token, "secret");
  EXPECT_EQ(channel->workspace, api->workspace);
  EXPECT_EQ(channel->diagnostics, diagnostics);
  // The connection is copied but the store is not, so a path the store claims goes over HTTP from
  // the channel.
  EXPECT_EQ(channel->localStore, nullptr);
  EXPECT_EQ(runTask(channel->get("/config")), (Json{{"from", "http"}}));
  installHook();
  // A channel made after the hook was set carries it.
  EXPECT_EQ(runTask(api->createControlChannel()->get("/config")), (Json{{"from", "hook"}}));
  EXPECT_TRUE(store->calls.empty());
}

// Method and path decide together: POST to "/network/projects" is guarded, while GET and PATCH to
// the same path are not.
TEST(SnapshotGuard, GuardedRoutes) {
  struct Case {
    const char* method;
    const char* path;
    bool guarded;
  } cases[] = {
      {"GET", "/network/projects/p1", true},          {"GET", "/network/projects", false},
      {"POST", "/network/projects", true},            {"POST", "/network/projects/metadata", true},
      {"POST", "/network/ack", true},                 {"POST", "/network/adopt", true},
      {"GET", "/network/edit-journal", true},         {"POST", "/network/edit-journal/ack", true},
      {"PATCH", "/network/projects", false},          {"POST", "/network/projects/p1", false},
      {"GET", "/network/ack", false},                 {"GET", "/projects/p1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshotGuardedRoute(c.method, c.path), c.guarded) << c.method << " " << c.path;
}

TEST_F(KorvelApiTest, GuardMarkerComesFirstOnEveryRoute) {
  installHook();
  // A guarded GET carries the marker in its query, a guarded POST in its body.
  runTask(api->get("/network/projects/p1", KorvelQuery{{"callout_identity_version", "1"}}));
  runTask(api->get("/network/projects"));
  runTask(api->post("/network/ack", Json{{"ids", {"a"}}}));
  // An array has no place for a named entry, so this body must arrive unchanged although the route
  // is guarded.
  runTask(api->post("/network/ack", Json::array({1, 2})));
  EXPECT_EQ(hookCalls[0].query, (KorvelQuery{{"network_snapshot_guard_version", "1"}, {"callout_identity_version", "1"}}));
  // An unguarded call gains nothing, not even an empty query.
  EXPECT_EQ(hookCalls[1].query, std::nullopt);
  // Compares the dumped text, because comparing parsed objects might not show which key comes
  // first.
  EXPECT_EQ(hookCalls[2].body.dump(), R"({"network_snapshot_guard_version":1,"ids":["a"]})");
  EXPECT_EQ(hookCalls[3].body.dump(), "[1,2]");

  // Over HTTP the marker is the first query entry too; a caller's own value wins.
  api->requestHook = nullptr;
  runTask(api->get("/network/projects/p1", KorvelQuery{{"callout_identity_version", "1"}}));
  // The caller's 2 stands, and the marker is not added a second time.
  runTask(api->get("/network/projects/p1", KorvelQuery{{"network_snapshot_guard_version", "2"}}));
  EXPECT_EQ(server.requests().at(0).query, "network_snapshot_guard_version=1&callout_identity_version=1");
  EXPECT_EQ(server.requests().at(1).query, "network_snapshot_guard_version=2");
}

TEST_F(KorvelApiTest, ConcurrentWritesOfOneSavedRequestSendOnce) {
  // Numbers the answers, so equal values show that both callers got the same response and not two
  // alike.
  int sent = 0;
  respond = [&](const FakeRequest&) { return FakeResponse::json(R"({"n":)" + std::to_string(++sent) + "}"); };
  const Json body = {{"request_id", "r1"}, {"name", "serum"}};
  // Both writes start before either is waited for, so the second finds the first still in flight.
  PendingTask<Json> first(api->post("/projects", body));
  PendingTask<Json> second(api->post("/projects", body));
  // The same id with other details is refused at once; the first write goes on.
  PendingTask<Json> changed(api->post("/projects", Json{{"request_id", "r1"}, {"name", "cream"}}));
  // Checks done without waiting: the refusal must come from the client itself, not from an answer
  // of the server.
  ASSERT_TRUE(changed.done());
  EXPECT_EQ(changed.errorAs<ApiException>()->message(), korvel_texts::kDuplicateRequest);
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_EQ(first.value(), (Json{{"n", 1}}));
  EXPECT_EQ(second.value(), (Json{{"n", 1}}));
  // Three calls led to one request: the second joined the first, and the changed one was refused
  // before sending.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"request_id":"r1","name":"serum"})");
  EXPECT_EQ(server.requests()[0].header("content-type"), "application/json; charset=utf-8");

  // Once it has ended, the id may be sent again with any body.
  EXPECT_EQ(runTask(api->post("/projects", Json{{"request_id", "r1"}, {"name", "cream"}})), (Json{{"n", 2}}));
}

// Each row starts a write, changes one thing, then starts the same write again; the expected
// number of sends tells whether the second joined the first. A new token does not part them, a new
// workspace does, and a request id that is a number does not join writes at all.
TEST_F(KorvelApiTest, WhatMakesTwoWritesOne) {
  const Json body = {{"request_id", "r1"}};
  struct Case {
    const char* name;
    std::function<void(KorvelApi&)> between;
    bool numericId;
    std::size_t sends;
  } cases[] = {
      {"same client and scope", [](KorvelApi&) {}, false, 1},
      {"token changed", [](KorvelApi& a) { a.token = "other"; }, false, 1},
      {"workspace changed", [](KorvelApi& a) { a.workspace = "nas:n1|ff"; }, false, 2},
      {"numeric request id", [](KorvelApi&) {}, true, 2},
  };
  for (const auto& c : cases) {
    auto client = makeApi();
    // The server's list grows over the whole test, so each row counts from where it began.
    const std::size_t before = server.requests().size();
    const Json sent = c.numericId ? Json{{"request_id", 7}} : body;
    PendingTask<Json> first(client->post("/projects", sent));
    // Must run between the two starts: the first write is under way with the old settings when the
    // second is compared with it.
    c.between(*client);
    PendingTask<Json> second(client->post("/projects", sent));
    ASSERT_TRUE(first.waitDone() && second.waitDone()) << c.name;
    EXPECT_EQ(server.requests().size() - before, c.sends) << c.name;
  }
  // Two clients never share a write.
  auto a = makeApi();
  auto b = makeApi();
  const std::size_t before = server.requests().size();
  // Same body and same scope, yet two sends, because joined writes are kept per client. Image
  // reads differ: they join across clients.
  PendingTask<Json> first(a->post("/projects", body));
  PendingTask<Json> second(b->post("/projects", body));
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_EQ(server.requests().size() - before, 2u);
}

TEST_F(KorvelApiTest, AFailedSavedRequestFailsEveryJoinedCallerAndIsSentAfresh) {
  // The answer is a failure with a detail text, which is expected as the message of the exception.
  respond = [](const FakeRequest&) { return FakeResponse::json(R"({"detail":"Busy."})", 503); };
  const Json body = {{"request_id", "r9"}};
  PendingTask<Json> first(api->post("/projects", body));
  PendingTask<Json> second(api->post("/projects", body));
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_EQ(first.errorAs<ApiException>()->message(), "Busy.");
  EXPECT_EQ(second.errorAs<ApiException>()->statusCode(), 503);
  // One request failed for both callers; the joined one did not retry by itself.
  EXPECT_EQ(server.requests().size(), 1u);
  respond = [](const FakeRequest&) { return FakeResponse::json("{}"); };
  // The failed write is no longer held under its id, so the same body goes out as a second
  // request.
  runTask(api->post("/projects", body));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KorvelApiTest, ConcurrentImageReadsOfOneScopeShareOneRead) {
  // Echoes the path, so the values below also prove that the address without a leading slash was
  // completed.
  respond = [](const FakeRequest& r) {
    FakeResponse response;
    response.body = r.path;
    return response;
  };
  // This and the next address differ by the leading slash alone and must count as one image.
  PendingTask<QByteArray> a(api->imageBytes("assets/a.png"));
  PendingTask<QByteArray> b(api->imageBytes("/assets/a.png"));
  auto other = makeApi();  // another client of the same scope joins too
  PendingTask<QByteArray> c(other->imageBytes("/assets/a.png"));
  ASSERT_TRUE(a.waitDone() && b.waitDone() && c.waitDone());
  EXPECT_EQ(a.value(), "/assets/a.png");
  EXPECT_EQ(c.value(), "/assets/a.png");
  EXPECT_EQ(server.requests().size(), 1u);
  // Sharing lasts while a read is in flight. Nothing is kept after it ends, so this one is sent
  // again.
  runTask(api->imageBytes("/assets/a.png"));
  EXPECT_EQ(server.requests().size(), 2u);
}

// The scope is a digest of a text whose form depends on the setup: a cloud workspace, a plain
// connection, or a local store. The steps build on each other, so their order matters.
TEST_F(KorvelApiTest, ImageCacheScopeByWorkspaceHandlerOrConnection) {
  api->workspace = "cloud:acc1";
  EXPECT_EQ(api->imageCacheScope(), sha256("cloud|cloud:acc1"));
  EXPECT_TRUE(api->korvelCloud());

  // The workspace must go first, or the scope would still be named after it and not after the
  // connection.
  api->workspace.reset();
  const std::string remote = api->imageCacheScope();
  EXPECT_EQ(remote, sha256("remote|" + server.base() + "|secret|null|null"));
  // The token is part of a remote scope, so images read with one token are not found under
  // another.
  api->token = "new";
  EXPECT_NE(api->imageCacheScope(), remote);

  api->localStore = std::make_shared<FakeImageStore>(std::vector<std::string>{"/assets/"}, "library:src1");
  // With no workspace on the client, the store's own one names the scope.
  EXPECT_EQ(api->imageCacheScope(), sha256("local|library:src1"));
  api->workspace = "library:src2";
  // A workspace set on the client goes before the store's.
  EXPECT_EQ(api->imageCacheScope(), sha256("local|library:src2"));
}

TEST_F(KorvelApiTest, ImageAddressesAndHeaders) {
  EXPECT_EQ(api->imageUrl("https://cdn.example/x.png"), "https://cdn.example/x.png");
  EXPECT_EQ(api->imageUrl("assets/x.png"), server.base() + "/assets/x.png");
  EXPECT_EQ(api->imageUrl("/assets/x.png"), server.base() + "/assets/x.png");
  // An absolute address to another host gets no headers, so the token stays with the client's own
  // base.
  EXPECT_TRUE(api->imageHeaders("http://cdn.example/x.png").empty());
  EXPECT_EQ(api->imageHeaders("assets/x.png"), (std::map<std::string, std::string>{{"Authorization", "Bearer secret"}}));
  EXPECT_EQ(api->headers().at("Content-Type"), "application/json");
  // Never the token in clear text to another computer.
  api->base = "http://192.168.1.20:8787";
  EXPECT_TRUE(api->imageHeaders("assets/x.png").empty());
}

TEST_F(KorvelApiTest, CancelReadRequestsEndsOnlyTheMatchingGets) {
  // Stalled answers keep every call open until something on the client's side ends it.
  respond = [](const FakeRequest&) { return FakeResponse::of(FakeResponse::Action::stall); };
  PendingTask<Json> config1(api->get("/config"));
  PendingTask<Json> config2(api->get("/config", KorvelQuery{{"a", "b"}}));
  PendingTask<Json> postConfig(api->post("/config", Json::object()));
  PendingTask<Json> health(api->get("/health"));
  // Gives the calls time to start, so the count covers all four.
  testing::spin(30);
  EXPECT_EQ(api->inFlightCount(), 4u);
  // Matches GETs by path without the query, so both reads of "/config" end. The POST to the same
  // path goes on, since a write may already have taken effect.
  api->cancelReadRequests({"/config"});
  // Nothing is waited for here: the cancelled calls must be finished when cancelReadRequests
  // returns.
  ASSERT_TRUE(config1.done() && config2.done());
  for (const auto* task : {&config1, &config2}) {
    auto error = task->errorAs<ApiException>();
    ASSERT_TRUE(error);
    // The message is the one for an unreachable server, so the failure kind is what tells a
    // cancelled call apart.
    EXPECT_EQ(error->transportFailure(), KorvelTransportFailure::cancelled);
    EXPECT_EQ(error->message(), korvel_texts::kUnreachable);
  }
  EXPECT_FALSE(postConfig.done());
  EXPECT_FALSE(health.done());
  EXPECT_EQ(api->inFlightCount(), 2u);

  respond = [](const FakeRequest&) { return FakeResponse::json("{}"); };
  EXPECT_EQ(runTask(api->get("/config")), Json::object());
  // Not repeated: one request each.
  EXPECT_EQ(server.requests().size(), 5u);

  // Unlike the cancel above, close ends everything still open, writes included.
  api->close();
  ASSERT_TRUE(postConfig.waitDone() && health.waitDone());
  EXPECT_EQ(health.errorAs<ApiException>()->transportFailure(), KorvelTransportFailure::cancelled);
  EXPECT_EQ(api->inFlightCount(), 0u);
}

TEST_F(KorvelApiTest, AfterCloseANewGetOpensANewConnection) {
  runTask(api->get("/config"));
  runTask(api->get("/config"));
  EXPECT_EQ(server.connections(), 1);  // the pool keeps its connection
  // Drops the kept connection but leaves the client usable: the next get opens the second
  // connection.
  api->close();
  EXPECT_EQ(runTask(api->get("/config")), (Json{{"from", "http"}}));
  EXPECT_EQ(server.connections(), 2);
}

// A write takes a connection of its own, so libcurl never resends it over a kept connection that
// turned out dead; only a read, or bytes PUT to their own content address, may ride a kept one.
TEST_F(KorvelApiTest, OnlyWhatMayGoTwiceRidesAKeptConnection) {
  // The content address of the bytes "photo" that the uploads below send.
  const std::string digest = sha256("photo");
  struct Case {
    const char* what;
    std::function<Task<Json>(KorvelApi&)> send;
    bool keeps;
  };
  // The rows that must not ride a kept connection each miss one condition: the last part is a
  // name, the folder is another, the digest is in capitals, or the call is a post.
  const std::vector<Case> cases = {
      {"a read", [](KorvelApi& a) { return a.get("/config"); }, true},
      {"an asset under its digest", [&](KorvelApi& a) { return a.upload("/network/assets/" + digest, "photo"); }, true},
      {"an asset under a name", [](KorvelApi& a) { return a.upload("/network/assets/photo.png", "photo"); }, false},
      {"an upload elsewhere",
       [&](KorvelApi& a) { return a.upload("/network/images/" + digest, "photo"); }, false},
      {"a digest in capitals",
       [&](KorvelApi& a) { return a.upload("/network/assets/" + QByteArray::fromStdString(digest).toUpper().toStdString(), "photo"); },
       false},
      {"a post", [](KorvelApi& a) { return a.post("/projects", Json::object()); }, false},
  };
  for (const Case& c : cases) {
    runTask(api->get("/config"));  // a kept connection to ride
    const int before = server.connections();
    runTask(c.send(*api));
    // Sent twice, so a call that needs its own connection opens two. That also shows the second
    // does not reuse the connection of the first.
    runTask(c.send(*api));
    // The get above has already left a connection open, so a call that may ride it adds none.
    EXPECT_EQ(server.connections() - before, c.keeps ? 0 : 2) << c.what;
  }
}

TEST(KorvelMaps, ListsOfMapsOnly) {
  // Null stands for a missing list and gives an empty one; an object, or a list with a number in
  // it, throws instead of being skipped.
  EXPECT_TRUE(maps(nullptr).empty());
  EXPECT_EQ(maps(Json::array({{{"a", 1}}})), (std::vector<Json>{{{"a", 1}}}));
  EXPECT_THROW(maps(Json::object()), Json::type_error);
  EXPECT_THROW(maps(Json::array({1})), Json::type_error);
  // A named constant, so its content can be compared after the call.
  const Json kept = Json::array({{{"a", 1}}});
  EXPECT_EQ(maps(kept).size(), 1u);
  EXPECT_EQ(kept, Json::array({{{"a", 1}}})) << "a list the caller keeps is copied, not emptied";
}

}  // namespace
}  // namespace korvel
