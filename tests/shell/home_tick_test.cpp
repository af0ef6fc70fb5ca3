#include "shell/home_tick.h"

#include "connection_fixture.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::ConfigHook;
using testing::ConnectionFixture;
using testing::PendingTask;
using testing::runTask;

const std::string kUnreachable = korvel_texts::kUnreachable;

// Moves the fake clock in 1 s steps so every 2 s tick runs and its queued work settles.
void runFor(ConnectionFixture& f, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    f.clock.advance(1s);
    testing::processEvents();
  }
}

TEST(HomeTick, ConnectionDutyIntervals) {
  struct Case {
    HomeSessionKind kind;
    bool withDevice;
    bool failing;
    std::vector<std::int64_t> checks;  // seconds of each "/config"
  };
  for (const Case& c : {
           // no account and no token: the load skips its check, the first tick qualifies, then one
           // check once 5 whole seconds passed (ticks every 2 s)
           Case{HomeSessionKind::none, false, true, {2, 8, 14, 20, 26}},
           // an account session: every 30 s, also for the demo (connected: direct probes)
           Case{HomeSessionKind::cloud, false, true, {0, 30}},
           Case{HomeSessionKind::demo, false, false, {0, 30}},
           // a linked library answers in process: no duty at all
           Case{HomeSessionKind::none, true, false, {0}},
       }) {
    SCOPED_TRACE(int(c.kind));
    ConnectionFixture f;
    f.withDevice = c.withDevice;
    f.cloud = nullptr;
    f.make(c.kind, c.kind == HomeSessionKind::none ? QString() : QStringLiteral("session"));
    ConfigHook hook;
    if (c.failing) hook.failure = kUnreachable;
    if (c.kind == HomeSessionKind::demo) {
      // Count the demo's own answers: wrap the hook the demo installs.
      f.home->insert();
      auto api = f.controller->api();
      auto demo = api->requestHook;
      hook.at.push_back(0);  // the load's check, already answered
      api->requestHook = [&hook, &f, demo](std::string m, std::string p, std::optional<KorvelQuery> q, Json b) {
        if (p == "/config") hook.at.push_back(f.clock.monotonic().count() / 1'000'000);
        return demo(std::move(m), std::move(p), std::move(q), std::move(b));
      };
    } else {
      if (!c.withDevice) hook.install(*f.controller->api(), f.clock);
      f.home->insert();
    }
    f.settle();
    runFor(f, 31);
    if (c.withDevice) {
      // the library's own handler answered the load's check
      EXPECT_TRUE(hook.at.empty());
      // the library's own handler answered: the load's check, the opening's check and one per
      // reconnection; the connection duty added none
      const auto& seen = f.device->linked->library->seen;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /config"), 2 + f.count("linked.synchronize"));
      // connected with local handling on: the pairing check asks on every tick
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /sharing"), 15);
    } else {
      EXPECT_EQ(hook.at, c.checks);
    }
  }
}

TEST(HomeTick, NothingRunsWhileTheUserScrollsOrHolds) {
  ConnectionFixture f;
  f.make(HomeSessionKind::none);
  f.home->insert();
  f.settle();
  f.home->changeState([](HomeState& s) { s.connected = true; });
  const auto before = f.log.calls.size();
  f.userActive = true;
  runFor(f, 20);
  EXPECT_EQ(f.log.calls.size(), before);
  f.userActive = false;
  runFor(f, 2);
  EXPECT_GT(f.log.calls.size(), before);
  EXPECT_TRUE(f.logged("project.poll"));
  EXPECT_TRUE(f.logged("linked.refreshProcessing none"));
}

TEST(HomeTick, ReconnectionAtMostEveryTwelveWholeSeconds) {
  ConnectionFixture f;
  f.make(HomeSessionKind::none);
  f.home->insert();
  f.settle();
  std::vector<std::int64_t> at;
  runFor(f, 1);
  for (int s = 2; s <= 30; ++s) {
    const int before = f.count("linked.synchronize");
    runFor(f, 1);
    if (f.count("linked.synchronize") > before) at.push_back(s);
  }
  EXPECT_EQ(at, (std::vector<std::int64_t>{2, 14, 26}));
  // not while the settings are open
  f.home->changeState([](HomeState& s) { s.settingsOpen = true; });
  const int before = f.count("linked.synchronize");
  runFor(f, 30);
  EXPECT_EQ(f.count("linked.synchronize"), before);
}

