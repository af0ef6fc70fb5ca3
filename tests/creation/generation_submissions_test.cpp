/*
 * Tests the ledger that makes a generation request survive lost replies, refused writes and a
 * killed process. A submit first writes the request to the preferences, then posts it, and removes
 * the entry only after a good reply; while an entry remains, the same selection sends the stored
 * body again under its first id. The tests break that chain at each step with a local HTTP server
 * and a settings file that can refuse writes. The last one runs a child process that is killed in
 * the middle, then continues from the file it left behind.
 */
#include "creation/generation_submissions.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/restart_child.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;

// A settings file that can refuse its writes, as a full disk would.
class LedgerFileStore final : public PreferenceStore {
 public:
  explicit LedgerFileStore(const QString& path) : file_(path) {}
  QVariant get(const QString& key) const override { return file_.get(key); }
  QSet<QString> getKeys() const override { return file_.getKeys(); }
  Task<bool> remove(QString key) override { return file_.remove(std::move(key)); }
  bool refuse = false;
  int writes = 0;

 protected:
  // The attempt is counted even when it is refused, and a refusal leaves the text on disk as it
  // was. Dropping a ledger entry passes through here too, because the ledger writes the remaining
  // entries back as one text.
  Task<bool> write(QString key, QVariant value) override {
    ++writes;
    if (refuse) co_return false;
    auto writing = file_.setString(key, value.toString());
    co_return co_await std::move(writing);
  }

 private:
  SettingsPreferenceStore file_;
};

// Returns the message of the exception, or an empty string when nothing was thrown, so an empty
// result stands for success.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Ledgers made in one test share the API client and the settings file but not their memory. Making
// a second one therefore acts like a restart: it knows only what the first one stored.
class LedgerTest : public ::testing::Test {
 protected:
  LedgerTest() {
    api->base = server.base();
    store = std::make_shared<LedgerFileStore>(dir.filePath("prefs.ini"));
  }
  std::unique_ptr<GenerationSubmissions> ledger() {
    // The ledger gets its own reference to the store, so a later change of the fixture's store
    // does not affect a ledger made before.
    auto s = store;
    return std::make_unique<GenerationSubmissions>(api, [s] { return s; });
  }
  static Json body(const std::string& id, const std::string& slide) {
    return Json{{"request_id", id}, {"slide_ids", Json::array({slide})}};
  }
  std::vector<Json> posts() const {
    std::vector<Json> out;
    for (const auto& r : server.requests())
      if (r.method == "POST") out.push_back(parseJson(r.body.toStdString()).value_or(Json()));
    return out;
  }
  // A key that was never written reads as an empty string, while a ledger whose last entry was
  // removed reads as {}.
  QString storedText() const { return store->getString(QString::fromLatin1(kGenerationSubmissionsKey)).value_or(""); }

  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  // Declared before the server because the server's handler reads it. When set, the connection is
  // reset, so the client cannot tell whether the request was carried out.
  bool networkDown = false;
  FakeHttpServer server{[this](const FakeRequest& r) {
    if (networkDown) return FakeResponse::of(FakeResponse::Action::reset);
    return FakeResponse::json(R"({"id":"p1","generating":true,"path":")" + r.path.toStdString() + "\"}");
  }};
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<LedgerFileStore> store;
};

TEST_F(LedgerTest, AnUnansweredRequestIsSentAgainAsStoredAndBlocksAnother) {
  auto l = ledger();
  EXPECT_FALSE(l->pending("p1")) << "nothing before the restore";
  runTask(l->ensureRestored());

  networkDown = true;
  // The entry was written before the send and no reply confirmed it, so it stays pending with its
  // first id.
  EXPECT_FALSE(failureOf([&] { runTask(l->submit("p1", body("first-id-1", "s1"))); }).empty());
  ASSERT_TRUE(l->pending("p1"));
  EXPECT_EQ(text(field(*l->pending("p1"), "body"), "request_id"), "first-id-1");

  // A new id for the same selection: the stored request goes, with its first id.
  networkDown = false;
  const Json reply = runTask(l->submit("p1", body("second-id-2", "s1")));
  EXPECT_EQ(text(reply, "path"), "/projects/p1/generate");
  // The last post is compared and no count is checked, since the attempts cut off by the reset may
  // be in the list as well.
  const auto sent = posts();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(orderedJsonText(sent.back()), orderedJsonText(body("first-id-1", "s1")));
  EXPECT_FALSE(l->pending("p1"));
  EXPECT_EQ(storedText(), "{}");

  // Another selection while one is unconfirmed is refused.
  networkDown = true;
  // The failure itself is not of interest here; the call leaves an unconfirmed entry for s1, which
  // the s2 selection then runs into.
  failureOf([&] { runTask(l->submit("p1", body("third-id-3", "s1"))); });
  networkDown = false;
  EXPECT_EQ(failureOf([&] { runTask(l->submit("p1", body("fourth-id-4", "s2"))); }), utf8(kLedgerUnconfirmedText));
}

