/*
 * Checks how the home's connection controller chooses an address and token, tests the connection,
 * opens the linked library and answers pairing requests, with ConnectionFixture supplying the
 * surroundings. The fixture's insert() brings up a home and lets it load; make() only builds it,
 * so that a test can install a ConfigHook, change the client or hold a call before anything is
 * asked. Calls to the fakes are noted in the fixture's log, which tests read through logged() and
 * count(), and a name put into that log's failing set makes the call fail. Preferences, tokens and
 * switches such as withDevice are set before the home is made.
 */
#include "shell/connection_controller.h"

#include "connection_fixture.h"
#include "demo/korvel_showcase_backend.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::ConfigHook;
using testing::ConnectionFixture;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;

const QString kUnreachableText = QString::fromUtf8(korvel_texts::kUnreachable);

// Address and token are trimmed and one trailing slash is accepted, so the second row passes.
// Beyond that the address must be a bare http or https origin on a loopback host: a path, query,
// fragment, user name or missing scheme refuses it, and so does a token of blanks only.
TEST(ConnectionRules, ValidConnectionAcceptsOnlyLoopbackOrigins) {
  struct Case {
    const char* address;
    const char* token;
    bool valid;
  };
  for (const Case& c : {Case{"http://127.0.0.1:8787", "t", true}, Case{"  http://127.0.0.1:8787/  ", " t ", true},
                        Case{"http://[::1]:8787", "t", true}, Case{"https://localhost", "t", true},
                        Case{"http://192.168.1.5:8787", "t", false}, Case{"http://127.0.0.1:8787/api", "t", false},
                        Case{"http://127.0.0.1:8787?x=1", "t", false}, Case{"http://127.0.0.1:8787#top", "t", false},
                        Case{"http://me:pw@127.0.0.1:8787", "t", false}, Case{"ftp://127.0.0.1:8787", "t", false},
                        Case{"127.0.0.1:8787", "t", false}, Case{"http://127.0.0.1:8787", "   ", false}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(validConnection(QString::fromUtf8(c.address), QString::fromUtf8(c.token)), c.valid);
  }
}

TEST(ConnectionRules, VisibleErrorAndConnectivityFailure) {
  struct Shown {
    QString text;
    VisibleErrorFacts facts;
    const char* starts;
  };
  // The facts are positional and the first one wins: with the first two both set the text is the
  // offline one, not the one about the device copy. They matter only for the unreachable text,
  // since the last row has all three set and comes back unchanged. The match on HTTP 401 is
  // case-sensitive, which is why the lower-case row is left as it is.
  for (const Shown& c : {
           Shown{kUnreachableText, {true, true, false}, "Korvel is offline."},
           Shown{kUnreachableText, {false, true, false}, "Your device copy is still available."},
           Shown{kUnreachableText, {false, false, true}, "Cannot reach your NAS."},
           Shown{kUnreachableText, {false, false, false}, "Korvel connection unavailable."},
           Shown{"Backend returned HTTP 401.", {}, "This korvel sign-in needs attention."},
           Shown{"Backend returned http 401.", {}, "Backend returned http 401."},
           Shown{"Something else broke.", {true, true, true}, "Something else broke."},
       }) {
    SCOPED_TRACE(c.text.toStdString());
    // Only the opening words are compared, so the rest of a message can change without touching
    // this table.
    EXPECT_TRUE(visibleErrorText(c.text, c.facts).startsWith(QString::fromUtf8(c.starts)));
  }
  struct Failure {
    QString text;
    bool linked;
    bool unreachable;
  };
  // The second field changes the result for the timeout text alone: it counts as a lost connection
  // for a direct client, but not for a linked one. A rejected token also counts as a connectivity
  // failure, whereas a missing photo or an HTTP 500 does not.
  for (const Failure& c : {Failure{kUnreachableText, false, true},
                           Failure{"The request timed out; the job stays assigned to its korvel.", false, true},
                           Failure{"The request timed out; the job stays assigned to its korvel.", true, false},
                           Failure{"Korvel connection unavailable", true, true},
                           Failure{"The access token was rejected.", false, true},
                           Failure{"The photo is missing here. No AI request was sent.", false, false},
                           Failure{"HTTP 500", false, false}}) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(connectivityFailureText(c.text, c.linked), c.unreachable);
  }
}

