// Restore, sign-in and refresh of the account session against the HTTPS fake.
#include "cloud/cloud_session.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/named_channel.h"
#include "base/platform/secure_store.h"
#include "cloud/preference_scope.h"

#include "cloud_session_testing.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccountServer;
using testing::FakeClock;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

// Both tokens are 28 characters long, above the 24 that the password sign-in test shows to be
// enough, so a test that uses them does not fail on length.
const std::string kToken = "tok-0123456789abcdefghijklmn";
const std::string kOtherToken = "tok-other-0123456789abcdefgh";
const std::string kAccount = std::string(64, 'a');
const QString kService = kAccountKeychainService;
const QString kItem = kSessionKeychainItem;

// The record has an approved application and no terms_required, so a refresh that gets it also
// goes on to the config. The name differs from the "Your korvel" a session shows for a record
// without one, so a test can tell whether this record was applied.
std::string accountRecord(const std::string& id = kAccount) {
  return Json{{"account_id", id}, {"name", "Mara"}, {"credits", 7}, {"application", {{"status", "approved"}}}}.dump();
}

// Each test gets its own memory platform, server and clock, while the session is an instance
// CloudSession holds and the fixture only points to. Members are destroyed in reverse order, so
// the clock outlives the platform and the server.
class CloudAccountTest : public ::testing::Test {
 protected:
  // The clock is installed and both routes are answered before the session is built, so that
  // nothing the session does can meet the real time or an unrouted path. Tests replace a route
  // when they need another answer.
  void SetUp() override {
    KorvelPreferenceScope::reset();
    clock = std::make_unique<FakeClock>();
    setAppClock(clock.get());
    server.route("GET", "/api/account", FakeResponse::json(accountRecord()));
    server.route("GET", "/api/korvel/config", FakeResponse::json(R"({"changes_version":1})"));
    newSession();
  }
  // The order matters: the session goes first, then the event loop runs so that its open calls
  // finish while server, platform and clock still exist. The app clock is cleared last, before the
  // fixture frees the FakeClock it points to.
  void TearDown() override {
    CloudSession::releaseInstance();
    testing::processEvents();  // calls of the dropped session end
    KorvelPreferenceScope::reset();
    setAppClock(nullptr);
  }

  // A new process over the same stores.
  CloudSession& newSession() {
    // The preference scope is process-wide state, so it is reset here as a real restart would do;
    // otherwise the account of the previous session would still select the preferences. The stores
    // in platform stay as they are. References to the earlier session must not be used after this
    // call.
    KorvelPreferenceScope::reset();
    session = &CloudSession::resetInstance({server.origin(), server.pinnedClient()});
    return *session;
  }
  // Puts the token where a finished sign-in leaves it: the item under the current service plus the
  // flag that the item was moved. The log is cleared at the end so that tests see only the
  // keychain calls the session makes itself.
  void saveToken(const std::string& token) {
    runTask(platform.secureStore->write(kService, kItem, QByteArray::fromStdString(token)));
    runTask(platform.preferences->setBool(kAccountItemMigratedPreference, true));
    platform.secureStore->log.clear();
  }
  // The count runs over the whole test, across sessions, because newSession keeps the same server.
  int accountReads() const { return int(server.requestsTo("/api/account").size()); }
  template <typename T>
  static ApiException apiFailure(PendingTask<T>& task) {
    // ASSERT macros need a void function, so a timeout is recorded with EXPECT and the code goes
    // on. A task that succeeded or failed with another type yields the text "no ApiException",
    // which makes the caller's message check fail instead of reading an empty optional.
    EXPECT_TRUE(task.waitDone());
    return task.template errorAs<ApiException>().value_or(ApiException("no ApiException"));
  }

  std::unique_ptr<FakeClock> clock;
  testing::ScopedMemoryPlatform platform;
  FakeAccountServer server;
  CloudSession* session = nullptr;
};

TEST_F(CloudAccountTest, AFirstStartReadsNoKeychainItem) {
  for (bool olderPlace : {false, true}) {
    SCOPED_TRACE(olderPlace ? "an older keychain place exists" : "no older keychain place");
    // Set before newSession so that the new session starts with the older place already there or
    // absent.
    platform.secureStore->older = olderPlace ? std::optional<QString>("older service") : std::nullopt;
    newSession();
    runTask(session->restore());
    EXPECT_TRUE(session->restored());
    EXPECT_EQ(session->accountId(), std::nullopt);
    // The empty log covers both rounds: restore reports through previousMacSignInAvailable that an
    // older place exists without a logged access to the store. Reading the item is left to
    // restorePreviousMacSignIn.
    EXPECT_TRUE(platform.secureStore->log.empty());
    EXPECT_EQ(session->previousMacSignInAvailable(), olderPlace);
    EXPECT_EQ(accountReads(), 0);
  }
}

