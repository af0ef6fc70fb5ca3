/*
 * Checks that replies to certain GET requests are kept on disk per account and handed back when
 * the server cannot be reached. The fixture gives the cache a scripted handler, a temporary folder
 * and a changeable identity. A typical test lets one request succeed, waits for the write to
 * settle, makes the handler throw, and then looks at whether the next request gets the copy or the
 * failure. The last two tests work as a pair: a child process writes without end and the parent
 * kills it.
 */
#include "cloud_workspace/cloud_workspace_cache.h"

#include "base/api_exception.h"
#include "base/event_loop.h"
#include "base/http_client.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/restart_child.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

const std::string kAccount(64, 'a');
const std::string kProject = "0b6f2a3c-1d4e-4f50-8a6b-7c8d9e0f1a2b";

// A wrapped handler that answers from a script and counts what reached it.
struct ScriptedHandler {
  std::vector<std::string> seen;
  std::function<Json(const std::string& method, const std::string& path)> answer = [](const std::string&,
                                                                                       const std::string& path) {
    return Json{{"answered", path}};
  };
  // Runs before the answer, while the request is out (an account switch, say).
  std::function<void()> whileOut;

  // Static, with the handler as a pointer and the strings by value, so the coroutine frame holds
  // what it needs after the calling lambda has returned. The request is recorded before the first
  // suspension, so even a request whose reply is later dropped shows up in `seen`.
  static Task<Json> respond(ScriptedHandler* self, std::string method, std::string path) {
    self->seen.push_back(method + " " + path);
    co_await yieldToEventLoop();
    if (self->whileOut) self->whileOut();
    co_return self->answer(method, path);
  }
};

class CloudWorkspaceCacheTest : public ::testing::Test {
 protected:
  // A cache's folder is made on a worker: a test that ends sooner waits for it, and for the workers of
  // caches it already dropped, whose threads would otherwise outlive the program's leak check.
  ~CloudWorkspaceCacheTest() override {
    testing::spinUntil([this] { return (!cache || cache->settled()) && shortLivedWorkersInFlight() == 0; }, 10000);
  }
  QTemporaryDir support;
  CloudSessionIdentity identity{std::string("token-1"), 3, kAccount};
  ScriptedHandler handler;

  std::shared_ptr<CloudWorkspaceCache> makeCache() {
    // The lambdas point at the fixture's handler and identity, so a test can change either one
    // after the cache exists. The identity is copied out afresh at each call, which is how an
    // account switch becomes visible to a live cache.
    auto* h = &handler;
    auto* id = &identity;
    return CloudWorkspaceCache::create(
        [h](std::string method, std::string path, Json, std::optional<KorvelQuery>) {
          return ScriptedHandler::respond(h, std::move(method), std::move(path));
        },
        kAccount, support.path(), [id] { return *id; });
  }
  // Declared last because makeCache uses the folder, the identity and the handler, and members are
  // initialized in the order they are declared.
  std::shared_ptr<CloudWorkspaceCache> cache = makeCache();