TEST(ConnectionDemo, PointsAtTheDemoHooksAndListsItsProjects) {
  ConnectionFixture f;
  f.insert(HomeSessionKind::demo);
  auto api = f.controller->api();
  // Names under .invalid are reserved and never resolve, so a request that slipped past the hooks
  // could not reach a real host.
  EXPECT_TRUE(QString::fromStdString(api->base).contains(".invalid/"));
  EXPECT_EQ(api->token, "session-token");
  EXPECT_TRUE(api->remoteWorkspace);
  EXPECT_EQ(api->workspace, std::optional<std::string>("cloud:acct"));
  EXPECT_TRUE(api->requestHook && api->assetHook);
  // The silent check of the load went through the hooks.
  EXPECT_TRUE(f.home->state().connected);
  EXPECT_TRUE(f.home->state().config.is_object());
  EXPECT_EQ(f.count("batchQueue.run"), 1);
  const Json projects = runTask(api->get("/projects"));
  EXPECT_EQ(maps(projects).size(), KorvelShowcaseBackend::instance().activeProjects().size());
  // Without this line the size comparison above would also pass with two empty lists.
  EXPECT_FALSE(maps(projects).empty());
}

TEST(ConnectionDemo, TheDemoPseudoHostIsNeverContacted) {
  // Without the hooks every exchange to the reserved name fails before any lookup.
  for (const char* base : {kShowcaseBase, "http://sub.example.invalid:8787"}) {
    auto api = KorvelApi::create({.base = base, .token = "secret", .fingerprint = std::nullopt, .diagnostics = nullptr});
    try {
      runTask(api->get("/config"));
      ADD_FAILURE() << base;
    } catch (const ApiException& e) {
      // The failure has to be marked as one of transport, which tells callers that no server
      // answered, unlike an error status.
      EXPECT_TRUE(e.transportFailure().has_value());
    }
    EXPECT_THROW(runTask(api->upload("/assets/x.png", QByteArray("png"))), ApiException);
  }
}

TEST(ConnectionChoice, SavedAddressesAndTokens) {
  struct Case {
    const char* saved;
    const char* token;
    const char* base;
    std::optional<QString> kept;
    bool macPeer;
  };
  // An address that may not be used is replaced by the default one, and its token is dropped with
  // it, so a token saved for another host is never sent to the local back end. localhost keeps
  // both address and token but does not become the Mac peer; the numeric loopback address does.
  for (const Case& c : {Case{"http://192.168.1.5:8787", "t", "http://127.0.0.1:8787", std::nullopt, false},
                        Case{"not a url at all", "t", "http://127.0.0.1:8787", std::nullopt, false},
                        Case{"http://localhost:8787", "t", "http://localhost:8787", QString("t"), false},
                        Case{"http://127.0.0.1:9000", "t", "http://127.0.0.1:9000", QString("t"), true}}) {
    SCOPED_TRACE(c.saved);
    ConnectionFixture f;
    runTask(f.preferences->setString("server", c.saved));
    f.storeToken(c.token);
    f.insert(HomeSessionKind::none);
    EXPECT_EQ(f.preferences->getString("server"), QString(c.base == std::string(c.saved) ? c.saved : c.base));
    EXPECT_EQ(f.storedToken().value_or("none").toStdString(), c.kept.value_or("none").toStdString());
    EXPECT_EQ(f.logged(std::string("linked.addPeer mac-backend ") + c.base), c.macPeer);
    // For the localhost row this adds something to the line above: no peer may appear under the
    // default numeric address either, although both names usually mean the same machine.
    EXPECT_FALSE(f.logged("linked.addPeer mac-backend http://127.0.0.1:8787") && !c.macPeer);
  }
}