TEST_F(CloudAccountTest, ConcurrentRestoresShareOneKeychainRead) {
  saveToken(kToken);
  PendingTask<void> first(session->restore());
  // Started before the first restore is waited for, and with the argument that the retry after a
  // locked keychain uses. Even this form has to join the running restore: one keychain read and
  // one account read serve both callers.
  PendingTask<void> second(session->restore(true));
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(std::count(platform.secureStore->log.begin(), platform.secureStore->log.end(), "read " + kItem), 1);
  EXPECT_EQ(accountReads(), 1);
}

// Runs the same call twice, first with an older place that holds no item, then with a token in it.
// The first failure must leave the session able to try again.
TEST_F(CloudAccountTest, UsingASavedSignInMovesTheOlderItemOrSaysThereIsNone) {
  platform.secureStore->older = QString("older service");
  runTask(session->restore());
  ASSERT_TRUE(session->previousMacSignInAvailable());
  PendingTask<void> none(session->restorePreviousMacSignIn());
  EXPECT_EQ(apiFailure(none).message(), kSignInToContinueMessage);

  // Written directly instead of through saveToken, which would fill the current service and set
  // the moved flag itself. The last two checks would then prove nothing about the move.
  runTask(platform.secureStore->write("older service", kItem, QByteArray::fromStdString(kToken)));
  runTask(session->restorePreviousMacSignIn());
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_FALSE(session->previousMacSignInAvailable());
  EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(kToken));
  EXPECT_EQ(platform.preferences->getBool(kAccountItemMigratedPreference), true);
}

// The test does not set locked back to false between the two calls; they differ in the argument
// true. The retry runs on the same session, so a failed restore must not count as done.
TEST_F(CloudAccountTest, ALockedKeychainFailsTheAutomaticRestoreAndTheRetryRestores) {
  saveToken(kToken);
  platform.secureStore->locked = true;
  PendingTask<void> automatic(session->restore());
  ASSERT_TRUE(automatic.waitDone());
  EXPECT_TRUE(automatic.errorAs<SecureStoreError>().has_value());
  // Were restored() true here, the failure would look like a finished start without an account.
  // The item must also survive, since a failed read says nothing about whether the token is good.
  EXPECT_FALSE(session->restored());
  EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(kToken));

  PendingTask<void> retry(session->restore(true));
  ASSERT_TRUE(retry.waitDone());
  EXPECT_FALSE(retry.failed());
  EXPECT_TRUE(session->restored());
  EXPECT_EQ(session->token(), kToken);
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_TRUE(session->online());
  EXPECT_EQ(session->config(), (Json{{"changes_version", 1}}));
}

