/*
 * Drives a BatchQueue against an in-memory preference store and an in-process back end, and checks
 * what it saves, what it requests and in which order. The fixture installs both doubles and lets
 * them append to one shared log, so a save and a request can be compared by position. Tests mostly
 * seed the store's saved list, build a queue over it, let it restore and then run its loop. Where
 * timing matters, the store holds each write until the test releases it, which freezes the loop
 * between two steps. Refused writes and scripted replies cover the failure paths.
 */
#include "batches/batch_queue.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "device_backend/background_leases.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace korvel {
namespace {

namespace texts = batch_queue_texts;
using testing::PendingTask;
using testing::runTask;

// Key of the list when no account is given. A queue made for account acct-7 saves under
// "account.acct-7." followed by this key instead.
const QString kKey = QString::fromLatin1(kBatchSubmissionsKey);

// "preparing", "queueing p1", ... one word per entry of a saved list.
std::string describe(const QString& saved) {
  // Text that does not parse falls back to a null value, so a log line can still be made for it. A
  // saved list of a waiting entry and a queueing entry with project p1 gives "waiting,queueing
  // p1"; an empty list gives no words, so its log line is "save " with the trailing space.
  const Json list = parseJson(utf8(saved)).value_or(Json());
  std::string out;
  for (const Json& e : arr(list)) {
    if (!out.empty()) out += ",";
    out += text(e, "phase");
    // The project id is added when it is a string, which lets a log tell the "preparing" save
    // before the project was created from the one after it.
    if (field(e, "project_id").is_string()) out += " " + text(e, "project_id");
  }
  return out;
}

// The preference store of the test: writes may wait for the test, may be refused, and are logged
// (as "save <entries>") when they finish.
class GatedStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values.value(key); }
  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (auto it = values.begin(); it != values.end(); ++it) keys.insert(it.key());
    return keys;
  }
  // Removal is neither counted, logged nor held; the gating below covers writes alone.
  Task<bool> remove(QString key) override {
    values.remove(key);
    co_return true;
  }

  QHash<QString, QVariant> values;
  // Not owned: points at the fixture's log, and null switches logging off.
  std::vector<std::string>* log = nullptr;
  // Read once as a write starts. Setting it back to false does not free a write that is already
  // parked; that one still needs release().
  bool hold = false;        // later writes wait for release()
  bool refuse = false;      // later writes report failure
  // Compared with the running count in `writes`, so the numbers cover the whole life of the store
  // unless a test sets that count back to 0.
  std::set<int> refused;    // write numbers (from 1) that report failure
  int writes = 0;
  // Filled before the gate and before the refusal takes effect, so it also holds texts that were
  // never stored.
  std::vector<QString> written;  // every text asked to be written, in order
  // One gate per parked write, oldest first. The deque and the waiting coroutine hold copies of
  // the same Completer, and completing one copy has to wake the other.
  std::deque<Completer<void>> gates;

  // Lets the oldest parked write finish. The gate is popped before it is completed because the
  // resumed code may start another write and push a gate of its own. Processing events afterwards
  // lets that follow-up work reach its next wait before the caller looks at the log. False means
  // nothing was parked, so the call can serve as a loop condition.
  bool release() {
    if (gates.empty()) return false;
    Completer<void> gate = gates.front();
    gates.pop_front();
    gate.complete();
    testing::processEvents();
    return true;
  }
  QString saved() const { return values.value(kKey).toString(); }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    // Number and refusal are fixed before the wait, so changing `refuse` while a write is parked
    // does not alter its outcome. With `refused` set to {2}, the second write fails however late
    // it is released.
    const int number = ++writes;
    const bool refusing = refuse || refused.count(number);
    written.push_back(value.toString());
    if (hold) {
      Completer<void> gate;
      gates.push_back(gate);
      co_await gate.wait();
    }
    // Logged after the gate, so a line in the log means a finished write. A parked write shows up
    // in `gates` and `written` but not here.
    if (log) log->push_back((refusing ? "refused " : "save ") + describe(value.toString()));
    // A refused write leaves `values` untouched, so saved() still returns the last accepted text.
    if (refusing) co_return false;
    values[key] = value;
    co_return true;
  }
};

// The in-process back end: answers from a script and logs every call as "<method> <path>".
class ScriptedHandler final : public LocalImageStore {
 public:
  using Reply = std::function<Json(const std::string& method, const std::string& path, const Json& body)>;
  std::vector<std::string>* log = nullptr;
  // When left empty, standard() answers. A reply may throw to act as a refusing server.
  Reply reply;
  // Bodies of the generate calls, taken before the reply is worked out, so a call that ends in an
  // exception is recorded too.
  std::vector<Json> generateBodies;

  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    // A body that is not JSON reaches the script as a null value.
    const Json json = std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json();
    // Logged before the answer is made, so a request that fails still counts as sent.
    if (log) log->push_back(method + " " + path);
    if (path.ends_with("/generate")) generateBodies.push_back(json);
    if (reply) co_return reply(method, path, json);
    co_return standard(method, path, json);
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }

  // A project named by its request id, with two slides; generate and config accepted.
  static Json standard(const std::string& method, const std::string& path, const Json& body) {
    // Checked ahead of the general GET branch below, which would read "/config" as a project path.
    if (path == "/config") return Json{{"callout_composition_version", 2}};
    if (method == "POST" && path == "/projects")
      return Json{{"id", body["request_id"]}, {"slides", Json::array({{{"id", "s1"}}, {{"id", "s2"}}})}};
    // Any other GET is taken to be "/projects/" plus an id: "/projects/setup-rest" answers with id
    // "setup-rest". The slides match those of the create reply, so a resumed entry generates the
    // same slide ids as a fresh one.
    if (method == "GET") {
      const std::string id = path.substr(std::string("/projects/").size());
      return Json{{"id", id}, {"slides", Json::array({{{"id", "s1"}}, {{"id", "s2"}}})}};
    }
    return Json{{"ok", true}};
  }
};

std::string scopeOf(const std::string& text) { return sha256Hex(text); }
// The scope of a queue whose api has a local store and no workspace, which is how the fixture sets
// it up. Entries carrying it belong to the current connection.
const std::string kDeviceScope = sha256Hex("device-local");