TEST_F(LedgerTest, ARefusedRemovalKeepsTheEntryAndTheNextSendRepeatsIt) {
  auto l = ledger();
  auto* raw = store.get();
  // The entry's own write lands; the removal after the good reply is refused.
  server.setHandler([raw](const FakeRequest&) {
    // The request arrives between the ledger's two writes. Refusing from here on lets the entry
    // stand in the file and stops only its removal.
    raw->refuse = true;
    return FakeResponse::json(R"({"id":"p1"})");
  });
  // The server accepted the request, yet the submit fails: an entry that cannot be removed has to
  // stay, or memory and file would disagree after a restart.
  EXPECT_EQ(failureOf([&] { runTask(l->submit("p1", body("keep-id-1", "s1"))); }), utf8(kLedgerConfirmationText));
  ASSERT_TRUE(l->pending("p1"));

  store->refuse = false;
  server.setHandler([](const FakeRequest&) { return FakeResponse::json(R"({"id":"p1"})"); });
  runTask(l->submit("p1", body("other-id-2", "s1")));
  const auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  // Equal bodies with the same request id let the server see the second post as a repeat and not
  // as new work.
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(text(sent[1], "request_id"), "keep-id-1");
  EXPECT_FALSE(l->pending("p1"));
}

TEST_F(LedgerTest, ARefusedFirstWriteSendsNothing) {
  auto l = ledger();
  store->refuse = true;
  // Without a stored entry a lost reply could not be recovered, so nothing is posted and no entry
  // is left in memory either.
  EXPECT_EQ(failureOf([&] { runTask(l->submit("p1", body("id-000001", "s1"))); }), utf8(kLedgerNotSavedText));
  EXPECT_TRUE(posts().empty());
  EXPECT_FALSE(l->pending("p1"));
}

TEST_F(LedgerTest, KeysSeparateScopes) {
  auto l = ledger();
  const std::string http = l->key("p1");
  // The key follows the client's current fields, so one ledger gives different keys as they
  // change.
  api->fingerprint = "ab:cd";
  const std::string pinned = l->key("p1");
  api->workspace = "cloud:w1";
  const std::string cloud = l->key("p1");
  // Without a workspace the key covers the server address, the fingerprint (null when there is
  // none) and the project. With one it covers just the workspace and the project, so the address
  // no longer matters.
  EXPECT_EQ(http, sha256Hex(server.base() + "|null|p1"));
  EXPECT_NE(http, pinned);
  EXPECT_NE(pinned, cloud);
  EXPECT_EQ(cloud, sha256Hex("cloud:w1|p1"));
}

// Builds an entry in its stored form. The fingerprint is computed from the body by the real
// function, so the entry is valid until a test spoils it; the caller files it under key().
Json entry(const std::string& project, const std::string& id) {
  const Json b{{"request_id", id}, {"slide_ids", Json::array({"s1"})}};
  return Json{{"project_id", project}, {"fingerprint", generationFingerprint(b)}, {"body", b}};
}