// Each case writes the cache in an online session, then starts a second session under a 503 and
// looks at whether the account opens. The 29 days are 29 * 86,400,000 = 2,505,600,000 ms, and the
// limit is exclusive: that exact age is refused, 1 ms less is applied.
TEST_F(CloudAccountTest, TheVerifiedAccountCacheOpensTheAccountOfflineWhileFreshAndBound) {
  struct Case {
    const char* name;
    std::string restoreToken;
    Duration age;  // negative: written in the future
    bool applied;
  };
  const Case cases[] = {
      {"exactly 29 days old", kToken, 2'505'600'000ms, false},
      {"1 ms younger", kToken, 2'505'599'999ms, true},
      {"1 s in the future", kToken, -1s, false},
      {"tagged under another token", kOtherToken, 1h, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good refresh under kToken writes the cache.
    runTask(platform.preferences->remove(kVerifiedAccountPreference));
    // A negative age moves the writing forward instead of letting the reader fall below the base
    // time. For -1s the cache is written at 1,800,000,001 s and read at 1,800,000,000 s; for 1h it
    // is written at the base and read 3,600 s later.
    const Duration writtenAt = std::chrono::seconds(1'800'000'000) + std::max(Duration(0), -c.age);
    FakeClock writer(writtenAt);
    setAppClock(&writer);
    saveToken(kToken);
    newSession();
    runTask(session->restore());
    ASSERT_EQ(session->accountId(), kAccount);
    ASSERT_TRUE(platform.preferences->containsKey(kVerifiedAccountPreference));

    // The next start is offline, `age` later.
    FakeClock reader(writtenAt + c.age);
    setAppClock(&reader);
    // Replaces the saved token for the second start. In the last case it is kOtherToken, so the
    // cache is fresh by age but belongs to another token and must not open the account.
    saveToken(c.restoreToken);
    // With the account route down, an account id after restore can come only from the cache. The
    // restore itself still succeeds and counts as restored, with or without a usable cache.
    server.route("GET", "/api/account", FakeResponse::json(R"({"detail":"down"})", 503));
    newSession();
    runTask(session->restore());
    EXPECT_TRUE(session->restored());
    EXPECT_FALSE(session->online());
    EXPECT_EQ(session->accountId().has_value(), c.applied);
    if (c.applied) {
      EXPECT_EQ(session->name(), "Mara");
    }
    // The config read online comes back with the account, so its features stay on offline.
    EXPECT_EQ(session->config(), (c.applied ? Json{{"changes_version", 1}} : Json::object()));
    EXPECT_TRUE(platform.preferences->containsKey(kVerifiedAccountPreference));  // ignored, never deleted

    // An account opened from the cache is provisional: a forced refresh that reaches the server
    // turns the same session online without a new sign-in.
    if (c.applied) {
      server.route("GET", "/api/account", FakeResponse::json(accountRecord()));
      runTask(session->refresh(true));
      EXPECT_TRUE(session->online());
    }
    // The refused cases skip the block above and still have the 503 route, which would break the
    // online half of the next round.
    server.route("GET", "/api/account", FakeResponse::json(accountRecord()));
    // writer and reader end with this round, so the app clock must point back to the fixture's
    // clock before they are gone.
    setAppClock(clock.get());
  }
}

TEST_F(CloudAccountTest, PasswordSignInSendsTheNameTrimmedAndNeedsAFullToken) {
  // Starts from another signed-in account, so that the refused reply can be seen to leave the old
  // token in place and the accepted one to replace both token and account id.
  CloudSessionTesting::signIn(*session, kOtherToken, std::string(64, 'c'));
  // 23 characters is one short of the accepted length; the 24-character token further down marks
  // the lower bound.
  server.script("POST", "/api/account/password/login", FakeResponse::json(Json{{"token", std::string(23, 't')}}.dump()));
  PendingTask<void> refused(session->authenticate("  mara  ", " pass word "));
  ApiException error = apiFailure(refused);
  EXPECT_EQ(error.message(), "Account sign-in could not be confirmed.");
  EXPECT_EQ(session->token(), kOtherToken);
  const Json sent = Json::parse(server.requestsTo("/api/account/password/login").back().body.toStdString());
  // Only the name is trimmed. Spaces in a password may belong to it, so it has to reach the server
  // unchanged.
  EXPECT_EQ(sent, (Json{{"username", "mara"}, {"password", " pass word "}}));

  const std::string token24(24, 'T');
  server.script("POST", "/api/account/password/login", FakeResponse::json(Json{{"token", token24}}.dump()));
  runTask(session->authenticate("mara", "pw"));
  EXPECT_EQ(session->token(), token24);
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_TRUE(session->online());
  EXPECT_EQ(platform.secureStore->item(kService, kItem), QByteArray::fromStdString(token24));
  EXPECT_EQ(platform.preferences->getBool(kAccountItemMigratedPreference), true);
  // Looks at the last account read, which shows that the new token was already in use when the
  // account was fetched.
  EXPECT_EQ(server.requestsTo("/api/account").back().header("authorization"), QByteArray::fromStdString("Bearer " + token24));
}

// The server grants a token, but it cannot be stored. The zero account reads show that the write
// comes before the token is used, so a failure there ends the sign-in with neither token nor
// account id set.
TEST_F(CloudAccountTest, AFailingKeychainWriteLeavesNoIdentity) {
  platform.secureStore->failWrites = true;
  server.route("POST", "/api/account/password/register", FakeResponse::json(Json{{"token", kToken}}.dump()));
  PendingTask<void> signIn(session->registerWithAcceptedTerms(" mara@example.com ", "pw"));
  ASSERT_TRUE(signIn.waitDone());
  EXPECT_TRUE(signIn.errorAs<SecureStoreError>().has_value());
  EXPECT_EQ(session->token(), std::nullopt);
  EXPECT_EQ(session->accountId(), std::nullopt);
  EXPECT_EQ(accountReads(), 0);
  const Json sent = Json::parse(server.requests().front().body.toStdString());
  // The caller passes only address and password; the session trims the address and adds the terms
  // version itself. A change of that version in the session has to be made here too.
  EXPECT_EQ(sent, (Json{{"email", "mara@example.com"}, {"password", "pw"}, {"accepted_terms", "2026-12-13.2"}}));
}

TEST_F(CloudAccountTest, ALinkCodeOfAnotherLengthFailsBeforeAnyRequest) {
  // The first two codes miss the length by one on either side. The third has 32 characters but
  // ends in "!", so the character set is checked as well, with the same message.
  for (const std::string& code : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "!"}) {
    PendingTask<void> link(session->linkDevice(code));
    EXPECT_EQ(apiFailure(link).message(), "Enter the 32-character code from your Korvel account in the browser.");
  }
  EXPECT_TRUE(server.requests().empty());
  server.route("POST", "/api/account/link-device", FakeResponse::json(Json{{"token", kToken}}.dump()));
  // After trimming, 30 letters plus "_-" make exactly 32 characters. The spaces do not count
  // towards the length, and upper case, underscore and hyphen are sent as typed.
  runTask(session->linkDevice("  " + std::string(30, 'A') + "_-  "));
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_EQ(Json::parse(server.requests().front().body.toStdString()), (Json{{"code", std::string(30, 'A') + "_-"}}));
}

TEST_F(CloudAccountTest, TheDemoSendsNothingAtAll) {
  session->enterDemoShowcase();
  EXPECT_TRUE(session->demo());
  EXPECT_EQ(session->credits(), 42);
  EXPECT_EQ(session->peers().size(), 2u);
  // The demo has its own account id and switches the preference scope to it, so preferences are
  // kept under that id while it runs.
  EXPECT_EQ(KorvelPreferenceScope::accountId(), QString::fromStdString(*session->accountId()));
  // These calls must finish without an error although nothing is sent; runTask waits for each in
  // turn. The logout at the end also leaves the demo, without touching the secure store.
  runTask(session->refresh(true));
  runTask(session->refreshPeers());
  runTask(session->completeWelcomeTour());
  runTask(session->logout());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(platform.secureStore->log.empty());
  EXPECT_FALSE(session->demo());

  // A real sign-in ends the demo; the placeholder token is never sent.
  session->enterDemoShowcase();
  server.route("POST", "/api/account/password/login", FakeResponse::json(Json{{"token", kToken}}.dump()));
  runTask(session->authenticate("mara", "pw"));
  EXPECT_FALSE(session->demo());
  EXPECT_EQ(session->accountId(), kAccount);
  // Goes over all requests of the test, the login itself included, since that is the first one
  // sent while the demo state was still set.
  for (const auto& sent : server.requests()) EXPECT_FALSE(sent.header("authorization").contains("exhibit"));
}

// Walks the spacing at one fixed clock: the second call at 0 s and the one at 4 s are skipped, the
// one at 5 s reads again. A skipped call does not restart the wait, or the call at 5 s would be
// only 1 s after the last.
TEST_F(CloudAccountTest, RefreshIsSpacedAndTakesTheAccountsAdmission) {
  CloudSessionTesting::signIn(*session, kToken, kAccount);
  runTask(session->refresh());
  runTask(session->refresh());
  clock->advance(4s);
  runTask(session->refresh());
  EXPECT_EQ(accountReads(), 1);
  clock->advance(1s);
  runTask(session->refresh());
  EXPECT_EQ(accountReads(), 2);

  // terms_required outweighs the approved status in the same record: the application becomes
  // "terms" with the version from terms_version. The record also lacks name and credits, so the
  // name falls back to the default and the credits come from test_credits.
  server.route("GET", "/api/account",
               FakeResponse::json(Json{{"account_id", kAccount}, {"terms_required", true}, {"terms_version", "v9"},
                                       {"application", {{"status", "approved"}}}, {"test_credits", 3}}
                                      .dump()));
  // Taken beforehand because only the difference matters: an account that is not admitted must
  // cause no further config read. The forced refresh is needed since the clock has not moved since
  // the last read.
  const auto configReads = server.requestsTo("/api/korvel/config").size();
  runTask(session->refresh(true));
  EXPECT_EQ(session->application(), (Json{{"status", "terms"}, {"version", "v9"}}));
  EXPECT_FALSE(session->admitted());
  EXPECT_EQ(server.requestsTo("/api/korvel/config").size(), configReads);
  EXPECT_EQ(session->name(), "Your korvel");
  EXPECT_EQ(session->credits(), 3);
}

TEST_F(CloudAccountTest, AnAccountReplyNestedTooDeeplyFailsTheRefreshAndKeepsTheAccount) {
  CloudSessionTesting::signIn(*session, kToken, kAccount);
  // Gives the session an applied record first, so that the checks at the end have an application
  // that could be lost.
  runTask(session->refresh(true));
  // Builds well-formed JSON of 50,001 nested maps: the outer record plus 50,000 inner ones, closed
  // by the same number of braces. The failure therefore comes from the depth limit of 256 and not
  // from a syntax error.
  std::string deep = R"({"account_id":")" + kAccount + R"(","application":)";
  for (int i = 0; i < 50'000; ++i) deep += R"({"a":)";
  deep += "null";
  deep += std::string(50'000, '}') + "}";
  server.route("GET", "/api/account", FakeResponse::json(deep));
  PendingTask<void> refreshing(session->refresh(true));
  ASSERT_TRUE(refreshing.waitDone());
  const auto failure = refreshing.errorAs<FormatException>();
  ASSERT_TRUE(failure);
  // rfind with position 0 tests for a prefix, so the message may go on with further detail.
  EXPECT_EQ(failure->message().rfind("JSON text nests lists and maps more than 256 levels deep", 0), 0u);
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_EQ(session->application(), (Json{{"status", "approved"}}));
}

TEST_F(CloudAccountTest, AForcedRefreshJoinsTheOneInFlight) {
  CloudSessionTesting::signIn(*session, kToken, kAccount);
  // Holding the replies keeps the first refresh open while the second starts. The spin gives a
  // second request, if one were sent, the chance to reach the server and be counted before the
  // release.
  server.hold(true);
  PendingTask<void> first(session->refresh(true));
  PendingTask<void> second(session->refresh(true));
  testing::spin(50);
  server.hold(false);
  server.release();
  ASSERT_TRUE(second.waitDone());
  EXPECT_EQ(accountReads(), 1);
}

TEST_F(CloudAccountTest, AnotherAccountIdDropsTheCacheSoThatReopeningVerifiesIt) {
  saveToken(kToken);
  runTask(session->restore());
  // Makes sure that the cache exists, so that its absence later is the work of the failed refresh.
  ASSERT_TRUE(platform.preferences->containsKey(kVerifiedAccountPreference));
  server.route("GET", "/api/account", FakeResponse::json(accountRecord(std::string(64, 'f'))));
  PendingTask<void> refresh(session->refresh(true));
  // The same token now answers with another id. The session keeps the old id but goes offline, and
  // the cache is removed so that the next start cannot open the old account from it without asking
  // the server.
  EXPECT_EQ(apiFailure(refresh).message(), "Reopen Korvel to verify the changed account identity.");
  EXPECT_FALSE(platform.preferences->containsKey(kVerifiedAccountPreference));
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_FALSE(session->online());
}

// The browser sign-in against a fake channel handler and the fake's authorize routes.
class BrowserSignInTest : public CloudAccountTest {
 protected:
  // The base SetUp must run first because it creates the session that gets the messenger. The
  // handlers read the members when they are called, so a test may still change callback,
  // authorizeUrl or cancel afterwards. The base TearDown releases the session before the messenger
  // is destroyed.
  void SetUp() override {
    CloudAccountTest::SetUp();
    session->setMessenger(&messenger);
    // Plays the first half of the exchange: it keeps the state and the challenge the session sent,
    // for the callback and the exchange route to compare with.
    server.handle("POST", "/api/account/native/authorize/start", [this](const FakeRequest& r) {
      const Json body = Json::parse(r.body.toStdString());
      state = body["state"];
      challenge = body["code_challenge"];
      return FakeResponse::json(Json{{"authorize_url", authorizeUrl}}.dump());
    });
    server.handle("POST", "/api/account/native/authorize/exchange", [this](const FakeRequest& r) {
      const Json body = Json::parse(r.body.toStdString());
      // Recomputes the PKCE challenge from the verifier: SHA-256, then base64url without padding,
      // which turns the 32 digest bytes into 43 characters. Padding or the plain base64 alphabet
      // would make a correct verifier fail the comparison.
      const std::string digest = QCryptographicHash::hash(QByteArray::fromStdString(body["code_verifier"].get<std::string>()),
                                                          QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
      if (digest != challenge || body["state"] != state || body["code"] != "the-code")
        return FakeResponse::json(R"({"detail":"The sign-in could not be confirmed."})", 400);
      return FakeResponse::json(Json{{"token", kToken}}.dump());
    });
    // Stands in for the native side: it opens no browser and answers at once with the callback
    // link. The call is counted before the cancel check, so a cancelled attempt counts too.
    channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      ++channelCalls;
      if (cancel) return result.error("cancelled");
      result.success(callback(call.arguments.toString()));
    });
  }
  // The callback the browser comes back with, from the state in the opened link's session.
  std::function<QString(const QString&)> callback = [this](const QString&) {
    // state is read when the callback runs, not when the member is initialised. By then the start
    // route has filled it; before that it is JSON null and get would throw.
    return QString::fromStdString("korvel.account://signin/complete?state=" + state.get<std::string>() + "&code=the-code");
  };

  // Declared before channel, which takes its address, so that it is built earlier and destroyed
  // later.
  ChannelMessenger messenger;
  MethodChannel channel{"korvel/native_auth", &messenger};
  std::string authorizeUrl = server.origin() + "/account/?flow=native";
  Json state;
  Json challenge;
  int channelCalls = 0;
  bool cancel = false;
};

// Signing in proves the whole chain, because the exchange route gives out a token only if
// verifier, state and code all match what the start route and the callback supplied.
TEST_F(BrowserSignInTest, TheRightVerifierSignsIn) {
  runTask(session->signInWithPasskey());
  EXPECT_EQ(session->accountId(), kAccount);
  EXPECT_EQ(state.get<std::string>().size(), 43u);
  EXPECT_EQ(channelCalls, 1);
}

TEST_F(BrowserSignInTest, AuthorizeLinksOffTheAccountServerOpenNothing) {
  const std::string host = server.origin().substr(8);  // "127.0.0.1:<port>"
  // The links include another host, a user part before the right host, the path without its
  // closing slash and plain http. Being on the right server is not enough; the session has to
  // refuse them before it calls the channel.
  for (const std::string& url : {std::string("https://elsewhere.example/account/"), "https://someone@" + host + "/account/",
                                 server.origin() + "/account", "http://" + host + "/account/", std::string()}) {
    SCOPED_TRACE(url);
    authorizeUrl = url;
    PendingTask<void> signIn(session->signInWithSystemBrowser());
    EXPECT_EQ(apiFailure(signIn).message(), "Korvel could not open a valid authorization link.");
  }
  EXPECT_EQ(channelCalls, 0);
}

TEST_F(BrowserSignInTest, CallbacksThatDoNotConfirmTheSignInAreRefused) {
  // The first four carry the right state and fail on form: a repeated state, a fragment, an empty
  // code, another path. The last has the right form with a foreign state. They read state through
  // this, since every attempt runs the start route again and stores what it sent.
  const std::vector<std::function<QString(const QString&)>> callbacks = {
      [this](const QString&) { return QString::fromStdString("korvel.account://signin/complete?state=" + state.get<std::string>() + "&state=" + state.get<std::string>() + "&code=the-code"); },
      [this](const QString&) { return QString::fromStdString("korvel.account://signin/complete?state=" + state.get<std::string>() + "&code=the-code#x"); },
      [this](const QString&) { return QString::fromStdString("korvel.account://signin/complete?state=" + state.get<std::string>() + "&code="); },
      [this](const QString&) { return QString::fromStdString("korvel.account://signin/other?state=" + state.get<std::string>() + "&code=the-code"); },
      [](const QString&) { return QString("korvel.account://signin/complete?state=forged&code=the-code"); },
  };
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    SCOPED_TRACE(i);
    callback = callbacks[i];
    PendingTask<void> signIn(session->signInWithSystemBrowser());
    EXPECT_EQ(apiFailure(signIn).message(), "Korvel could not confirm this sign-in. Start again.");
  }
  // The refusals are decided in the session from the link alone, so no code is handed to the
  // server.
  EXPECT_TRUE(server.requestsTo("/api/account/native/authorize/exchange").empty());

  cancel = true;
  PendingTask<void> cancelled(session->signInWithSystemBrowser());
  ASSERT_TRUE(cancelled.waitDone());
  // A cancel passes through as the ChannelError with its code, not as the ApiException of the
  // refused links, so a caller can tell the two apart.
  ASSERT_TRUE(cancelled.errorAs<ChannelError>().has_value());
  EXPECT_EQ(cancelled.errorAs<ChannelError>()->code(), "cancelled");
  EXPECT_EQ(session->token(), std::nullopt);
}

}  // namespace
}  // namespace korvel