// Builds a request whose extra keys are added last and replace a default of the same name, so
// {"scene": "Park"} gives the same id with different settings.
Json request(const std::string& id, Json extra = Json::object()) {
  Json r = {{"request_id", id}, {"batch_mode", true}, {"scene", "Desk"}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// Builds a saved entry in the shape restore accepts: the id equals the request's own request_id,
// and the generation id is "batch-" plus that id. Extras go in last, so they can add an error or
// project_id, or spoil a field on purpose.
Json entry(const std::string& id, const std::string& phase, const std::string& scope = kDeviceScope,
           Json extra = Json::object()) {
  Json e = {{"id", id},           {"name", "Tote " + id}, {"request", request(id)}, {"generation_id", "batch-" + id},
            {"scope", scope},     {"phase", phase}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

// Gives the message of a stored exception, or an empty string when the pointer is null, so a
// finished task without an error reads as no message. Exceptions not derived from std::exception
// pass through.
std::string failureOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}
template <typename T>
std::string failureOf(Task<T> task) {
  // Runs the task to its end and drops its result. An empty return means that nothing was thrown,
  // so comparing with a message also proves that the call failed.
  try {
    runTask(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

class BatchQueueTest : public ::testing::Test {
 protected:
  // The store goes in before a test can build a queue. Giving the api a local store also makes
  // kDeviceScope the scope of the current connection.
  BatchQueueTest() {
    PlatformPlugins::instance().setPreferences(store);
    store->log = &log;
    handler->log = &log;
    api->localStore = handler;
  }
  ~BatchQueueTest() override {
    // A long queue's save still being made lands in this test's store, not the next one's.
    testing::spinUntil([] { return shortLivedWorkersInFlight() == 0; });
    testing::processEvents();
    // Some tests activate another account. That scope is shared by the process, so it must be
    // reset or the next test would begin under the wrong account.
    KorvelPreferenceScope::reset();
  }

  // Each call gives a fresh queue over the same store, api and coordinator, which is how the tests
  // imitate a restart of the app.
  std::unique_ptr<BatchQueue> queue() { return std::make_unique<BatchQueue>(api, std::nullopt, coordinator); }
  // Puts the list straight into `values`, so seeding is not counted, logged or held like a write.
  void saveList(const Json& list) { store->values[kKey] = qtext(orderedJsonText(list)); }
  // Goes through a vector so that a single entry becomes a list of one; braces around one JSON
  // value could otherwise be taken as a copy of that value.
  static Json list(std::initializer_list<Json> entries) { return Json(std::vector<Json>(entries)); }
  static std::vector<std::string> phases(const BatchQueue& q) {
    std::vector<std::string> out;
    for (const Json& e : q.entries()) out.push_back(text(e, "id") + " " + text(e, "phase"));
    return out;
  }
  // Gives a null value when no entry has the id.
  static Json entryOf(const BatchQueue& q, const std::string& id) {
    for (const Json& e : q.entries())
      if (text(e, "id") == id) return e;
    return Json();
  }
  // Lets held writes through, one at a time, until `done`.
  bool drain(const std::function<bool()>& done) {
    return testing::spinUntil([&] {
      store->release();
      return done();
    });
  }
  // Runs the loop to its end (or waits for the one already running).
  void runAll(BatchQueue& q) {
    // Both conditions are needed: the task made here may end at once when add() has already
    // started a loop, and that loop can still be sending. The assertions leave this helper, not
    // the calling test.
    PendingTask<void> running(q.run());
    ASSERT_TRUE(drain([&] { return running.done() && !q.running(); }));
    ASSERT_FALSE(running.failed()) << failureOf(running.error());
  }
  // What remains once the store's two line prefixes are dropped: the requests, in the order they
  // were sent.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& line : log)
      if (!line.starts_with("save ") && !line.starts_with("refused ")) out.push_back(line);
    return out;
  }

  // Declared first, so it is set up before the other members and taken down after them.
  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>();
  // Written by the store and the handler through raw pointers. Sharing one vector is what makes
  // the order between a save and a request visible.
  std::vector<std::string> log;
  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Kept by the fixture so that tests can ask which leases were taken and whether they were given
  // back.
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
};

// ---- scope and restore ----

TEST_F(BatchQueueTest, ScopeHashesWorkspaceElseDeviceElseBaseAndPin) {
  // One queue is asked again after each change to its api, so the scope must be worked out per
  // call and not kept from construction. The steps climb the precedence: base address with its
  // pin, then a local store, then a workspace, each overriding the one before.
  auto plain = KorvelApi::create();
  plain->base = "http://127.0.0.1:9";
  BatchQueue q(plain, std::nullopt, nullptr);
  // A missing pin is written as the word "null", so an address without a pin still has a fixed
  // text to hash.
  EXPECT_EQ(q.scope(), scopeOf("http://127.0.0.1:9|null"));
  plain->fingerprint = "ab12";
  EXPECT_EQ(q.scope(), scopeOf("http://127.0.0.1:9|ab12"));
  plain->localStore = handler;
  EXPECT_EQ(q.scope(), kDeviceScope);
  plain->workspace = "nas:n1|ab12";
  EXPECT_EQ(q.scope(), scopeOf("nas:n1|ab12"));
  // A SHA-256 digest in hex is 64 characters long.
  EXPECT_EQ(q.scope().size(), 64u);
}

TEST_F(BatchQueueTest, RestoreAcceptsOnlyAWholeValidList) {
  // Ids run from setup-1000 to setup-1999, exactly the limit; one more entry makes the whole list
  // unreadable instead of being cut to 1,000.
  Json thousand = Json::array();
  for (int i = 0; i < 1000; ++i) thousand.push_back(entry("setup-" + std::to_string(1000 + i), "submitted"));
  Json thousandOne = thousand;
  thousandOne.push_back(entry("setup-extra1", "submitted"));
  // The entry keeps the id setup-aaaa while its request says setup-bbbb. One such mismatch is
  // enough to reject the list.
  Json otherId = list({entry("setup-aaaa", "waiting")});
  otherId[0]["request"]["request_id"] = "setup-bbbb";
  Json badPhase = list({entry("setup-aaaa", "sent")});
  Json numberName = list({entry("setup-aaaa", "waiting", kDeviceScope, {{"name", 3}})});
  struct Case {
    const char* name;
    std::optional<QString> saved;
    std::size_t entries;  // restored; none means unreadable
    bool unreadable;
  };
  for (const Case& c : {Case{"nothing saved", std::nullopt, 0, false},
                        Case{"empty list", QStringLiteral("[]"), 0, false},
                        Case{"1,000 entries", qtext(orderedJsonText(thousand)), 1000, false},
                        Case{"1,001 entries", qtext(orderedJsonText(thousandOne)), 0, true},
                        Case{"not a list", QStringLiteral("{\"a\":1}"), 0, true},
                        Case{"not JSON", QStringLiteral("[{"), 0, true},
                        Case{"request id differs", qtext(orderedJsonText(otherId)), 0, true},
                        Case{"unknown phase", qtext(orderedJsonText(badPhase)), 0, true},
                        Case{"name not text", qtext(orderedJsonText(numberName)), 0, true}}) {
    SCOPED_TRACE(c.name);
    store->values.clear();
    if (c.saved) store->values[kKey] = *c.saved;
    // Reset per case so that the check for no writes below speaks about this case alone.
    store->writes = 0;
    auto q = queue();
    int told = 0;
    QObject::connect(q.get(), &BatchQueue::changed, [&] { ++told; });
    runTask(q->restore());
    EXPECT_TRUE(q->restored());
    EXPECT_EQ(q->entries().size(), c.entries);
    EXPECT_EQ(q->blockingError(), c.unreadable ? std::optional<std::string>(texts::kUnreadable) : std::nullopt);
    // Restoring signals once whatever came of it, so a listener also hears about an empty or an
    // unreadable queue.
    EXPECT_EQ(told, 1);
    // An unreadable queue sends nothing and never overwrites what is stored.
    runTask(q->run());
    EXPECT_EQ(store->writes, 0);
    if (c.saved) {
      EXPECT_EQ(store->saved(), *c.saved);
    }
    if (c.unreadable) {
      EXPECT_EQ(failureOf(q->add(request("setup-new1"), "New")), texts::kUnreadable);
    }
    // This holds for the readable cases too, because the entries they restore are already
    // submitted and leave the loop nothing to send.
    EXPECT_TRUE(calls().empty());
  }
}

// The one way out of an unreadable queue: its bytes are kept beside the preferences, an empty queue
// is saved, and batching works again. A copy that cannot be kept changes nothing.
TEST_F(BatchQueueTest, AnUnreadableQueueIsKeptAsideAndANewOneStartsInOneStep) {
  // Cut off in the middle of an object, so it cannot be parsed.
  const QString unreadable = QStringLiteral("[{\"id\": \"setup-aaaa\", \"phase\": ");
  store->values[kKey] = unreadable;
  auto q = queue();
  runTask(q->restore());
  ASSERT_TRUE(q->unreadable());

  const QString aside = QDir(store->asideFolder()).absolutePath();
  // Makes the parent folder, without which the blocking file could not be created.
  QDir().mkpath(QFileInfo(aside).absolutePath());
  {
    QFile blocker(aside);  // a file where the folder should be: nothing can be kept
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  // Keeping the copy comes before the new empty list: when the copy fails, both the unreadable
  // state and the stored text must be as they were.
  EXPECT_EQ(failureOf(q->startNewQueue()), texts::kNotKeptAside);
  EXPECT_TRUE(q->unreadable());
  EXPECT_EQ(store->saved(), unreadable);
  ASSERT_TRUE(QFile::remove(aside));

  // The result is the path of the copy, whose bytes must equal the stored text.
  const QString kept = runTask(q->startNewQueue());
  QFile copy(kept);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << kept.toStdString();
  EXPECT_EQ(QString::fromUtf8(copy.readAll()), unreadable);
  EXPECT_FALSE(q->unreadable());
  EXPECT_EQ(q->blockingError(), std::nullopt);
  EXPECT_EQ(store->saved(), QStringLiteral("[]"));

  runTask(q->add(request("setup-new1"), "New"));
  runAll(*q);
  EXPECT_EQ(phases(*q), std::vector<std::string>{"setup-new1 submitted"});
  EXPECT_EQ(runTask(q->startNewQueue()), QString()) << "a readable queue is left alone";
}

TEST_F(BatchQueueTest, RestoreSendsInterruptedStepsAgainAndKeepsAttention) {
  // For an entry stopped while preparing or queueing, the saved list cannot tell whether its
  // request arrived. Both therefore go back to waiting and are sent again, while an entry needing
  // attention stays put with its error.
  saveList(list({entry("setup-prep", "preparing"), entry("setup-queu", "queueing", kDeviceScope, {{"project_id", "setup-queu"}}),
                 entry("setup-attn", "attention", kDeviceScope, {{"error", "It broke."}})}));
  auto q = queue();
  runTask(q->restore());
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-prep waiting", "setup-queu waiting", "setup-attn attention"}));
  EXPECT_EQ(text(entryOf(*q, "setup-attn"), "error"), "It broke.");
  EXPECT_EQ(store->writes, 0);  // not written back until the next save
  // The restore is one: later calls do not read again.
  saveList(Json::array());
  runTask(q->restore());
  EXPECT_EQ(q->entries().size(), 3u);
}

TEST_F(BatchQueueTest, AQueueOfAnAccountKeepsItInThatAccountsPreferences) {
  BatchQueue q(api, QStringLiteral("acct-7"), coordinator);
  // A list is not a valid create reply, so the entry stops at attention without a project id and
  // the saved text ends as a single known word.
  handler->reply = [](const std::string&, const std::string&, const Json&) { return Json::array(); };
  runTask(q.add(request("setup-acct"), "Tote"));
  // add() returns once the entry is saved and leaves the loop it started running, so the final
  // phase has to be waited for.
  ASSERT_TRUE(testing::spinUntil([&] { return !q.running(); }));
  EXPECT_FALSE(store->values.contains(kKey));
  EXPECT_EQ(describe(store->values.value("account.acct-7." + kKey).toString()), "attention");
}

// ---- add ----

TEST_F(BatchQueueTest, AddManyRefusalsComeInTheirOrderAndChangeNothing) {
  saveList(list({entry("setup-old1", "submitted")}));
  // 94 characters is the longest id accepted; one more is refused in the cases below.
  const std::string longest(94, 'a');
  struct Case {
    const char* name;
    std::vector<BatchSubmission> submissions;
    // May be empty; it is called, when present, between the restore and the add.
    std::function<void(BatchQueue&)> before;
    const char* message;
  };
  // Each case must leave the list and the write count alone. The case with a bad id after a good
  // one shows that the whole batch is checked before its first entry is added. The two cases for
  // setup-old1 show that an id already saved is refused when its settings differ, and also when
  // the same request comes from another connection.
  const std::vector<Case> cases = {
      {"disposed", {{request("setup-new1"), "A"}}, [](BatchQueue& q) { q.dispose(); }, texts::kConnectionChanged},
      {"account changed",
       {{request("setup-new1"), "A"}},
       [](BatchQueue&) { KorvelPreferenceScope::activate(QStringLiteral("someone-else")); },
       texts::kConnectionChanged},
      {"no request id", {{Json{{"scene", "Desk"}}, "A"}}, {}, texts::kNoRequestId},
      {"numeric request id", {{Json{{"request_id", 12345678}}, "A"}}, {}, texts::kNoRequestId},
      {"7 characters", {{request("setup-7"), "A"}}, {}, texts::kNoRequestId},
      {"95 characters", {{request(longest + "b"), "A"}}, {}, texts::kNoRequestId},
      {"a space", {{request("setup new"), "A"}}, {}, texts::kNoRequestId},
      {"bad id after a good one", {{request("setup-new1"), "A"}, {request("setup/new"), "B"}}, {}, texts::kNoRequestId},
      {"one id, two requests",
       {{request("setup-new1"), "A"}, {request("setup-new1", {{"scene", "Park"}}), "A"}},
       {},
       texts::kConflicting},
      {"saved with other settings", {{request("setup-old1", {{"scene", "Park"}}), "A"}}, {}, texts::kDifferentSettings},
      {"saved on another connection",
       {{request("setup-old1"), "A"}},
       [this](BatchQueue&) { api->workspace = "library:src-1"; },
       texts::kDifferentSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have switched the account or the workspace, so both go back before the
    // queue is built and restored.
    KorvelPreferenceScope::reset();
    api->workspace.reset();
    auto q = queue();
    runTask(q->restore());
    if (c.before) c.before(*q);
    const int writes = store->writes;
    EXPECT_EQ(failureOf(q->addMany(c.submissions)), c.message);
    EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-old1 submitted"}));
    EXPECT_EQ(store->writes, writes);
  }
  // Ids of 8 and of 94 characters pass.
  auto q = queue();
  // "setup-08" has exactly 8 characters, the shortest accepted. Three entries are these two and
  // the saved one.
  runTask(q->addMany({{request("setup-08"), "A"}, {request(longest), "B"}}));
  EXPECT_EQ(q->entries().size(), 3u);
}

TEST_F(BatchQueueTest, AddManyKeepsItsCopyAndTheEntryKeyOrder) {
  // The refusal stops the entry before it has a project, so its saved form has an error and no
  // project_id.
  handler->reply = [](const std::string&, const std::string&, const Json&) -> Json {
    throw ApiException("Held for the test.");
  };
  auto q = queue();
  runTask(q->add(request("setup-keys"), "Everyday Canvas Tote"));
  ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
  const Json saved = parseJson(utf8(store->saved())).value_or(Json());
  ASSERT_EQ(saved.size(), 1u);
  // The order of keys is part of the saved format, so they are read in stored order and compared
  // as a sequence. The error, added when the entry failed, comes last.
  std::vector<std::string> keys;
  for (auto it = saved[0].begin(); it != saved[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "request", "generation_id", "scope", "phase", "error"}));
  EXPECT_EQ(saved[0]["request"], request("setup-keys"));
  EXPECT_EQ(saved[0]["generation_id"], "batch-setup-keys");
  EXPECT_EQ(saved[0]["scope"], kDeviceScope);
  EXPECT_EQ(saved[0]["name"], "Everyday Canvas Tote");
}

TEST_F(BatchQueueTest, TheSameSetupTwiceIsHarmlessAndTheLimitIsAThousand) {
  auto q = queue();
  runTask(q->add(request("setup-same"), "A"));
  runAll(*q);
  // Counted after the first run is over, so a single write caused by the second add would show.
  const int writes = store->writes;
  runTask(q->add(request("setup-same"), "A"));
  runAll(*q);
  EXPECT_EQ(store->writes, writes);
  EXPECT_EQ(q->entries().size(), 1u);

  // With 999 saved, a batch of two would make 1,001 and is refused as a whole, leaving 999. One
  // more entry makes 1,000 and fits.
  Json many = Json::array();
  for (int i = 0; i < 999; ++i) many.push_back(entry("setup-" + std::to_string(1000 + i), "submitted"));
  saveList(many);
  auto full = queue();
  // There is no restore() before this; addMany reads the saved list itself, or the limit would not
  // be met here.
  EXPECT_EQ(failureOf(full->addMany({{request("setup-new1"), "A"}, {request("setup-new2"), "B"}})), texts::kFull);
  EXPECT_EQ(full->entries().size(), 999u);
  runTask(full->add(request("setup-new1"), "A"));
  EXPECT_EQ(full->entries().size(), 1000u);
}

TEST_F(BatchQueueTest, ARefusedWriteTakesTheNewEntriesBack) {
  saveList(list({entry("setup-old1", "submitted")}));
  auto q = queue();
  store->refuse = true;
  EXPECT_EQ(failureOf(q->addMany({{request("setup-new1"), "A"}, {request("setup-new2"), "B"}})), texts::kNotSaved);
  // The new entries must leave memory as well. If they stayed, the queue would show work that a
  // restart would lose.
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-old1 submitted"}));
  EXPECT_FALSE(q->running());
  // Nothing is left half-added: the same ids queue once the store writes again.
  store->refuse = false;
  runTask(q->add(request("setup-new1"), "A"));
  runAll(*q);
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-old1 submitted", "setup-new1 submitted"}));
}

TEST_F(BatchQueueTest, SavesLandInCallOrderWithTheirOwnSnapshots) {
  saveList(list({entry("setup-aaaa", "submitted"), entry("setup-bbbb", "submitted"), entry("setup-cccc", "submitted")}));
  auto q = queue();
  runTask(q->restore());
  store->hold = true;
  // Seeding is not counted and restoring writes nothing, so write 2 is the save of the second
  // acknowledge.
  store->refused = {2};
  PendingTask<void> first(q->acknowledge({"setup-aaaa"}));
  PendingTask<void> second(q->acknowledge({"setup-bbbb"}));
  PendingTask<void> third(q->acknowledge({"setup-cccc"}));
  EXPECT_EQ(store->writes, 1);  // the others wait for the slow one
  // Each release lets the next waiting save start and park, so this goes on until no save is left.
  while (store->release()) {
  }
  ASSERT_TRUE(first.done() && second.done() && third.done());
  EXPECT_FALSE(first.failed());
  EXPECT_EQ(failureOf(second.error()), texts::kNotSaved);
  EXPECT_FALSE(third.failed());
  // Each save carries the list as it was when its call was made: two entries left, then one, then
  // none. Saves that read the list when they started would have logged three empty lists. The
  // refusal of the second does not hold back the third.
  EXPECT_EQ(log, (std::vector<std::string>{"save submitted,submitted", "refused submitted", "save "}));
  EXPECT_EQ(store->saved(), "[]");
}

// A long queue's text is made by a worker, a short one's at once; either way the stored bytes are
// the entries' text as older saves and other devices read it.
TEST_F(BatchQueueTest, ALongQueuesTextIsMadeOffTheUiThreadByteForByte) {
  // The limit itself is still encoded inline; one entry more goes to a worker.
  for (const std::size_t count : {kBatchQueueInlineEncodeLimit, kBatchQueueInlineEncodeLimit + 1, std::size_t(400)}) {
    SCOPED_TRACE(count);
    Json entries = Json::array();
    // Every third entry, starting with the first, has an error with quotes, an accented letter, a
    // dash and a character beyond 16 bits; the others have a null error. A difference in escaping
    // or in writing nulls between the two paths would change the bytes.
    for (std::size_t i = 0; i < count; ++i)
      entries.push_back(entry("setup-" + std::to_string(100000 + i), "submitted", kDeviceScope,
                              {{"error", i % 3 ? Json(nullptr) : Json("Quota \"exceeded\" \u00e9\u2014\U0001F600")}}));
    saveList(entries);
    auto q = queue();
    runTask(q->restore());
    // Clears the seeded text, which is equal to the expected result and would hide a save that
    // stored nothing.
    store->values.remove(kKey);
    std::atomic<int> workers = 0;
    setShortLivedWorkerProbe([&](const QString& name) {
      if (name == QLatin1String(kBatchQueueSaveWorker)) ++workers;
    });
    runTask(q->save());
    // The probe refers to the local counter, so it must be taken out before that counter goes
    // away.
    setShortLivedWorkerProbe(nullptr);
    EXPECT_EQ(workers > 0, count > kBatchQueueInlineEncodeLimit);
    EXPECT_EQ(store->saved(), qtext(orderedJsonText(entries)));
  }
}

// ---- remove and acknowledge ----

TEST_F(BatchQueueTest, RemoveLeavesEntriesBeingSentAndPutsBackARefusedOne) {
  saveList(list({entry("setup-subm", "submitted"), entry("setup-attn", "attention"), entry("setup-wait", "waiting")}));
  auto q = queue();
  // Set before the loop starts, so its first save parks and the entry stays in "preparing" while
  // removal is tried.
  store->hold = true;
  PendingTask<void> running(q->run());
  testing::processEvents();
  ASSERT_EQ(text(entryOf(*q, "setup-wait"), "phase"), "preparing");  // its first save is held
  // Neither call fails or saves. A save would park at the gate and keep the call from finishing,
  // since nothing is released here.
  runTask(q->remove("setup-wait"));
  runTask(q->remove("setup-none"));
  EXPECT_EQ(q->entries().size(), 3u);
  ASSERT_TRUE(drain([&] { return running.done(); }));
  store->hold = false;

  runTask(q->remove("setup-subm"));
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-attn attention", "setup-wait submitted"}));
  store->refuse = true;
  EXPECT_EQ(failureOf(q->remove("setup-attn")), texts::kNotSaved);
  // An entry put back after a refused save goes to the end of the list, not to its old place:
  // setup-attn was first and now follows setup-wait.
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-wait submitted", "setup-attn attention"}));
}

TEST_F(BatchQueueTest, AcknowledgeDropsOnlySubmittedEntriesOfThisConnection) {
  const std::string other = scopeOf("http://10.0.0.9:8787|null");
  saveList(list({entry("setup-byid", "submitted"), entry("setup-bypr", "submitted", kDeviceScope, {{"project_id", "local-42"}}),
                 entry("setup-othr", "submitted", other), entry("setup-wait", "attention"),
                 entry("setup-kept", "submitted")}));
  auto q = queue();
  runTask(q->restore());
  int told = 0;
  QObject::connect(q.get(), &BatchQueue::changed, [&] { ++told; });
  // A name matches either the entry's id or its project id. Of the four names given, setup-othr
  // stays because its scope is another connection's and setup-wait because it is not submitted;
  // setup-kept was never named.
  runTask(q->acknowledge({"setup-byid", "local-42", "setup-othr", "setup-wait"}));
  EXPECT_EQ(phases(*q), (std::vector<std::string>{"setup-othr submitted", "setup-wait attention", "setup-kept submitted"}));
  EXPECT_EQ(describe(store->saved()), "submitted,attention,submitted");
  EXPECT_EQ(told, 1);
  const int writes = store->writes;
  // When no entry matches, there is neither a save nor a signal.
  runTask(q->acknowledge({"nothing-here"}));
  EXPECT_EQ(store->writes, writes);
  EXPECT_EQ(told, 1);
}

// ---- migrate ----

TEST_F(BatchQueueTest, MigrateMovesTheOldConnectionsEntriesToTheLibrary) {
  const std::string base = "http://127.0.0.1:8787";
  const std::string unrelated = scopeOf("http://10.0.0.9:8787|null");
  // One entry for each way an old connection could be recorded: this device, the base address
  // without a pin, the NAS by address and pin, the NAS by workspace name and pin, and a connection
  // that belongs to none of them.
  const Json saved = list({entry("setup-devi", "waiting"), entry("setup-macb", "attention", scopeOf(base + "|null")),
                           entry("setup-nasb", "waiting", scopeOf("https://nas.local:8443|ab12")),
                           entry("setup-nasw", "submitted", scopeOf("nas:nas1|ab12")),
                           entry("setup-othr", "waiting", unrelated)});
  struct Case {
    const char* name;
    std::optional<BatchNasRecord> nas;
    std::vector<std::string> targets;  // per entry, "" for none
  };
  for (const Case& c : {Case{"with the NAS", BatchNasRecord{"nas1", "https://nas.local:8443", "ab12"},
                             {"device", "mac-backend", "nas1", "nas1", ""}},
                        Case{"without a NAS", std::nullopt, {"device", "mac-backend", "", "", ""}}}) {
    SCOPED_TRACE(c.name);
    saveList(saved);
    api->workspace.reset();
    auto q = queue();
    runTask(q->restore());
    // Switched after the restore, so scope() now gives the library's scope, which the moved
    // entries must take on.
    api->workspace = "library:src-1";
    int told = 0;
    QObject::connect(q.get(), &BatchQueue::changed, [&] { ++told; });
    const int writes = store->writes;
    runTask(q->migrateToLibrary(base, std::nullopt, "mac-backend", c.nas));
    // The whole move is one save, so a stop cannot leave a half-moved list in the store, and
    // listeners are not signalled.
    EXPECT_EQ(store->writes, writes + 1);
    EXPECT_EQ(told, 0);
    const std::vector<Json> entries = q->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(text(entries[i], "id"));
      const Json& target = field(field(entries[i], "request"), "_korvel_target");
      EXPECT_EQ(target.is_string() ? target.get<std::string>() : std::string(), c.targets[i]);
      // Scope and target change together: an entry without a target must keep its old scope, or it
      // would be sent through a connection it was not made for.
      EXPECT_EQ(text(entries[i], "scope") == q->scope(), !c.targets[i].empty());
    }
    EXPECT_EQ(text(entries[4], "scope"), unrelated);
  }
  // Nothing of the old connections: nothing is saved.
  saveList(list({entry("setup-othr", "waiting", unrelated)}));
  auto q = queue();
  runTask(q->restore());
  const int writes = store->writes;
  runTask(q->migrateToLibrary(base, std::string("ff00"), "mac-backend", std::nullopt));
  EXPECT_EQ(store->writes, writes);
}

// ---- the run loop ----

TEST_F(BatchQueueTest, EachStepIsSavedBeforeTheNextRequest) {
  struct Case {
    const char* name;
    Json extra;  // of the request
    std::vector<std::string> calls;
    Json generate;
  };
  // The slide ids that standard() gives each project; the generate body must carry them in this
  // order.
  const Json slides = Json::array({"s1", "s2"});
  for (const Case& c :
       {Case{"plain",
             Json::object(),
             {"POST /projects", "POST /projects/setup-logd/generate"},
             {{"request_id", "batch-setup-logd"}, {"slide_ids", slides}}},
        Case{"composition 2 on a routed library",
             {{"callout_composition_version", 2}, {"_korvel_target", "mac-backend"}},
             {"GET /config", "POST /projects", "POST /projects/setup-logd/generate"},
             {{"request_id", "batch-setup-logd"}, {"_korvel_target", "mac-backend"}, {"slide_ids", slides}}}}) {
    SCOPED_TRACE(c.name);
    store->values.clear();
    log.clear();
    handler->generateBodies.clear();
    auto q = queue();
    runTask(q->restore());
    store->hold = true;
    PendingTask<void> adding(q->add(request("setup-logd", c.extra), "Tote"));
    testing::processEvents();
    ASSERT_TRUE(store->release());  // the add's own save
    ASSERT_TRUE(adding.done());
    // One write at a time: while it is held, no request of the next step has started.
    std::vector<std::string> expected = {"save waiting", "save preparing"};
    // The generate call is left out here because two more saves come before it: one recording the
    // new project id and one marking the entry as queueing.
    for (const std::string& call : c.calls)
      if (call != "POST /projects/setup-logd/generate") expected.push_back(call);
    expected.insert(expected.end(), {"save preparing setup-logd", "save queueing setup-logd",
                                     "POST /projects/setup-logd/generate", "save submitted setup-logd"});
    // The number of expected lines already in the log; 1 is the add's own save. In the plain case,
    // releasing "save preparing" also lets "POST /projects" through, so the count goes from 1 to 3
    // and stops at "save preparing setup-logd", the next write, parked and therefore not logged
    // yet.
    std::size_t seen = 1;
    while (seen < expected.size()) {
      // Exactly one parked write shows that saves do not overlap and that the loop is waiting for
      // this one.
      ASSERT_EQ(store->gates.size(), 1u) << "at " << expected[seen];
      ASSERT_EQ(log, std::vector<std::string>(expected.begin(), expected.begin() + long(seen)));
      store->release();
      // The write just released, and the requests it let start, up to the next write.
      ++seen;
      while (seen < expected.size() && !expected[seen].starts_with("save ")) ++seen;
    }
    ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
    EXPECT_EQ(log, expected);
    ASSERT_EQ(handler->generateBodies.size(), 1u);
    // Compared as ordered text, so the order of the keys in the body counts too.
    EXPECT_EQ(orderedJsonText(handler->generateBodies[0]), orderedJsonText(c.generate));
    EXPECT_FALSE(entryOf(*q, "setup-logd").contains("error"));
    store->hold = false;
  }
}

TEST_F(BatchQueueTest, ARestartAfterAnySavedMomentNeverCreatesTwice) {
  // The texts one run saves, each a moment the app could stop after.
  {
    // The queue goes away at the end of this block, so the replays below start from saved text
    // alone.
    auto q = queue();
    runTask(q->add(request("setup-rest"), "Tote"));
    ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
  }
  // Copied, because the replays go on adding to the store's own record.
  const std::vector<QString> moments(store->written.begin(), store->written.end());
  std::vector<std::string> saved;
  for (const QString& m : moments) saved.push_back(describe(m));
  ASSERT_EQ(saved, (std::vector<std::string>{"waiting", "preparing", "preparing setup-rest", "queueing setup-rest",
                                             "submitted setup-rest"}));
  // Requests expected after restarting from each saved text. Until the project id is saved, the
  // create is sent again; once it is, the project is fetched instead; after "submitted" nothing is
  // sent.
  const std::vector<std::vector<std::string>> after = {
      {"POST /projects", "POST /projects/setup-rest/generate"},
      {"POST /projects", "POST /projects/setup-rest/generate"},
      {"GET /projects/setup-rest", "POST /projects/setup-rest/generate"},
      {"GET /projects/setup-rest", "POST /projects/setup-rest/generate"},
      {}};
  for (std::size_t i = 0; i < moments.size(); ++i) {
    SCOPED_TRACE(saved[i]);
    store->values[kKey] = moments[i];
    log.clear();
    handler->generateBodies.clear();
    auto q = queue();
    runTask(q->run());
    EXPECT_EQ(calls(), after[i]);
    // The same generation id on each replay is what lets a repeated generate be recognized as the
    // same job.
    for (const Json& body : handler->generateBodies) EXPECT_EQ(body["request_id"], "batch-setup-rest");
    EXPECT_EQ(text(entryOf(*q, "setup-rest"), "phase"), "submitted");
  }
}

TEST_F(BatchQueueTest, FailuresStopOneEntryOrTheLoop) {
  struct Case {
    const char* name;
    ScriptedHandler::Reply reply;
    std::string error;         // of the first entry
    std::string second;        // phase of the second entry afterwards
    std::optional<std::string> blocking;
    std::string projectId;     // of the first entry, "" for none
  };
  // Wraps a reply so that it meets the first entry's create request alone. The second entry gets
  // normal answers, so its phase shows whether the loop went on or stopped.
  auto failing = [](std::function<Json()> create) {
    return [create](const std::string& method, const std::string& path, const Json& body) -> Json {
      if (method == "POST" && path == "/projects" && text(body, "request_id") == "setup-first") return create();
      return ScriptedHandler::standard(method, path, body);
    };
  };
  std::shared_ptr<GatedStore> s = store;
  // A refusal or a wrong reply stops one entry, and the loop carries on with the next. Lack of
  // background time, or a failed save, ends the loop and leaves the second entry waiting. An
  // origin must end with the request id to count: "nas1:setup-first:copy" merely contains it and
  // is treated as another project.
  const std::vector<Case> cases = {
      {"the server refuses", failing([]() -> Json { throw ApiException("Project limit reached."); }),
       "Project limit reached.", "submitted", std::nullopt, ""},
      {"a reply that is no map", failing([] { return Json::array(); }), texts::kCouldNotSubmit, "submitted",
       std::nullopt, ""},
      {"another project", failing([] { return Json{{"id", "somebody-else"}}; }), texts::kDifferentSlideshow,
       "submitted", std::nullopt, ""},
      {"another project whose origin only contains the id",
       failing([] { return Json{{"id", "x"}, {"_network_origin", "nas1:setup-first:copy"}}; }),
       texts::kDifferentSlideshow, "submitted", std::nullopt, ""},
      {"no background time",
       [](const std::string& method, const std::string& path, const Json& body) -> Json {
         // Thrown at the generate step, after the project was created and saved, so this entry
         // keeps its project id.
         if (path == "/projects/setup-first/generate") throw BackgroundUnavailable();
         return ScriptedHandler::standard(method, path, body);
       },
       kBackgroundUnavailable, "waiting", std::nullopt, "setup-first"},
      {"the save after a failure is refused", failing([s]() -> Json {
         // Turning refusal on inside the reply hits the very next save, the one that would record
         // the failure. The entry still shows the server's message, while the queue as a whole
         // reports the unsaved changes.
         s->refuse = true;
         throw ApiException("Project limit reached.");
       }),
       "Project limit reached.", "waiting", std::string(texts::kChangesNotSaved), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->values.clear();
    // Independent of the order of cases: a reply may have left refusal switched on.
    store->refuse = false;
    handler->reply = c.reply;
    auto q = queue();
    PendingTask<void> adding(q->addMany({{request("setup-first"), "First"}, {request("setup-second"), "Second"}}));
    ASSERT_TRUE(adding.waitDone());
    ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
    const Json first = entryOf(*q, "setup-first");
    EXPECT_EQ(text(first, "phase"), "attention");
    EXPECT_EQ(text(first, "error"), c.error);
    EXPECT_EQ(text(first, "project_id"), c.projectId);
    EXPECT_EQ(text(entryOf(*q, "setup-second"), "phase"), c.second);
    EXPECT_EQ(q->blockingError(), c.blocking);
    if (!c.blocking) {
      // The word "attention" is 9 characters long and the first entry comes first, so this checks
      // that its failure reached the store.
      EXPECT_EQ(describe(store->saved()).substr(0, 9), "attention");
    }
  }
}

TEST_F(BatchQueueTest, AProjectMadeByALinkedProcessorPassesByItsOrigin) {
  handler->reply = [](const std::string& method, const std::string& path, const Json& body) -> Json {
    // The id differs from the request id, but the origin "nas1:setup-link" ends with it, which is
    // enough to accept the project. The slide id is a number here.
    if (method == "POST" && path == "/projects")
      return Json{{"id", "local/9"}, {"_network_origin", "nas1:setup-link"}, {"slides", Json::array({{{"id", 4}}})}};
    return ScriptedHandler::standard(method, path, body);
  };
  auto q = queue();
  runTask(q->add(request("setup-link"), "Tote"));
  ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
  const Json e = entryOf(*q, "setup-link");
  EXPECT_EQ(text(e, "phase"), "submitted");
  EXPECT_EQ(text(e, "project_id"), "local/9");
  // The reply's id is one segment of the path, never two.
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /projects", "POST /projects/local%2F9/generate"}));
  // The slide id must be passed on as the number 4, not turned into text.
  EXPECT_EQ(handler->generateBodies.at(0)["slide_ids"], Json::array({4}));
}

TEST_F(BatchQueueTest, OneLeaseALoopAndOnlyTheCurrentConnectionsEntries) {
  const std::string other = scopeOf("http://10.0.0.9:8787|null");
  // The entry of another connection sits between two of this one, so the loop must step over it
  // and not stop there.
  saveList(list({entry("setup-one1", "waiting"), entry("setup-othr", "waiting", other), entry("setup-two2", "waiting")}));
  auto q = queue();
  runTask(q->run());
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /projects", "POST /projects/setup-one1/generate", "POST /projects",
                                               "POST /projects/setup-two2/generate"}));
  EXPECT_EQ(text(entryOf(*q, "setup-othr"), "phase"), "waiting");
  // Two entries were sent under lease 1, so the lease belongs to the loop and not to the entry; it
  // has been given back by the time run() ends.
  EXPECT_EQ(coordinator->lastId(), 1);
  EXPECT_FALSE(coordinator->holds(1));
  // A loop with nothing to send takes no lease and tells no listener.
  int told = 0;
  const auto listening = QObject::connect(q.get(), &BatchQueue::changed, [&] { ++told; });
  runTask(q->run());
  EXPECT_EQ(coordinator->lastId(), 1);
  EXPECT_EQ(told, 0);
  QObject::disconnect(listening);
  // A second loop, after a new entry, takes its own.
  runTask(q->add(request("setup-thr3"), "Three"));
  ASSERT_TRUE(testing::spinUntil([&] { return !q->running(); }));
  EXPECT_EQ(coordinator->lastId(), 2);
  EXPECT_FALSE(coordinator->holds(2));
}

TEST_F(BatchQueueTest, ALoopThatOutlivesItsQueueOrAccountSendsNothingMore) {
  struct Case {
    const char* name;
    std::function<void(BatchQueue&)> change;
  };
  for (const Case& c : {Case{"disposed", [](BatchQueue& q) { q.dispose(); }},
                        Case{"account changed", [](BatchQueue&) { KorvelPreferenceScope::activate(QStringLiteral("b")); }},
                        Case{"connection changed", [this](BatchQueue&) { api->workspace = "library:src-1"; }}}) {
    SCOPED_TRACE(c.name);
    KorvelPreferenceScope::reset();
    api->workspace.reset();
    saveList(list({entry("setup-aaaa", "waiting"), entry("setup-bbbb", "waiting")}));
    log.clear();
    auto q = queue();
    runTask(q->restore());
    store->hold = true;
    PendingTask<void> running(q->run());
    // Takes the loop as far as its first save, which parks.
    testing::processEvents();
    c.change(*q);  // while the first entry's "preparing" is being saved
    ASSERT_TRUE(drain([&] { return running.done(); }));
    store->hold = false;
    // The connection has to be checked again after the save and before the request; a check made
    // at the start of the loop alone would let the create go out.
    EXPECT_TRUE(calls().empty());
    const Json first = entryOf(*q, "setup-aaaa");
    // The entry that was under way is marked with a message about reconnecting, while the one
    // behind it was never touched and can be sent later.
    EXPECT_EQ(text(first, "phase"), "attention");
    EXPECT_EQ(text(first, "error"), texts::kReconnectThere);
    EXPECT_EQ(text(entryOf(*q, "setup-bbbb"), "phase"), "waiting");
  }
}

// ---- retry ----

TEST_F(BatchQueueTest, RetryPutsAStoppedEntryBackInLineOnce) {
  const std::string other = scopeOf("http://10.0.0.9:8787|null");
  saveList(list({entry("setup-attn", "attention", kDeviceScope, {{"error", "It broke."}}),
                 entry("setup-subm", "submitted"), entry("setup-othr", "attention", other)}));
  auto q = queue();
  runTask(q->restore());
  store->hold = true;
  // The second call comes while the first is still saving. It must finish without a save or an
  // error, or the entry could be put in line twice.
  PendingTask<void> first(q->retry("setup-attn"));
  PendingTask<void> second(q->retry("setup-attn"));
  testing::processEvents();
  EXPECT_TRUE(second.done());  // the first is still saving
  EXPECT_EQ(store->gates.size(), 1u);
  ASSERT_TRUE(drain([&] { return first.done(); }));
  EXPECT_FALSE(first.failed()) << failureOf(first.error());
  // Retrying starts the loop, whose own saves are held as well, so they need releasing until it
  // stops.
  ASSERT_TRUE(drain([&] { return !q->running(); }));
  store->hold = false;
  EXPECT_EQ(text(entryOf(*q, "setup-attn"), "phase"), "submitted");
  EXPECT_FALSE(entryOf(*q, "setup-attn").contains("error"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"POST /projects", "POST /projects/setup-attn/generate"}));

  const int writes = store->writes;
  // A submitted entry and an unknown id are passed over without a save. An entry of another
  // connection fails instead, because it cannot be sent from here.
  runTask(q->retry("setup-subm"));
  runTask(q->retry("setup-none"));
  EXPECT_EQ(store->writes, writes);
  EXPECT_EQ(failureOf(q->retry("setup-othr")), texts::kReconnectThere);
  EXPECT_EQ(text(entryOf(*q, "setup-othr"), "phase"), "attention");
}

TEST_F(BatchQueueTest, ARefusedRetryKeepsThePhaseAndTheError) {
  saveList(list({entry("setup-attn", "attention", kDeviceScope, {{"error", "It broke."}})}));
  auto q = queue();
  runTask(q->restore());
  store->refuse = true;
  // A retry clears the error and changes the phase before saving, so a refusal has to bring both
  // back. The loop must not start either, as the empty list of requests shows.
  EXPECT_EQ(failureOf(q->retry("setup-attn")), texts::kNotSaved);
  const Json e = entryOf(*q, "setup-attn");
  EXPECT_EQ(text(e, "phase"), "attention");
  EXPECT_EQ(text(e, "error"), "It broke.");
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace korvel