TEST_F(LedgerTest, ABadEntryPausesOnlyItsProject) {
  // This ledger only computes the key. The one under test is made after the file has been filled,
  // since it reads the stored entries when it restores.
  auto probe = ledger();
  Json stored = Json::object();
  Json broken = entry("A", "a-request-1");
  // A number where text belongs makes this one entry unreadable while the surrounding object still
  // parses.
  broken["fingerprint"] = 7;
  stored[probe->key("A")] = broken;
  runTask(store->setString(kGenerationSubmissionsKey, qtext(orderedJsonText(stored))));

  auto l = ledger();
  runTask(l->ensureRestored());
  EXPECT_FALSE(l->restoreFailure());
  ASSERT_TRUE(l->pending("A")) << "shown, so the user can clear it";
  EXPECT_EQ(failureOf([&] { runTask(l->submit("A", body("a-new-id-2", "s1"))); }), utf8(kLedgerUnreadableText));
  EXPECT_EQ(failureOf([&] { runTask(l->recover("A")); }), utf8(kLedgerUnreadableText));

  // B's submit rewrites the whole text, once to add its entry and once to remove it, so A's entry
  // has to pass through both writes unchanged.
  runTask(l->submit("B", body("b-request-1", "s1")));
  EXPECT_EQ(posts().size(), 1u);
  // The bad entry was written back as read with B's saves.
  EXPECT_EQ(field(parseJson(utf8(storedText())).value(), probe->key("A")), broken);

  // Forgetting is the way out for a bad entry: submit and recover refuse it, but it can still be
  // cleared.
  runTask(l->forget("A"));
  EXPECT_FALSE(l->pending("A"));
  EXPECT_EQ(storedText(), "{}");
}

TEST_F(LedgerTest, TextThatIsNoObjectPausesEverythingAndIsNeverRewritten) {
  const QString bad = QStringLiteral("[1, 2]");
  runTask(store->setString(kGenerationSubmissionsKey, bad));
  // Taken after the bad text was put in place, so any further write would come from the ledger.
  const int writesBefore = store->writes;
  auto l = ledger();
  runTask(l->ensureRestored());
  // Here forget is refused too, unlike with a single bad entry: without a readable object there is
  // no entry to take out, and writing would destroy the text.
  for (auto run : std::vector<std::function<void()>>{[&] { runTask(l->submit("p1", body("id-0000001", "s1"))); },
                                                    [&] { runTask(l->recover("p1")); },
                                                    [&] { runTask(l->forget("p1")); }})
    EXPECT_EQ(failureOf(run), utf8(kLedgerUnreadableText));
  EXPECT_EQ(storedText(), bad);
  EXPECT_EQ(store->writes, writesBefore);
  EXPECT_TRUE(posts().empty());
}

TEST_F(LedgerTest, OverTheLimitOldEntriesStillGoAndNewOnesAreRefused) {
  auto probe = ledger();
  Json stored = Json::object();
  // The ids run from rq-100000, so project p5 holds rq-100005, the id expected at the end.
  for (int i = 0; i < 1001; ++i) stored[probe->key(QString("p%1").arg(i))] = entry("p" + std::to_string(i), "rq-" + std::to_string(100000 + i));
  runTask(store->setString(kGenerationSubmissionsKey, qtext(orderedJsonText(stored))));
  auto l = ledger();
  EXPECT_EQ(failureOf([&] { runTask(l->submit("new", body("new-request", "s1"))); }), utf8(kLedgerFullText));
  // This project already has an entry, so nothing is added and the limit does not apply. The
  // stored id is sent, not the one passed in.
  runTask(l->submit("p5", body("ignored-id", "s1")));
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(text(posts()[0], "request_id"), "rq-100005");
}

TEST_F(LedgerTest, DisposalAndAnAccountSwitchStopWork) {
  auto l = ledger();
  QSignalSpy changed(l.get(), &GenerationSubmissions::changed);
  // The ledger was made under the previous account, so its work must stop instead of writing into
  // the new account's preferences.
  KorvelPreferenceScope::activate(QStringLiteral("someone-else"));
  EXPECT_EQ(failureOf([&] { runTask(l->submit("p1", body("id-0000001", "s1"))); }), utf8(kLedgerAccountText));
  auto d = ledger();
  // This ledger belongs to the current account, so the refusal below comes from the disposal
  // alone.
  d->dispose();
  QSignalSpy disposedChanged(d.get(), &GenerationSubmissions::changed);
  EXPECT_EQ(failureOf([&] { runTask(d->recover("p1")); }), utf8(kLedgerAccountText));
  EXPECT_EQ(disposedChanged.count(), 0);
  EXPECT_TRUE(posts().empty());
  // The scope is set through static calls and would otherwise carry over to later tests in the
  // same process.
  KorvelPreferenceScope::reset();
}

