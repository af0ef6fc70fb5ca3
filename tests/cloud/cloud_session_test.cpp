/*
 * Drives a CloudSession through real requests to a fake account server, with an in-memory keychain
 * and preference store and a clock that tests advance by hand. Most cases sign in through the
 * fixture, route a reply, send a call, then compare three places that must agree: the session's
 * own fields, the process-wide preference scope and the saved keychain item. Races are staged by
 * holding replies at the server or writes in the store, changing something meanwhile, and then
 * releasing them. Steps that the session keeps private are reached through CloudSessionTesting.
 */
#include "cloud/cloud_session.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/platform/secure_store.h"
#include "base/wait_at_most.h"
#include "cloud/preference_scope.h"

#include "cloud_session_testing.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccountServer;
using testing::FakeClock;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using testing::spin;

// Two identities whose tokens and account ids both differ, so an assertion can tell which of them
// survived a switch.
const std::string kToken = "tok-0123456789abcdefghijklmn";
const std::string kNewToken = "tok-newer-0123456789abcdefghij";
const std::string kAccount = std::string(64, 'a');
const std::string kNewAccount = std::string(64, 'b');

const QString kService = kAccountKeychainService;
const QString kItem = kSessionKeychainItem;

// Member order matters here: the session is built last because its arguments come from the server,
// and the fake clock and platform are already in place by then. The preference scope and the
// session instance are static state shared by the whole process, so they are reset around each
// test.
class CloudSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { KorvelPreferenceScope::reset(); }
  void TearDown() override {
    // The hook may capture locals of the test body, which no longer exist at this point, so it is
    // replaced before the session is released and the scope is reset.
    CloudSession::setBeforeAccountSwitch({});
    CloudSession::releaseInstance();
    testing::processEvents();  // calls of the dropped session end
    KorvelPreferenceScope::reset();
  }

  // Signed in as `token`, with its keychain item and a verified-account cache saved.
  void signIn(const std::string& token, const std::string& account) {
    // The identity is set directly, without a server call, and the saved traces are written
    // afterwards. The cache goes to the platform store under its plain key, outside the account
    // prefix, so tests look it up there even after the scope has changed.
    CloudSessionTesting::signIn(session, token, account);
    runTask(platform.secureStore->write(kService, kItem, QByteArray::fromStdString(token)));
    runTask(platform.preferences->setString(kVerifiedAccountPreference, QString::fromStdString("cache of " + token)));
  }

  // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. The
  // placeholder exception lets the caller's comparisons fail normally instead of reading an empty
  // optional.
  template <typename T>
  static ApiException apiFailure(const PendingTask<T>& task) {
    EXPECT_TRUE(task.done());
    auto error = task.template errorAs<ApiException>();
    EXPECT_TRUE(error.has_value()) << "the call did not fail with an ApiException";
    return error.value_or(ApiException("no failure"));
  }
  // Without a body the session sends a GET, with one a POST, so the caller picks the method by
  // passing a body or leaving it out.
  ApiException failureOf(std::string path, std::optional<Json> body = std::nullopt) {
    PendingTask<Json> task(session.request(std::move(path), std::move(body)));
    EXPECT_TRUE(task.waitDone());
    return apiFailure(task);
  }

  FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  testing::ScopedMemoryPlatform platform;
  FakeAccountServer server;
  // A fresh instance for each test. The fixture holds only a reference, and TearDown gives the
  // instance up, so the reference must not be used after that.
  CloudSession& session = CloudSession::resetInstance({server.origin(), server.pinnedClient()});
};