TEST(HomeTick, NetworkSyncRequestsAreDebounced) {
  ConnectionFixture f;
  f.make(HomeSessionKind::none);
  f.home->insert();
  f.settle();
  f.home->changeState([](HomeState& s) {
    s.projectId = "p1";
    s.dashboard = false;
  });
  const int syncs = f.count("linked.synchronize");
  for (int i = 0; i < 5; ++i) {
    f.controller->requestNetworkSync();
    f.clock.advance(90ms);
  }
  f.clock.advance(500ms);
  testing::processEvents();
  EXPECT_EQ(f.count("linked.refreshProcessing p1"), 1);
  EXPECT_EQ(f.count("linked.synchronize"), syncs + 1);
}

TEST(HomeTick, LifecycleForegroundAndBackground) {
  ConnectionFixture f;
  f.make(HomeSessionKind::none);
  f.home->insert();
  f.settle();
  auto* tick = f.home->tickController();
  tick->lifecycleChanged(AppLifecycleState::inactive);  // a system dialog: still in the foreground
  tick->lifecycleChanged(AppLifecycleState::resumed);
  EXPECT_TRUE(f.home->state().foreground);
  EXPECT_EQ(f.count("linked.resume"), 2);
  EXPECT_EQ(f.count("device.work"), 2);
  EXPECT_EQ(f.count("device.workLayouts"), 2);

  // pausing ends a running reconnection; its waiters go on
  f.log.hold("linked.synchronize");
  PendingTask<void> running(f.controller->reconnectMac());
  PendingTask<void> waiting(f.controller->reconnectMac());
  ASSERT_TRUE(f.controller->reconnecting());
  tick->lifecycleChanged(AppLifecycleState::paused);
  EXPECT_FALSE(f.home->state().foreground);
  EXPECT_FALSE(f.controller->reconnecting());
  EXPECT_TRUE(waiting.done());
  EXPECT_TRUE(f.logged("linked.pause"));
  EXPECT_TRUE(f.logged("discovery.stop"));
  // in the background the tick does only the poll and the pairing check
  const int syncs = f.count("linked.synchronize");
  runFor(f, 20);
  EXPECT_EQ(f.count("linked.synchronize"), syncs);
  f.log.release("linked.synchronize");
  ASSERT_TRUE(running.waitDone());
  EXPECT_FALSE(f.controller->reconnecting());
}

TEST(HomeTick, CloudServicesFollowTheirConfigVersions) {
  struct Case {
    Json config;
    bool watch, ledger;
  };
  for (const Case& c : {Case{Json{{"changes_version", 1}, {"export_history_version", 1}}, true, true},
                        Case{Json{{"changes_version", 2}, {"export_history_version", "1"}}, false, false},
                        Case{Json::object(), false, false}}) {
    SCOPED_TRACE(c.config.dump());
    ConnectionFixture f;
    f.cloudConfig = c.config;
    f.insert(HomeSessionKind::cloud, "session");
    EXPECT_TRUE(f.logged("cloud.install acct"));
    EXPECT_EQ(f.logged("cloud.watch"), c.watch);
    EXPECT_EQ(f.logged("cloud.exportLedger"), c.ledger);
    EXPECT_EQ(f.controller->api()->workspace, std::optional<std::string>("cloud:acct"));
    EXPECT_TRUE(f.controller->api()->remoteWorkspace);
    if (!c.watch) {
      // without the change feed the open project is polled on every tick
      const int polls = f.count("project.poll");
      runFor(f, 4);
      EXPECT_EQ(f.count("project.poll"), polls + 2);
    }
    runFor(f, 25);
    EXPECT_TRUE(f.logged("cloud.sessionRefresh"));
  }
}