TEST(ConnectionChoice, AnOldTokenPreferenceMovesIntoTheKeychainOnce) {
  ConnectionFixture f;
  runTask(f.preferences->setString("token", "old"));
  f.insert(HomeSessionKind::none);
  EXPECT_EQ(f.storedToken(), QString("old"));
  EXPECT_FALSE(f.preferences->containsKey("token"));
  EXPECT_EQ(f.controller->macPeerClient()->token, "old");
  // A second home reads the keychain and writes nothing.
  ConnectionFixture g;
  // Both fixtures now share one keychain. Its log is cleared before the second home loads, so the
  // write made by the first home is not counted.
  g.keychain = f.keychain;
  f.keychain->log.clear();
  g.insert(HomeSessionKind::none);
  EXPECT_EQ(std::count(g.keychain->log.begin(), g.keychain->log.end(), QString("write korvel")), 0);
}

TEST(ConnectionChoice, FindsTheLocalBackEndAndItsToken) {
  struct Case {
    QByteArray token;
    bool python;
    std::optional<QString> stored;
  };
  // The token's line end is trimmed away. The second row has a good token but no Python, so the
  // folder does not qualify and nothing is stored; the third has a folder that qualifies, but its
  // token is blank after trimming.
  for (const Case& c : {Case{"tok\n", true, QString("tok")}, Case{"tok\n", false, std::nullopt},
                        Case{"  \n", true, std::nullopt}}) {
    SCOPED_TRACE(c.token.toStdString());
    ConnectionFixture f;
    f.backendTree(c.token, c.python);
    f.insert(HomeSessionKind::none);
    EXPECT_EQ(f.storedToken(), c.stored);
  }
}

TEST(ConnectionChoice, OnlyAPrivateTokenFileOfThisUserIsAdopted) {
  ConnectionFixture f;
  f.backendTree("tok\n");
  // The group bits are the point of this test: the same content is adopted in the test above when
  // the folder has its Python, so only the permissions keep it out here.
  QFile(f.tree.path() + "/root/backend/data/access-token")
      .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::ReadGroup);
  f.insert(HomeSessionKind::none);
  EXPECT_EQ(f.storedToken(), std::nullopt);
}

TEST(ConnectionDiscovery, CandidateFolders) {
  ConnectionFixture f;
  f.backendTree("tok");
  f.make(HomeSessionKind::none);
  const auto walked = f.controller->macBackendCandidates();
  // The candidates climb from the innermost folder to its parents: a/b first, then a, then root.
  // An assertion that stops the test is needed here because the next lines index into the list.
  ASSERT_GE(walked.size(), 3u);
  EXPECT_EQ(walked[0], f.tree.path() + "/root/a/b/backend");
  EXPECT_EQ(walked[2], f.tree.path() + "/root/backend");
  // The result is the first candidate that qualifies, not the first in the list: the two deeper
  // folders are passed over.
  EXPECT_EQ(f.controller->locateMacBackend(), f.tree.path() + "/root/backend");

  // KORVEL_ROOT: empty adds nothing; a folder is the last candidate, used when nothing earlier qualifies.
  ConnectionFixture g;
  g.file("elsewhere/backend/server.py");
  g.file("elsewhere/backend/.venv/bin/python");
  QString root;
  // The lambda holds root by reference, so the assignment further down changes what the controller
  // sees. That works because the variable is looked up again at each call and not remembered from
  // the first one.
  g.place.environment = [&root](const char*) { return root; };
  g.make(HomeSessionKind::none);
  const auto without = g.controller->macBackendCandidates();
  EXPECT_EQ(g.controller->locateMacBackend(), std::nullopt);
  root = g.tree.path() + "/elsewhere";
  const auto with = g.controller->macBackendCandidates();
  EXPECT_EQ(with.size(), without.size() + 1);
  EXPECT_EQ(with.back(), g.tree.path() + "/elsewhere/backend");
  EXPECT_EQ(g.controller->locateMacBackend(), g.tree.path() + "/elsewhere/backend");
}