TEST_F(CloudSessionTest, SignInPathsCarryNoAuthorizationAndEveryCallSaysItIsNative) {
  // Signed in first, so a missing authorization header can only come from the path and not from a
  // missing token.
  signIn(kToken, kAccount);
  struct Case {
    const char* path;
    bool post;
    bool authorized;
  };
  // The last two rows pin down the exemption: "/api/account/link-device/extra" extends an exempt
  // path and still carries the token, so the exempt path is not matched as a mere prefix.
  const Case cases[] = {
      {"/api/account/password/login", true, false},
      {"/api/account/password/register", true, false},
      {"/api/account/link-device", true, false},
      {"/api/account/native/authorize/start", true, false},
      {"/api/account/native/passkey/options", true, false},
      {"/api/account", false, true},
      {"/api/korvel/settings", true, true},
      {"/api/account/link-device/extra", true, true},
      {"/api/account/passkey/enroll/start", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server.route(c.post ? "POST" : "GET", c.path, FakeResponse::json(R"({"ok":true})"));
    const Json body = {{"name", "Zoë ✓"}};
    Json reply = runTask(c.post ? session.request(c.path, body) : session.request(c.path));
    EXPECT_EQ(reply, (Json{{"ok", true}}));
    const FakeRequest& sent = server.requests().back();
    EXPECT_EQ(sent.method, c.post ? "POST" : "GET");
    EXPECT_EQ(sent.header("authorization"), c.authorized ? QByteArray::fromStdString("Bearer " + kToken) : QByteArray());
    EXPECT_EQ(sent.header("x-korvel-client"), "native");
    if (c.post) {
      EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(sent.body, QString::fromUtf8(R"({"name":"Zoë ✓"})").toUtf8());
    } else {
      EXPECT_EQ(sent.header("content-type"), "application/json");
      EXPECT_TRUE(sent.body.isEmpty());
    }
  }
}

// The 401 belongs to the identity that sent the call. Since another one has signed in meanwhile,
// the caller gets a 409 with the account-changed message, and the newer identity keeps its token,
// scope, keychain item and cache.
TEST_F(CloudSessionTest, A401ForACallOfAnEarlierIdentityLeavesTheNewerOneAlone) {
  signIn(kToken, kAccount);
  server.route("GET", "/api/account", FakeResponse::json(R"({"detail":"expired"})", 401));
  // Holding starts before the call, otherwise the 401 could arrive before the switch and sign out
  // the first identity.
  server.hold(true);
  PendingTask<Json> call(session.request("/api/account"));
  // A loaded machine can take longer than a fixed pause to deliver the request.
  ASSERT_TRUE(testing::spinUntil([this] { return server.heldReplies() == 1; }));
  signIn(kNewToken, kNewAccount);
  server.release();
  ASSERT_TRUE(call.waitDone());

  ApiException error = apiFailure(call);
  EXPECT_EQ(error.statusCode(), 409);
  EXPECT_EQ(error.message(), kAccountChangedMessage);
  EXPECT_EQ(session.token(), kNewToken);
  EXPECT_EQ(session.accountId(), kNewAccount);
  EXPECT_EQ(KorvelPreferenceScope::accountId(), QString::fromStdString(kNewAccount));
  EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(kNewToken));
  EXPECT_TRUE(platform.preferences->containsKey(kVerifiedAccountPreference));
  // Signing out on a 401 sets this preference, so its absence shows that the clean-up did not run
  // at all.
  EXPECT_FALSE(platform.preferences->containsKey(kAccountItemMigratedPreference));
}

TEST_F(CloudSessionTest, A401ClearsTheSavedSessionOnlyOutsideTheSignInPaths) {
  struct Case {
    const char* path;
    bool post;
    const char* message;
    bool signsOut;
  };
  const Case cases[] = {
      {"/api/account", false, kSignInToContinueMessage, true},
      {"/api/korvel/devices", false, kSignInToContinueMessage, true},
      {"/api/account/password/login", true, kSignInToContinueMessage, false},
      {"/api/account/link-device", true, kLinkCodeRejectedMessage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A case that signs out leaves this mark behind. It is removed so that the next case starts
    // without it and can prove whether its own reply set it.
    runTask(platform.preferences->remove(kAccountItemMigratedPreference));
    signIn(kToken, kAccount);
    const std::int64_t generation = session.generation();
    int notified = 0;
    // Connected after signIn(), so only signals caused by the call itself are counted.
    auto connection = QObject::connect(&session, &CloudSession::changed, [&] { ++notified; });
    server.route(c.post ? "POST" : "GET", c.path, FakeResponse::json(R"({"detail":"no"})", 401));

    ApiException error = failureOf(c.path, c.post ? std::optional<Json>(Json::object()) : std::nullopt);
    // The slot refers to `notified`, which ends with this loop pass while the session lives on, so
    // the connection must not outlast the pass.
    QObject::disconnect(connection);
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.message(), c.message);
    if (c.signsOut) {
      EXPECT_EQ(session.token(), std::nullopt);
      EXPECT_EQ(session.accountId(), std::nullopt);
      // The whole sign-out moves the generation by exactly one and emits changed() once, although
      // the token, the account id, the scope and the saved items all go.
      EXPECT_EQ(session.generation(), generation + 1);
      EXPECT_EQ(KorvelPreferenceScope::accountId(), std::nullopt);
      EXPECT_EQ(session.accountIdChanges().value(), std::nullopt);
      EXPECT_EQ(notified, 1);
      EXPECT_EQ(platform.preferences->getBool(kAccountItemMigratedPreference), true);
      EXPECT_EQ(platform.secureStore->item(kService, kItem), std::nullopt);
      EXPECT_FALSE(platform.preferences->containsKey(kVerifiedAccountPreference));
    } else {
      // On a sign-in path a 401 means that the offered credentials were refused. It says nothing
      // about the identity already held, so that one stays complete.
      EXPECT_EQ(session.token(), kToken);
      EXPECT_EQ(session.generation(), generation);
      EXPECT_EQ(notified, 0);
      EXPECT_FALSE(platform.preferences->containsKey(kAccountItemMigratedPreference));
      EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(kToken));
      EXPECT_TRUE(platform.preferences->containsKey(kVerifiedAccountPreference));
    }
  }
}