TEST(HomeAction, BusyFailuresAndSkippedSteps) {
  ConnectionFixture f;
  f.withDevice = false;
  f.insert(HomeSessionKind::none);
  auto& home = *f.home;
  {  // a second action while one runs returns at once
    Completer<void> gate;
    int ran = 0;
    PendingTask<void> first(home.action("One", [&]() -> Task<> {
      ++ran;
      co_await gate.wait();
    }));
    EXPECT_TRUE(home.state().busy);
    EXPECT_EQ(home.state().busyLabel, "One");
    PendingTask<void> second(home.action("Two", [&]() -> Task<> {
      ++ran;
      co_return;
    }));
    EXPECT_TRUE(second.done());
    gate.complete();
    ASSERT_TRUE(first.waitDone());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(home.state().busy);
  }
  struct Case {
    std::string failure;
    const char* shown;
    bool stillConnected;
  };
  for (const Case& c : {Case{kUnreachable, "Korvel connection unavailable.", false},
                        Case{"Backend returned HTTP 401.", "This korvel sign-in needs attention.", true},
                        Case{"Plain failure.", "Plain failure.", true}}) {
    SCOPED_TRACE(c.failure);
    home.changeState([](HomeState& s) { s.connected = true; });
    runTask(home.action("Step", [&c]() -> Task<> { throw ApiException(c.failure); co_return; }));
    EXPECT_TRUE(home.state().error.startsWith(c.shown));
    EXPECT_EQ(home.state().connected, c.stillConnected);
    EXPECT_EQ(home.backendUnavailable(), !c.stillConnected);
    EXPECT_FALSE(home.state().busy);
  }
  // an unsaved approval skips the body; its own warning, if shown, is the only text
  home.changeState([](HomeState& s) { s.projectId = "p1"; });
  f.fakes.approvals->allSaved = false;
  for (bool warned : {false, true}) {
    SCOPED_TRACE(warned);
    f.fakes.toasts.clear();
    if (warned) f.fakes.approvals->warnWith = f.controller->record();
    bool ran = false;
    runTask(home.action("Step", [&]() -> Task<> {
      ran = true;
      co_return;
    }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(home.state().error, warned ? QString() : skippedActionText);
    EXPECT_EQ(f.fakes.toasts.size(), warned ? 1u : 0u);
  }
  // ids
  const QString id = home.newId();
  const auto parts = id.split('-');
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].toLongLong(), f.clock.epochMicros());
  EXPECT_LT(parts[1].toLongLong(), 1 << 30);
}

// The views follow the home's changes: the export's busy and exporting start in one and end in one,
// and exporting stays after the action only while the export goes on.
TEST(HomeAction, TheExportsBusyAndExportingChangeTogether) {
  ConnectionFixture f;
  f.withDevice = false;
  f.insert(HomeSessionKind::none);
  auto& home = *f.home;
  home.changeState([](HomeState& s) { s.projectId = "p1"; });
  struct Case {
    const char* name;
    bool saved;       // the approval writes were confirmed, so the body runs
    bool fails;       // the body throws
    bool goesOn;      // a choice was made: the caller ends exporting later
    bool exportingAfter;
  };
  for (const Case& c : {Case{"escaped", true, false, false, false}, Case{"chosen", true, false, true, true},
                        Case{"failed", true, true, false, false}, Case{"skipped", false, false, true, false}}) {
    SCOPED_TRACE(c.name);
    home.changeState([](HomeState& s) { s.exporting = false; });
    f.fakes.approvals->allSaved = c.saved;
    std::vector<std::pair<bool, bool>> seen;
    QMetaObject::Connection watching =
        QObject::connect(&home, &KorvelHome::stateChanged, [&] { seen.emplace_back(home.state().busy, home.state().exporting); });
    bool ran = false;
    runTask(home.exportAction(
        "Export",
        [&]() -> Task<> {
          ran = true;
          EXPECT_TRUE(home.state().busy && home.state().exporting);
          if (c.fails) throw ApiException("Plain failure.");
          co_return;
        },
        [&] { return c.goesOn; }));
    QObject::disconnect(watching);
    EXPECT_EQ(ran, c.saved);
    EXPECT_FALSE(home.state().busy);
    EXPECT_EQ(home.state().exporting, c.exportingAfter);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(true, true));
    for (const auto& [busy, exporting] : seen)
      if (!c.exportingAfter) EXPECT_EQ(busy, exporting) << "a view saw one without the other";
  }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(LinkedChanges, HeaderUpdateWaitsForTheUserAndStatusFollowsTheLibrary) {
  ConnectionFixture f;
  f.make(HomeSessionKind::none);
  f.home->insert();
  f.settle();
  auto& linked = *f.device->linked;
  ASSERT_TRUE(linked.changed);
  const int headers = f.headerUpdates;
  const auto generation = f.controller->api()->libraryRevision;
  f.userActive = true;
  linked.rev = 3;
  linked.status = "Synced just now";
  linked.changed();
  for (int i = 0; i < 5; ++i) f.clock.advance(220ms);
  EXPECT_EQ(f.headerUpdates, headers);
  EXPECT_NE(f.home->state().syncStatus, "Synced just now");
  f.userActive = false;
  f.clock.advance(220ms);
  EXPECT_EQ(f.headerUpdates, headers + 1);
  EXPECT_EQ(f.home->state().syncStatus, "Synced just now");
  const auto revision = f.controller->api()->libraryRevision;
  EXPECT_EQ(revision, generation + 1) << "a new library revision raises the connection generation once";
  linked.changed();  // same revision: no new dashboard read
  EXPECT_EQ(f.controller->api()->libraryRevision, revision);
}

}  // namespace
}  // namespace korvel