TEST(ConnectionDiscovery, TokenRefreshWritesOnlyANewToken) {
  ConnectionFixture f;
  f.withDevice = false;  // the client stays direct
  f.backendTree("tok\n");
  f.storeToken("tok");
  f.make(HomeSessionKind::none);
  ConfigHook hook;
  // Installed between make() and the insertion, so that the check made while loading is already
  // answered by the hook and needs no server.
  hook.install(*f.controller->api(), f.clock);
  f.home->insert();
  f.settle();
  // The token in the file equals the stored one after trimming, so loading must leave the keychain
  // alone.
  EXPECT_EQ(std::count(f.keychain->log.begin(), f.keychain->log.end(), QString("write korvel")), 0);
  // A new token in the file is taken by the next check; "localhost" is never read.
  f.file("root/backend/data/access-token", "fresh\n");
  runTask(f.controller->connection(true));
  EXPECT_EQ(f.controller->api()->token, "fresh");
  EXPECT_EQ(f.storedToken(), QString("fresh"));
  f.controller->api()->base = "http://localhost:8787";
  f.file("root/backend/data/access-token", "other\n");
  runTask(f.controller->connection(true));
  EXPECT_EQ(f.controller->api()->token, "fresh");
}

TEST(ConnectionCheck, AgainstALoopbackServer) {
  FakeHttpServer server([](const FakeRequest& r) {
    if (r.path == "/config") return FakeResponse::json(R"({"server_id":"mac-1","image_providers":["openai"]})");
    return FakeResponse::json("{}", 404);
  });
  ConnectionFixture f;
  f.withDevice = false;
  runTask(f.preferences->setString("server", QString::fromStdString(server.base())));
  f.storeToken("t");
  f.insert(HomeSessionKind::none);
  const HomeState& s = f.home->state();
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(text(s.config, "server_id"), "mac-1");
  EXPECT_EQ(s.imageProvider, "openai");
  EXPECT_TRUE(f.logged("batchQueue.run"));
  EXPECT_TRUE(f.logged("overlayTasks.resume"));
  EXPECT_GE(f.headerUpdates, 1);
  ASSERT_TRUE(f.controller->directHealth());
  EXPECT_EQ(f.controller->directHealth()->serverId, "mac-1");
  EXPECT_EQ(f.controller->directHealth()->label, "PC");
  // The stored token travels as a bearer header; looking at the last request also covers what was
  // sent after the load had begun.
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer t");
}

TEST(ConnectionCheck, ASecondCheckDuringTheFirstReturnsFalse) {
  ConnectionFixture f;
  f.withDevice = false;
  f.make(HomeSessionKind::none, {});
  ConfigHook hook;
  hook.install(*f.controller->api(), f.clock);
  f.controller->api()->token = "t";
  // The gate must be closed before the first check starts. Its request then stays open while the
  // second check is made, and the two really overlap.
  hook.gate.emplace();
  PendingTask<bool> first(f.controller->connection());
  PendingTask<bool> second(f.controller->connection());
  ASSERT_TRUE(second.done());
  EXPECT_FALSE(second.value());
  // The second check gave up at once without sending a request or waiting for the first, whose
  // result is still true.
  EXPECT_EQ(hook.at.size(), 1u);
  hook.gate->complete();
  ASSERT_TRUE(first.waitDone());
  EXPECT_TRUE(first.value());
}