TEST_F(CloudSessionTest, RepliesMapToTheServersDetailOrAFixedSentence) {
  signIn(kToken, kAccount);
  // Replaces the whole header list of its own copy of the reply, so the given type is the only
  // Content-Type that is sent.
  auto withType = [](FakeResponse r, const char* type) {
    r.headers = {{"Content-Type", type}};
    return r;
  };
  struct Case {
    const char* name;
    FakeResponse reply;
    std::optional<int> status;
    std::string message;
  };
  const std::string detail239(239, 'd');
  const std::string detail240(240, 'd');
  // 238 letters and one character outside the BMP: 239 code points, 240 UTF-16 units.
  const std::string astral240 = std::string(238, 'd') + "\xF0\x9F\x98\x80";
  // A text detail is shown if it has at most 239 UTF-16 units after cleaning; otherwise the status
  // picks a fixed sentence, with 429 having its own. Cleaning removes characters and puts nothing
  // in their place: "Sign in", U+0007 and " again." become "Sign in again.", and the direction
  // override and the line end vanish too. A 200 whose body is valid JSON but no object fails
  // without a status code, hence the nullopt rows.
  const Case cases[] = {
      {"detail of 239 shown", FakeResponse::json(Json{{"detail", detail239}}.dump(), 400), 400, detail239},
      {"detail of 240 replaced", FakeResponse::json(Json{{"detail", detail240}}.dump(), 400), 400, kServerFailedMessage},
      {"detail counted in UTF-16 units", FakeResponse::json(Json{{"detail", astral240}}.dump(), 422), 422,
       kServerFailedMessage},
      {"detail in Latin-1 text", withType(FakeResponse::json("{\"detail\":\"Caf\xE9\"}", 403), "text/plain"), 403,
       "Café"},
      {"detail with controls and direction overrides",
       FakeResponse::json(Json{{"detail", "\u202eSign in\u0007 again.\r\n"}}.dump(), 403), 403, "Sign in again."},
      {"detail of only controls", FakeResponse::json(Json{{"detail", "\u2066\u0000"}}.dump(), 400), 400,
       kServerFailedMessage},
      {"429 without detail", FakeResponse::json(R"({"error":"slow down"})", 429), 429, kTooManyAttemptsMessage},
      {"429 with a detail that is no text", FakeResponse::json(R"({"detail":["x"]})", 429), 429, kTooManyAttemptsMessage},
      {"500 with an HTML body", withType(FakeResponse::json("<html>oops</html>", 500), "text/html"), 500,
       kServerFailedMessage},
      {"200 with a list", FakeResponse::json(R"([{"account_id":"x"}])"), std::nullopt, kInvalidAccountResponseMessage},
      {"200 with a number", FakeResponse::json("7"), std::nullopt, kInvalidAccountResponseMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Routing the same method and path again replaces the reply of the previous row.
    server.route("GET", "/api/account", c.reply);
    ApiException error = failureOf("/api/account");
    EXPECT_EQ(error.statusCode(), c.status);
    EXPECT_EQ(error.message(), c.message);
  }

  server.route("GET", "/api/account", FakeResponse::json("not json"));
  // Text that is no JSON at all fails with a FormatException, so this call can't go through
  // failureOf(), which expects an ApiException.
  PendingTask<Json> notJson(session.request("/api/account"));
  ASSERT_TRUE(notJson.waitDone());
  EXPECT_TRUE(notJson.errorAs<FormatException>().has_value());
  EXPECT_EQ(session.token(), kToken);  // none of these signs anybody out
}

TEST_F(CloudSessionTest, AHeldReplyFailsAfter25SecondsAndItsTransferIsAborted) {
  signIn(kToken, kAccount);
  server.route("GET", "/api/account", FakeResponse::json(R"({"account_id":"x"})"));
  server.hold(true);
  PendingTask<Json> call(session.request("/api/account"));
  // The request must have reached the server before the clock moves, so that the timeout hits a
  // transfer that is really under way.
  ASSERT_TRUE(testing::spinUntil([this] { return server.heldReplies() == 1; }));
  clock.advance(24'999ms);
  // Lets the event loop run in real time, so a timeout that fired too early would show up in the
  // next check.
  spin(20);
  EXPECT_FALSE(call.done());
  clock.advance(1ms);
  // 24,999 ms plus 1 ms reach the limit of 25 s exactly. The call has to be finished as soon as
  // the clock has advanced, without waiting for the server, whose reply is still held.
  ASSERT_TRUE(call.done());
  auto error = call.errorAs<KorvelTimeoutException>();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), kAccountTimeoutMessage);
  EXPECT_EQ(error->statusCode(), std::nullopt);
  // Failing the caller is not enough: the transfer itself must be gone too, or a late reply would
  // still have a connection to arrive on.
  EXPECT_EQ(session.client()->activeTransfers(), 0);
  EXPECT_EQ(session.token(), kToken);
}