// The child's settings file, which ends the run the way a power cut would: right after the
// ledger's write answered true ("written"), or as the removal after the reply begins ("removing").
class SelfKillingLedgerStore final : public PreferenceStore {
 public:
  SelfKillingLedgerStore(const QString& path, std::string mode) : file_(path), mode_(std::move(mode)) {}
  QVariant get(const QString& key) const override { return file_.get(key); }
  QSet<QString> getKeys() const override { return file_.getKeys(); }
  Task<bool> remove(QString key) override { return file_.remove(std::move(key)); }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    // Writes are counted only in this mode. The first stores the entry and the second would remove
    // it; the kill comes before the file is touched, so the entry is still there for the parent.
    if (mode_ == "removing" && ++writes_ == 2) std::raise(SIGKILL);
    auto writing = file_.setString(key, value.toString());
    const bool written = co_await std::move(writing);
    // The entry is in the file but the ledger has not resumed yet, so nothing has been posted.
    // SIGKILL cannot be caught, so no destructor gets to tidy up.
    if (mode_ == "written" && written) std::raise(SIGKILL);
    co_return written;
  }

 private:
  SettingsPreferenceStore file_;
  std::string mode_;
  int writes_ = 0;
};

// Must match the suite and test name below, since the parent passes it on to choose what the child
// runs.
constexpr const char* kLedgerChildTest = "LedgerRestartChild.QueuesUntilItsStoreEndsIt";

TEST(LedgerRestartChild, QueuesUntilItsStoreEndsIt) {
  const auto setup = testing::restartChildSetup();
  // In an ordinary run there is no child setup, so the test skips itself instead of reaching the
  // FAIL at its end.
  if (!setup || setup->peer.empty()) GTEST_SKIP() << "runs only as the child of the ledger restart test";
  testing::ScopedMemoryPlatform platform;
  auto api = KorvelApi::create();
  api->base = setup->peer;
  auto store = std::make_shared<SelfKillingLedgerStore>(setup->dir + "/prefs.ini", setup->mode);
  GenerationSubmissions ledger(api, [store] { return store; });
  // The parent submits the same two slides later. With another selection it would be refused
  // instead of sending this request again.
  const Json body{{"request_id", "child-request-1"}, {"slide_ids", Json::array({"s1", "s2"})}};
  runTask(ledger.submit("p1", body));
  FAIL() << "the store did not end the run";
}

TEST_F(LedgerTest, ARequestOutlivesARestartAndGoesWithTheChildsId) {
  struct Case {
    const char* mode;
    int postsByTheChild;
  };
  // Killed after the entry was written: nothing was sent yet. Killed while removing it after the
  // reply: the request was sent once and goes again as it was.
  for (const Case& c : {Case{"written", 0}, Case{"removing", 1}}) {
    SCOPED_TRACE(c.mode);
    QTemporaryDir folder;
    FakeHttpServer peer{[](const FakeRequest&) { return FakeResponse::json(R"({"id":"p1","generating":true})"); }};
    testing::RestartChild child(peer.base(), folder.path(), kLedgerChildTest, c.mode);
    // The file and the request count are read only once the child is gone, so neither can change
    // any more.
    ASSERT_TRUE(child.waitUntilKilled()) << child.transcript();
    ASSERT_EQ(peer.requests().size(), static_cast<std::size_t>(c.postsByTheChild));

    // The entry's key covers the server address, so the parent must use the address the child used
    // or it would not find the entry.
    api->base = peer.base();
    store = std::make_shared<LedgerFileStore>(folder.filePath("prefs.ini"));
    auto l = ledger();
    runTask(l->ensureRestored());
    ASSERT_TRUE(l->pending("p1")) << "the entry written before the kill is there";
    EXPECT_EQ(text(field(*l->pending("p1"), "body"), "request_id"), "child-request-1");

    // The same selection queued again under a new id sends the stored request.
    runTask(l->submit("p1", Json{{"request_id", "parent-request-2"}, {"slide_ids", Json::array({"s1", "s2"})}}));
    const auto& sent = peer.requests();
    // One post more than the child made: 1 after a kill at the write, 2 after a kill at the
    // removal.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.postsByTheChild + 1));
    for (const auto& r : sent) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.path, "/projects/p1/generate");
      EXPECT_EQ(text(parseJson(r.body.toStdString()).value_or(Json()), "request_id"), "child-request-1");
    }
    // Only the removal case has two posts. Their raw bodies are compared, so even a changed order
    // of fields would show.
    if (sent.size() == 2) {
      EXPECT_EQ(sent[0].body, sent[1].body) << "the identical body again";
    }
    EXPECT_FALSE(l->pending("p1"));
    EXPECT_EQ(store->getString(QString::fromLatin1(kGenerationSubmissionsKey)), QStringLiteral("{}"));
  }
}

}  // namespace
}  // namespace korvel