  Json get(const std::string& path, std::optional<KorvelQuery> query = std::nullopt) {
    return runTask(cache->request("GET", path, Json::object(), std::move(query)));
  }
  // Expects the request to fail and returns its error. An exception of another type becomes a
  // placeholder ApiException, so the caller's check on the message or status fails instead of the
  // test reading an empty optional.
  ApiException failure(const std::string& path, std::optional<KorvelQuery> query = std::nullopt) {
    PendingTask<Json> pending(cache->request("GET", path, Json::object(), std::move(query)));
    EXPECT_TRUE(pending.waitDone());
    EXPECT_TRUE(pending.failed()) << path;
    return pending.errorAs<ApiException>().value_or(ApiException("(not an ApiException)"));
  }
  void settle() { runTask(cache->writesSettled()); }
  QStringList files() const {
    return QDir(cache->folder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }
  void failWith(std::function<void()> thrower) {
    handler.answer = [thrower](const std::string&, const std::string&) -> Json {
      thrower();
      return Json();
    };
  }
};

ApiException withStatus(int status) {
  ApiException::Options options;
  options.statusCode = status;
  return ApiException("Server said " + std::to_string(status), options);
}

TEST_F(CloudWorkspaceCacheTest, RequestKeysShareFilesOnlyWhenTheyName) {
  EXPECT_EQ(CloudWorkspaceCache::requestKey_("/projects", KorvelQuery{{"dashboard", "1"}}), "/projects");
  // The dashboard entry is dropped, the rest is sorted by name, and values are form-encoded: b
  // comes before tag, é becomes its two UTF-8 bytes %C3%A9, & becomes %26 and the space becomes +.
  EXPECT_EQ(CloudWorkspaceCache::requestKey_("/projects", KorvelQuery{{"tag", "a b"}, {"dashboard", "1"}, {"b", "é&"}}),
            "/projects?b=%C3%A9%26&tag=a+b");
  // For a single project the dashboard entry stays in the key, so that reply and the plain one get
  // separate keys.
  EXPECT_EQ(CloudWorkspaceCache::requestKey_("/projects/" + kProject, KorvelQuery{{"dashboard", "1"}}),
            "/projects/" + kProject + "?dashboard=1");
  EXPECT_EQ(CloudWorkspaceCache::key_("/projects"),
            QCryptographicHash::hash("/projects", QCryptographicHash::Sha256).toHex().toStdString());

  struct Case {
    std::string method, path;
    bool cacheable;
  } cases[] = {
      {"GET", "/projects", true},
      {"GET", "/projects/" + kProject, true},
      {"GET", "/projects/0B6F2A3C-1D4E-4F50-8A6B-7C8D9E0F1A2B", false},
      {"GET", "/projects/" + kProject + "/slides", false},
      {"POST", "/projects", false},
      {"PATCH", "/projects/" + kProject, false},
      {"DELETE", "/projects/" + kProject, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CloudWorkspaceCache::cacheable_(c.method, c.path), c.cacheable) << c.method << " " << c.path;
}

TEST_F(CloudWorkspaceCacheTest, TheDashboardListAndThePlainListShareOneCopyWhateverTheQueryOrder) {
  handler.answer = [](const std::string&, const std::string&) { return Json::array({Json{{"id", "first"}}}); };
  get("/projects", KorvelQuery{{"dashboard", "1"}});
  get("/projects", KorvelQuery{{"b", "2"}, {"a", "1"}});
  settle();
  // The first request is keyed /projects and the second /projects?a=1&b=2, hence two files.
  EXPECT_EQ(files().size(), 2) << files().join(",").toStdString();
  failWith([] { throw withStatus(503); });
  EXPECT_EQ(get("/projects"), Json::array({Json{{"id", "first"}}}));
  EXPECT_EQ(get("/projects", KorvelQuery{{"a", "1"}, {"b", "2"}}), Json::array({Json{{"id", "first"}}}));
  // A query that was never answered has no copy: the request's own failure comes back.
  EXPECT_EQ(failure("/projects", KorvelQuery{{"a", "9"}}).statusCode(), 503);

  QFile stored(cache->fileOf("/projects"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const Json record = Json::parse(stored.readAll().toStdString());
  // The record carries its account and request key beside the value, so a reader can refuse a file
  // that belongs to something else, as the test of foreign files expects.
  EXPECT_EQ(record, (Json{{"account", kAccount}, {"path", "/projects"}, {"value", Json::array({{{"id", "first"}}})}}));
}

TEST_F(CloudWorkspaceCacheTest, ARefusalPassesOnAndAnUnreachableServerGetsTheCopy) {
  const std::string path = "/projects/" + kProject;
  get(path);
  settle();
  // The 4xx cases are answers from a server that was reached, so an old copy must not hide them.
  // The 5xx cases and the failures without a status say nothing about the project itself, so the
  // copy stands in.
  struct Case {
    const char* what;
    std::function<void()> thrower;
    bool servedFromCopy;
  } cases[] = {
      {"404", [] { throw withStatus(404); }, false},
      {"409", [] { throw withStatus(409); }, false},
      {"401", [] { throw withStatus(401); }, false},
      {"503", [] { throw withStatus(503); }, true},
      {"500", [] { throw withStatus(500); }, true},
      {"refused connection", [] { throw HttpError(HttpError::Kind::socket, "Connection refused", 111); }, true},
      {"transport failure without a status",
       [] {
         ApiException::Options o;
         o.transportFailure = KorvelTransportFailure{};
         throw ApiException("Could not reach the server.", o);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failWith(c.thrower);
    PendingTask<Json> pending(cache->request("GET", path));
    ASSERT_TRUE(pending.waitDone());
    if (c.servedFromCopy) {
      ASSERT_FALSE(pending.failed());
      EXPECT_EQ(pending.value(), (Json{{"answered", path}}));
    } else {
      ASSERT_TRUE(pending.failed());
      EXPECT_EQ(pending.errorAs<ApiException>()->message(), c.thrower ? std::string("Server said ") + c.what : "");
    }
  }
  // An upper-case id is not cached, so it has no copy to fall back on.
  failWith([] { throw withStatus(503); });
  EXPECT_EQ(failure("/projects/0B6F2A3C-1D4E-4F50-8A6B-7C8D9E0F1A2B").statusCode(), 503);
}

TEST_F(CloudWorkspaceCacheTest, ForeignOversizedAndBrokenFilesCountAsNoCopy) {
  const QString file = cache->fileOf("/projects");
  ASSERT_TRUE(QDir().mkpath(cache->folder()));
  auto write = [&](const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  };
  const QByteArray good =
      QByteArray::fromStdString(Json{{"account", kAccount}, {"path", "/projects"}, {"value", Json::array()}}.dump());
  // A value padded to exactly one byte over the limit.
  QByteArray oversized = good;
  // The spaces go in just before the closing brace, where JSON allows them, so the text still
  // parses and only its size can cause a refusal. With a good copy of g bytes, 8,388,609 - g
  // spaces are added.
  oversized.insert(oversized.size() - 1, QByteArray(kCloudCacheLargestFile + 1 - good.size(), ' '));
  ASSERT_EQ(oversized.size(), kCloudCacheLargestFile + 1);
  QByteArray atLimit = oversized;
  // Takes out one padding space, the byte before the closing brace, which brings the size to
  // 8,388,608 and shows that the limit itself is still accepted.
  atLimit.remove(atLimit.size() - 2, 1);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool found;
  } cases[] = {
      {"a good copy", good, true},
      {"a copy of exactly 8,388,608 bytes", atLimit, true},
      {"another account's copy",
       QByteArray::fromStdString(Json{{"account", "other"}, {"path", "/projects"}, {"value", 1}}.dump()), false},
      {"a copy of another request",
       QByteArray::fromStdString(Json{{"account", kAccount}, {"path", "/projects?a=1"}, {"value", 1}}.dump()), false},
      {"not JSON", "{\"account\":", false},
      {"a list", "[]", false},
      {"8,388,609 bytes", oversized, false},
  };
  failWith([] { throw withStatus(502); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases rewrite one file under one cache, so a value remembered from an accepted case
    // would make a later bad file pass as found.
    write(c.bytes);
    PendingTask<Json> pending(cache->request("GET", "/projects"));
    ASSERT_TRUE(pending.waitDone(20000));
    EXPECT_EQ(!pending.failed(), c.found);
  }
}

TEST_F(CloudWorkspaceCacheTest, AnAccountSwitchDropsTheReplyAndRefusesLaterRequests) {
  handler.whileOut = [this] { identity.accountId = std::string(64, 'b'); };
  const ApiException late = failure("/projects");
  EXPECT_EQ(late.message(), kCloudCacheAccountChanged);
  EXPECT_EQ(late.statusCode(), std::nullopt);
  settle();
  EXPECT_TRUE(files().isEmpty()) << "the late reply was written";

  handler.seen.clear();
  handler.whileOut = nullptr;
  EXPECT_EQ(failure("/projects").message(), kCloudCacheReopenLibrary);
  EXPECT_TRUE(handler.seen.empty()) << "the request reached the transport";

  // A new token or a new session generation ends the cache the same way; going back does not revive it.
  for (auto change : {std::function<void(CloudSessionIdentity&)>([](auto& i) { i.token = "token-2"; }),
                      std::function<void(CloudSessionIdentity&)>([](auto& i) { ++i.generation; })}) {
    identity = {std::string("token-1"), 3, kAccount};
    auto fresh = makeCache();
    EXPECT_TRUE(fresh->active());
    change(identity);
    EXPECT_FALSE(fresh->active());
  }
}

TEST_F(CloudWorkspaceCacheTest, TheLastReplyStaysAndAnInterruptedWriteLeavesTheOlderCopyReadable) {
  int n = 0;
  handler.answer = [&n](const std::string&, const std::string&) { return Json{{"n", ++n}}; };
  const std::string path = "/projects/" + kProject;
  // The three requests do not wait for one another's writes, so a write may still be under way
  // when the next reply arrives. The reply with n = 3 must be the one that stays.
  for (int i = 0; i < 3; ++i) get(path);
  settle();
  ASSERT_EQ(files(), QStringList{QFileInfo(cache->fileOf(path)).fileName()}) << "no pending file may stay";
  // What a process killed between the pending write and the rename leaves behind.
  {
    QFile torn(cache->fileOf(path) + ".7d0f1c2e-3b4a-4c5d-8e6f-0a1b2c3d4e5f.pending");
    ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
    torn.write("{\"account\":\"");
  }
  // The next home of the account reads what the last complete write left.
  cache = makeCache();
  failWith([] { throw HttpError(HttpError::Kind::socket, "Connection refused", 111); });
  EXPECT_EQ(get(path), (Json{{"n", 3}}));
}

TEST_F(CloudWorkspaceCacheTest, TwoFailuresOfOneRequestReadTheFileOnce) {
  get("/projects");
  settle();
  failWith([] { throw withStatus(503); });
  std::atomic<int> reads = 0;
  setShortLivedWorkerProbe([&reads](const QString&) { ++reads; });
  // Both requests start before either is awaited, so their failures overlap and the second can
  // share the read the first began.
  PendingTask<Json> first(cache->request("GET", "/projects"));
  PendingTask<Json> second(cache->request("GET", "/projects"));
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  // The probe refers to the local counter, so it is removed before that counter goes out of scope;
  // the fixture's destructor still waits for workers after that.
  setShortLivedWorkerProbe(nullptr);
  EXPECT_FALSE(first.failed());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(reads, 1);
}

// Run by the test below in a child process: writes ever newer large copies of one project into the
// parent's folder until the parent kills it.
TEST(CloudWorkspaceCacheChild, WritesCopiesUntilKilled) {
  const auto setup = restartChildSetup();
  // In an ordinary run of the whole test program there is no setup, and without this skip the loop
  // below would never end.
  if (!setup) GTEST_SKIP() << "started by AChildKilledDuringAWriteLeavesACompleteCopy";
  ScriptedHandler handler;
  int n = 0;
  handler.answer = [&n](const std::string&, const std::string&) {
    // The count starts at 1, which sets the child's copies apart from the parent's n = 0. The
    // padding is 4,194,304 characters, large enough to stretch the write yet under the
    // 8,388,608-byte limit, so a finished copy is still accepted.
    return Json{{"n", ++n}, {"pad", std::string(4 << 20, 'x')}};
  };
  const CloudSessionIdentity identity{std::string("token-1"), 3, kAccount};
  auto cache = CloudWorkspaceCache::create(
      [h = &handler](std::string method, std::string path, Json, std::optional<KorvelQuery>) {
        return ScriptedHandler::respond(h, std::move(method), std::move(path));
      },
      kAccount, setup->dir, [identity] { return identity; });
  for (;;) {
    runTask(cache->request("GET", "/projects/" + kProject));
    runTask(cache->writesSettled());
  }
}

TEST_F(CloudWorkspaceCacheTest, AChildKilledDuringAWriteLeavesACompleteCopy) {
  const std::string path = "/projects/" + kProject;
  handler.answer = [](const std::string&, const std::string&) { return Json{{"n", 0}}; };
  get(path);
  settle();
  const QString folder = cache->folder();
  RestartChild child(std::string(), support.path(), "CloudWorkspaceCacheChild.WritesCopiesUntilKilled");
  // A pending file in the folder means the child has begun a write and not yet renamed it. The
  // child may still finish that rename before the kill lands, which is why both outcomes are
  // accepted below.
  ASSERT_TRUE(child.killWhen([&] {
    return !QDir(folder).entryList({QStringLiteral("*.pending")}, QDir::Files).isEmpty();
  })) << child.transcript();
  // The next cache of the account, offline, reads the older copy or one the child finished: never a torn one.
  cache = makeCache();
  failWith([] { throw HttpError(HttpError::Kind::socket, "Connection refused", 111); });
  const Json copy = get(path);
  ASSERT_TRUE(copy.contains("n")) << copy.dump().substr(0, 200);
  // n = 0 is the parent's copy, which has no padding. Any other n came from the child, and its
  // padding must have the full length.
  if (copy["n"] != 0) EXPECT_EQ(copy["pad"].get<std::string>().size(), std::size_t(4 << 20));
}

}  // namespace
}  // namespace korvel::testing