// The demo identity has a token and an account id like any other, so it is the demo flag that
// stops the request here.
TEST_F(CloudSessionTest, TheDemoSendsNothingAndLogoutOnlyClearsIt) {
  CloudSessionTesting::setDemo(session);
  // With this route in place, a request that got out would succeed, and failureOf() would report
  // that.
  server.route("GET", "/api/account", FakeResponse::json("{}"));
  ApiException error = failureOf("/api/account");
  EXPECT_EQ(error.message(), kDemoOfflineMessage);
  EXPECT_EQ(error.statusCode(), std::nullopt);

  runTask(session.logout());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(session.demo());
  EXPECT_EQ(session.token(), std::nullopt);
  // The demo has nothing saved, so neither setting it up nor logging out may touch the keychain.
  EXPECT_TRUE(platform.secureStore->log.empty());
}

// requestId() is static and needs no session, hence a plain TEST without the fixture. The pattern
// fixes the version digit 4 at the start of the third group and the variant digit, 8 to b, at the
// start of the fourth.
TEST(CloudSessionRequestId, IsARandomVersion4Uuid) {
  const KorvelRegex pattern = korvelRegex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = CloudSession::requestId();
    ASSERT_TRUE(pattern.test(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// An action that writes one keychain item; `fail` makes it fail after the write.
Task<> writeItem(std::shared_ptr<testing::MemorySecureStore> store, QString name, bool fail) {
  // The parameters are taken by value because the coroutine can be suspended here after its caller
  // has returned, and references could then point at objects that are gone.
  co_await store->write(kService, name, "x");
  // Thrown after the write, so the store's log shows the order even of actions that fail.
  if (fail) throw SecureStoreError("refused");
}

TEST_F(CloudSessionTest, KeychainActionsRunInOrderWhateverBecameOfTheFirst) {
  auto store = platform.secureStore;
  // The lambdas are not coroutines themselves. They pass their captures on as arguments, so the
  // running task does not depend on the lambda staying alive.
  std::function<Task<>()> failing = [store] { return writeItem(store, "first", true); };
  std::function<Task<>()> second = [store] { return writeItem(store, "second", false); };
  PendingTask<void> a(CloudSessionTesting::secure(session, failing));
  PendingTask<void> b(CloudSessionTesting::secure(session, second));
  // Waiting for the second action is enough, since it can't finish before the first has ended.
  ASSERT_TRUE(b.waitDone());
  EXPECT_TRUE(a.errorAs<SecureStoreError>().has_value());
  EXPECT_FALSE(b.failed());
  EXPECT_EQ(store->log, (std::vector<QString>{"write first", "write second"}));

  // The store holds the first action past its caller's 8 s; the queue keeps its order.
  store->log.clear();
  // From here the names and the order differ: `second` is handed over first and `failing` after
  // it, so the expected log begins with "write second", then "write first".
  store->hold();
  PendingTask<void> held(CloudSessionTesting::secure(session, second));
  PendingTask<void> next(CloudSessionTesting::secure(session, failing));
  clock.advance(7'999ms);
  EXPECT_FALSE(held.done());
  clock.advance(1ms);
  ASSERT_TRUE(held.done());
  EXPECT_TRUE(held.errorAs<WaitTimeout>().has_value());
  // The second caller times out at the same moment although its action has not started: the 8 s
  // count from the call, not from the action's turn in the queue.
  EXPECT_TRUE(next.errorAs<WaitTimeout>().has_value());
  std::function<Task<>()> third = [store] { return writeItem(store, "third", false); };
  PendingTask<void> queued(CloudSessionTesting::enqueueSecure(session, third));
  EXPECT_TRUE(store->log.empty());
  // A timeout gives up only the caller's wait. Both actions still run once the store answers, and
  // the third, queued after the timeouts, comes behind them.
  store->release();
  ASSERT_TRUE(queued.waitDone());
  EXPECT_FALSE(queued.failed());
  EXPECT_EQ(store->log, (std::vector<QString>{"write second", "write first", "write third"}));
}

TEST_F(CloudSessionTest, LogoutTellsTheServerWithTheOldTokenWhileTheSavedSessionGoes) {
  // Both passes must tell the server. They differ in whether the keychain item survives and
  // whether logout() ends with the store's error.
  for (bool deleteFails : {false, true}) {
    SCOPED_TRACE(deleteFails ? "the delete fails" : "the delete succeeds");
    signIn(kToken, kAccount);
    platform.secureStore->failRemoves = deleteFails;
    server.route("POST", "/api/account/logout", FakeResponse::json("{}"));
    server.hold(true);
    PendingTask<void> logout(session.logout());
    // The reply is held from here on, so the checks below see the state in the middle of a logout:
    // the token and the keychain delete have not waited for the server.
    ASSERT_TRUE(testing::spinUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_EQ(session.token(), std::nullopt);
    EXPECT_EQ(platform.secureStore->log.back(), "remove " + kItem);
    EXPECT_EQ(platform.secureStore->item(kService, kItem).has_value(), deleteFails);
    EXPECT_FALSE(logout.done()) << "logout ends only after the server call";
    server.hold(false);
    server.release();
    ASSERT_TRUE(logout.waitDone());
    // The failed delete is reported at the end and does not keep the server call from being sent.
    EXPECT_EQ(logout.errorAs<SecureStoreError>().has_value(), deleteFails);

    // A copy, so the checks don't depend on how long the list from requestsTo() lives.
    const FakeRequest sent = server.requestsTo("/api/account/logout").back();
    EXPECT_EQ(sent.method, "POST");
    // The session's token was already empty while this call was pending, so logout has to take the
    // token before it clears the identity.
    EXPECT_EQ(sent.header("authorization"), QByteArray::fromStdString("Bearer " + kToken));
    EXPECT_EQ(sent.body, "{}");
  }
}

TEST_F(CloudSessionTest, TheOldAccountsServicesAreToldBeforeTheScopeMoves) {
  std::vector<std::optional<QString>> seen;
  // Records which account is active at the moment of the call. Seeing the old id proves that the
  // hook runs before the scope moves; after the move it would see nullopt.
  CloudSession::setBeforeAccountSwitch([&] { seen.push_back(KorvelPreferenceScope::accountId()); });
  CloudSessionTesting::clearIdentity(session);  // nobody active: the scope does not move
  EXPECT_TRUE(seen.empty());
  signIn(kToken, kAccount);
  // Signing in is only preparation here, so whatever the hook recorded meanwhile is dropped.
  seen.clear();
  CloudSessionTesting::clearIdentity(session);
  EXPECT_EQ(seen, (std::vector<std::optional<QString>>{QString::fromStdString(kAccount)}));
  EXPECT_EQ(KorvelPreferenceScope::accountId(), std::nullopt);
}

TEST_F(CloudSessionTest, ClearingTheIdentityKeepsRestoredAndMakesEveryStampStale) {
  signIn(kToken, kAccount);
  // A stamp ties work to the identity that began it. Clearing the identity is enough to make it
  // stale, even before anybody else signs in.
  const SessionStamp before = session.stamp();
  CloudSessionTesting::clearIdentity(session);
  EXPECT_FALSE(CloudSessionTesting::current(session, before));
  // A stale invalidation touches nothing of the identity that came after.
  signIn(kNewToken, kNewAccount);
  // Called with the old stamp while the new identity is active. Without the stamp check this would
  // remove the newer token and its keychain item.
  runTask(CloudSessionTesting::invalidate(session, before));
  EXPECT_EQ(session.token(), kNewToken);
  EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(kNewToken));
}

}  // namespace
}  // namespace korvel