// The periodic reconnection checks again every 12 seconds: a check that finds the home as it was
// is no change of it (each change rebuilds the home's views), one that finds something new is.
TEST(ConnectionCheck, ACheckChangesTheHomeOnlyWhenItFoundSomethingNew) {
  ConnectionFixture f;
  f.withDevice = false;
  f.make(HomeSessionKind::none);
  ConfigHook hook;
  hook.install(*f.controller->api(), f.clock);
  f.controller->api()->token = "t";
  Json config = Json{{"server_id", "srv-1"}};
  hook.reply = config;  // the hook hands its reply over: it is given again before each check
  // This first check sets the state the steps are compared with. The signal is connected only
  // afterwards, so its own changes are not counted.
  ASSERT_TRUE(runTask(f.controller->connection(true)));
  int changes = 0;
  QObject::connect(f.home.get(), &KorvelHome::stateChanged, [&changes] { ++changes; });
  struct Step {
    const char* name;
    std::function<void()> before;
    bool silent;
    bool changed;
  };
  // The steps build on each other and must keep their order: each starts from the home the
  // previous one left. The last repeats the first to show that the home is quiet again after the
  // changes between them.
  const std::vector<Step> steps = {
      {"the same config", [] {}, true, false},
      {"a new config", [&] { config["server_id"] = "srv-2"; }, true, true},
      {"an error a loud check clears", [&] { f.home->changeState([](HomeState& s) { s.error = "Project not found."; }); }, false, true},
      {"disconnected before", [&] { f.home->changeState([](HomeState& s) { s.connected = false; }); }, true, true},
      {"the same again", [] {}, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    hook.reply = config;
    // Reset after before(), because some steps call changeState() themselves and that signal must
    // not count as the check's.
    changes = 0;
    ASSERT_TRUE(runTask(f.controller->connection(step.silent)));
    // Only whether the home changed is compared, not how often, since one check may announce more
    // than one change.
    EXPECT_EQ(changes > 0, step.changed);
    EXPECT_TRUE(f.home->state().connected);
    EXPECT_EQ(f.home->state().config, config);
    EXPECT_TRUE(f.home->state().error.isEmpty());
  }
}

TEST(ConnectionCheck, FailureAndSilentSuccess) {
  struct Case {
    QString earlier;
    bool cleared;
  };
  // A silent check that succeeds removes an error about the connection, which is now out of date,
  // but keeps one about something else. A loud check clears the other kind too, as a step in the
  // test above shows.
  for (const Case& c : {Case{kUnreachableText, true}, Case{"Project not found.", false}}) {
    SCOPED_TRACE(c.earlier.toStdString());
    ConnectionFixture f;
    f.withDevice = false;
    f.make(HomeSessionKind::none);
    ConfigHook hook;
    hook.install(*f.controller->api(), f.clock);
    f.controller->api()->token = "t";
    f.home->changeState([&](HomeState& s) { s.error = c.earlier; });
    EXPECT_TRUE(runTask(f.controller->connection(true)));
    EXPECT_EQ(f.home->state().error.isEmpty(), c.cleared);
  }
  // A failing loud check shows the visible text and clears the connection.
  ConnectionFixture f;
  f.withDevice = false;
  f.make(HomeSessionKind::none);
  ConfigHook hook;
  hook.install(*f.controller->api(), f.clock);
  // Set by hand so that the failing check has something to clear; otherwise a false value
  // afterwards would prove nothing.
  f.home->changeState([](HomeState& s) { s.connected = true; });
  hook.failure = korvel_texts::kUnreachable;
  EXPECT_FALSE(runTask(f.controller->connection()));
  EXPECT_FALSE(f.home->state().connected);
  EXPECT_TRUE(f.home->state().error.startsWith("Korvel connection unavailable."));
  ASSERT_TRUE(f.controller->directHealth());
  EXPECT_FALSE(f.controller->directHealth()->online);
  // The health record keeps the raw failure text, while the home shows the wording made from it
  // for the user.
  EXPECT_EQ(f.controller->directHealth()->issue, std::optional<std::string>(korvel_texts::kUnreachable));
}

TEST(LinkedLibrary, MacPeerOnlyForItsHostsWithAToken) {
  struct Case {
    const char* base;
    const char* token;
    bool peer;
  };
  for (const Case& c : {Case{"http://127.0.0.1:8787", "t", true}, Case{"http://[::1]:8787", "t", true},
                        Case{"http://10.0.2.2:8787", "t", true}, Case{"http://localhost:8787", "t", false},
                        Case{"http://127.0.0.1:8787", "", false}}) {
    SCOPED_TRACE(std::string(c.base) + " " + c.token);
    ConnectionFixture f;
    f.make(HomeSessionKind::none);
    auto api = f.controller->api();
    api->base = c.base;
    api->token = c.token;
    runTask(f.controller->initializeLinkedLibrary());
    EXPECT_EQ(f.logged(std::string("linked.addPeer mac-backend ") + c.base), c.peer);
    EXPECT_EQ(f.controller->macPeerClient() != nullptr, c.peer);
    // These three hold in all rows: with or without a peer, the home's client is switched to the
    // linked library and answers from the device.
    EXPECT_FALSE(api->remoteWorkspace);
    EXPECT_EQ(api->workspace, std::optional<std::string>("library:src-1"));
    EXPECT_EQ(api->localStore, f.device->linked->library);
  }
}

TEST(LinkedLibrary, TheBatchQueueMovesTheOldConnectionAndTheRememberedNas) {
  ConnectionFixture f;
  // The record has to be there before the insertion, because the library reads the remembered NAS
  // while it opens.
  f.nasStore->record = std::make_shared<testing::FakeNas>(f.log);
  f.insert(HomeSessionKind::none);
  ASSERT_TRUE(f.fakes.batchQueue);
  // The NAS record's base and pin as its client reads them; no old pin reads as null.
  EXPECT_EQ(f.fakes.batchQueue->migrated.toStdString(),
            "http://127.0.0.1:8787 null mac-backend nas1 https://nas.local:8443 ab12");
}

TEST(LinkedLibrary, OpeningFailuresAndRecovery) {
  {  // a failing migration pauses the ledger and the tasks with its text
    ConnectionFixture f;
    f.log.failing.insert("batchQueue.migrate");
    f.insert(HomeSessionKind::none);
    EXPECT_EQ(f.home->state().error, "Saved requests need recovery before more AI work: batchQueue.migrate failed");
    EXPECT_TRUE(f.logged("generations.pause batchQueue.migrate failed"));
    EXPECT_TRUE(f.logged("overlayTasks.pause batchQueue.migrate failed"));
    // The failed migration holds back AI work but does not close the library, so projects stay
    // reachable.
    EXPECT_TRUE(f.controller->linked());
  }
  {  // no device storage
    ConnectionFixture f;
    f.device->available = false;
    f.insert(HomeSessionKind::none);
    EXPECT_EQ(f.home->state().error,
              "Could not open the offline library: Could not open device storage. Linked korvel projects are kept.");
    EXPECT_FALSE(f.controller->linked());
  }
  {  // a locked keychain keeps the NAS record out
    ConnectionFixture f;
    f.log.failing.insert("nasStore.remembered");
    f.insert(HomeSessionKind::none);
    EXPECT_EQ(f.home->state().error, connection_texts::kNasLocked);
  }
  {  // old requests first: the library stays closed until a check finds them recovered
    ConnectionFixture f;
    f.legacyRecovery = true;
    f.insert(HomeSessionKind::none);
    EXPECT_FALSE(f.controller->linked());
    EXPECT_EQ(f.home->state().syncStatus, connection_texts::kLegacyRecovery);
    // The opening was refused during the load, so the hook can still be installed now; it lets the
    // check below succeed without a server.
    ConfigHook hook;
    hook.install(*f.controller->api(), f.clock);
    f.legacyRecovery = false;
    runTask(f.controller->connection(true));
    // The check does not wait for the library it reopens, so the remaining work is run to its end
    // before linked() is read.
    f.settle();
    EXPECT_TRUE(f.controller->linked());
  }
  {  // two openings at once share one
    ConnectionFixture f;
    f.make(HomeSessionKind::none);
    // Holding this step keeps the first opening unfinished when the second call comes. Without it
    // the first could be done already and the calls would not overlap.
    f.log.hold("linked.restore");
    PendingTask<void> a(f.controller->initializeLinkedLibrary());
    PendingTask<void> b(f.controller->initializeLinkedLibrary());
    f.log.release("linked.restore");
    ASSERT_TRUE(a.waitDone() && b.waitDone());
    EXPECT_EQ(f.count("linked.create"), 1);
  }
}

TEST(ConnectionHealth, AProbeStartedBeforeAnAddressChangeIsDropped) {
  ConnectionFixture f;
  f.withDevice = false;
  f.make(HomeSessionKind::none);
  ConfigHook hook;
  hook.install(*f.controller->api(), f.clock);
  f.controller->api()->token = "t";
  runTask(f.controller->connection(true));
  const auto before = f.controller->directHealth();
  const auto records = f.healths.size();
  hook.gate.emplace();
  // A reply that differs from the recorded server, so it would show up if the late probe were
  // written down.
  hook.reply = Json{{"server_id", "someone-else"}};
  PendingTask<void> probe(f.controller->probeDirectConnectionHealth());
  // The address changes while the probe is waiting at the gate. Its answer comes from the old
  // address and must not be filed under the new one.
  f.controller->api()->base = "http://127.0.0.1:9999";
  hook.gate->complete();
  ASSERT_TRUE(probe.waitDone());
  EXPECT_EQ(f.healths.size(), records);
  EXPECT_FALSE(f.controller->directHealth());  // the record belongs to the old address
  // With the old address back the earlier record is valid again: it was hidden by the mismatch,
  // not deleted or overwritten.
  f.controller->api()->base = "http://127.0.0.1:8787";
  EXPECT_EQ(f.controller->directHealth(), before);
  // A dropped probe must still reset this flag, or the controller would go on looking busy.
  EXPECT_FALSE(f.controller->probingDirect());
}

TEST(Pairing, AnswersTheFirstRequestThroughAnEncodedPath) {
  // The three answers are approve, refuse and closed without a choice. Only the first two are
  // posted.
  for (std::optional<bool> approve : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    ConnectionFixture f;
    f.withDevice = false;
    f.make(HomeSessionKind::none);
    std::vector<std::pair<std::string, Json>> posted;
    f.controller->api()->requestHook = [&](std::string method, std::string path, std::optional<KorvelQuery>,
                                           Json body) -> Task<Json> {
      if (method == "POST") posted.emplace_back(path, body);
      // The list names the same request each time, as if a decision had not taken effect yet; the
      // second check at the end relies on that. The id contains slashes and dots so that an
      // unencoded path would lead to another address.
      if (path == "/sharing") co_return Json{{"fingerprint", "F1"}, {"requests", Json::array({Json{{"id", "a/../b"}}})}};
      co_return Json::object();
    };
    f.pages->approve = approve;
    // The home was built but never inserted, so no check has marked it connected; the test does so
    // itself before asking for pairing requests.
    f.home->changeState([](HomeState& s) { s.connected = true; });
    runTask(f.controller->checkPairing());
    EXPECT_TRUE(f.logged("pages.approvePhone F1"));
    if (!approve) {  // not asked: the request stays pending
      EXPECT_TRUE(posted.empty());
      EXPECT_FALSE(f.controller->checkingPairing());
      continue;
    }
    ASSERT_EQ(posted.size(), 1u);
    // Both slashes become %2F, which keeps the id a single path segment; the dots between them may
    // stay because they no longer form a segment of their own.
    EXPECT_EQ(posted[0].first, "/pairing/a%2F..%2Fb/decision");
    EXPECT_EQ(posted[0].second, Json({{"approve", *approve}}));
    EXPECT_FALSE(f.controller->checkingPairing());
    // The same request listed again (the decision not yet applied) is not asked twice.
    runTask(f.controller->checkPairing());
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(std::count(f.log.calls.begin(), f.log.calls.end(), "pages.approvePhone F1"), 1);
  }
}

}  // namespace
}  // namespace korvel
