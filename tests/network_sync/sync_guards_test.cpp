/*
 * Checks the rules by which a sync may start, carry on, repeat a request or treat a project as
 * already held. The first three tests feed hand-built values straight to the sync code and need no
 * peer. The retry tests send real requests to the loopback peer while a fake clock supplies the
 * pauses, so the peer's log gives the attempts and the clock the time between them. That works
 * only if fake time stands still while a request is under way.
 */
#include "network_sync/network_sync.h"
#include "network_sync/sync_connection_guard.h"

#include "sync_fixture.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using Injection = LoopbackKorvelPeer::Injection;
using network_sync_detail::SyncConnectionGuard;

// Folds the result into one string, so a single comparison covers both the message and the 409
// status.
std::string configFailure(const std::vector<Json>& configs) {
  try {
    NetworkSync::requireGuardedConfigs(configs);
    return "passes";
  } catch (const ApiException& e) {
    return e.message() + (e.statusCode() == 409 ? " (409)" : " (other status)");
  }
}

TEST(RequireGuardedConfigs, OnlyTheInteger1InAMapPasses) {
  // The type of the number counts as well as its value, so 1.0 and the text "1" are refused. One
  // bad reply refuses the whole list even beside a good one, while an empty list has nothing to
  // refuse and passes.
  const std::string refused = std::string(network_sync_texts::kUpdateEveryKorvel) + " (409)";
  const Json good = {{"network_snapshot_guard_version", 1}};
  struct Case {
    const char* name;
    std::vector<Json> configs;
    bool passes;
  } cases[] = {
      {"no replies", {}, true},
      {"two guarded replies", {good, good}, true},
      {"version 2", {good, Json{{"network_snapshot_guard_version", 2}}}, false},
      {"the text 1", {Json{{"network_snapshot_guard_version", "1"}}}, false},
      {"the real 1.0", {Json{{"network_snapshot_guard_version", 1.0}}}, false},
      {"null", {Json{{"network_snapshot_guard_version", nullptr}}}, false},
      {"missing", {Json{{"server_id", "mac"}}}, false},
      {"a list", {good, Json::array({good})}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(configFailure(c.configs), c.passes ? "passes" : refused) << c.name;
}

TEST(SyncConnectionGuard, AnyChangedPartOfTheIdentityStopsTheOperation) {
  // Two of these behave alike, so the "another handler" case can be noticed only by comparing the
  // objects themselves.
  struct Handler final : LocalImageStore {
    bool handles(const std::string&) const override { return true; }
    Task<Json> request(std::string, std::string, Body, std::optional<KorvelQuery>) override { co_return Json(); }
    Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
  };
  // Held for the whole table: the first handler stays alive after a case replaces it, so a new
  // handler cannot take over its address and look like the same one.
  auto handler = std::make_shared<Handler>();
  struct Case {
    const char* name;
    std::function<void(KorvelApi&)> change;
    bool fails;
  } cases[] = {
      {"the same token written again", [](KorvelApi& a) { a.token = std::string("tok") + "en"; }, false},
      {"another token", [](KorvelApi& a) { a.token = "other"; }, true},
      {"another base", [](KorvelApi& a) { a.base = "http://127.0.0.1:9"; }, true},
      {"a fingerprint", [](KorvelApi& a) { a.fingerprint = std::string(64, 'a'); }, true},
      {"a workspace", [](KorvelApi& a) { a.workspace = "library:x"; }, true},
      {"another handler", [](KorvelApi& a) { a.localStore = std::make_shared<Handler>(); }, true},
      {"no handler", [](KorvelApi& a) { a.localStore = nullptr; }, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own client, so one change cannot leak into the next. The guard must be
    // built before the change, since it compares the client at check time with what it was at
    // construction. Writing an equal token again passes because the content counts, not the
    // assignment.
    auto api = KorvelApi::create(KorvelApiOptions{"http://127.0.0.1:8787", "token", std::nullopt, nullptr});
    api->localStore = handler;
    SyncConnectionGuard guard(api);
    c.change(*api);
    std::string outcome = "passes";
    try {
      guard.check();
    } catch (const ApiException& e) {
      outcome = e.message();
    }
    EXPECT_EQ(outcome, c.fails ? network_sync_texts::kConnectionChanged : "passes") << c.name;
  }
}

// A candidate makes an entry known when it has the same origin and holds the entry's revision as
// its own, as its base or among its ancestors. It must not lack its images, and at sync version 3
// its usage must not fall below the entry's: 3 against 2 is unknown there, but known at version 2
// or with no version.
TEST(CatalogKnowledge, RevisionsUsageAndPendingCounts) {
  const std::string r = std::string(64, 'a'), s = std::string(64, 'b');
  const Json entry = {{"origin", "src:p1"}, {"revision", r}, {"usage", {{"gemini", 3}}}};
  auto candidate = [&](Json fields) {
    // The defaults carry revision s, which is unrelated to the entry's r, so a case becomes known
    // only through the fields it overrides.
    Json c = {{"origin", "src:p1"}, {"revision", s}, {"sync_version", 3}, {"usage", {{"gemini", 3}}}};
    for (auto it = fields.begin(); it != fields.end(); ++it) c[it.key()] = it.value();
    return c;
  };
  struct Case {
    const char* name;
    Json entry;
    Json candidate;
    bool known;
  } cases[] = {
      {"same revision", entry, candidate({{"revision", r}}), true},
      {"through base_revision", entry, candidate({{"base_revision", r}}), true},
      {"through ancestors", entry, candidate({{"ancestors", {s, r}}}), true},
      {"descendant lacks images", entry, candidate({{"base_revision", r}, {"assets_ready", false}}), false},
      {"another origin", entry, candidate({{"base_revision", r}, {"origin", "src:p2"}}), false},
      {"unrelated revision", entry, candidate({}), false},
      {"usage 3 against 2 at version 3", entry, candidate({{"revision", r}, {"usage", {{"gemini", 2}}}}), false},
      {"usage 3 against 2 at version 2", entry,
       candidate({{"revision", r}, {"usage", {{"gemini", 2}}}, {"sync_version", 2}}), true},
      {"usage 3 against 2 without version", entry,
       [&] {
         Json c = candidate({{"revision", r}, {"usage", {{"gemini", 2}}}});
         // The helper can only set fields, and a null would still be a present value, so a missing
         // version has to be erased afterwards.
         c.erase("sync_version");
         return c;
       }(),
       true},
      {"usage 3 against a text", entry, candidate({{"revision", r}, {"usage", {{"gemini", "3"}}}}), false},
      {"usage -1 is never known", Json{{"origin", "src:p1"}, {"revision", r}, {"usage", {{"gemini", -1}}}},
       candidate({{"revision", r}}), false},
      {"empty usage", Json{{"origin", "src:p1"}, {"revision", r}, {"usage", Json::object()}},
       candidate({{"revision", r}, {"usage", nullptr}}), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NetworkSync::knowsRevision(c.entry, Json::array({c.candidate})), c.known) << c.name;

  // Two entries of one origin that neither side knows and that both lack images: one blocked origin.
  const Json localUnready = {{"origin", "src:p9"}, {"revision", r}, {"assets_ready", false}};
  const Json remoteUnready = {{"origin", "src:p9"}, {"revision", s}, {"assets_ready", false}};
  EXPECT_EQ(NetworkSync::pendingState(Json::array({localUnready}), Json::array({remoteUnready})),
            (SyncPendingState{.blocked = 1, .localPending = 0, .remotePending = 0}));
  // A ready unknown entry on each side is pending; a known one is not.
  const Json localNew = {{"origin", "src:p1"}, {"revision", r}};
  const Json remoteKnows = {{"origin", "src:p1"}, {"revision", s}, {"base_revision", r}};
  const Json remoteNew = {{"origin", "src:p2"}, {"revision", s}};
  // Locally, localNew is known because its revision r is the base of remoteKnows, which leaves 0
  // pending. On the remote side revision s of src:p1 is new to the device and src:p2 has no local
  // entry, which makes 2. The entry without images counts as blocked, not as pending.
  EXPECT_EQ(NetworkSync::pendingState(Json::array({localNew, localUnready}), Json::array({remoteKnows, remoteNew})),
            (SyncPendingState{.blocked = 1, .localPending = 0, .remotePending = 2}));
  // A present `sync_version` that is no number is a malformed reply.
  EXPECT_THROW(NetworkSync::knowsRevision(entry, Json::array({candidate({{"revision", r}, {"sync_version", "3"}})})),
               ApiException);
}

// The retry rule over the client's own failures from the loopback peer, on a fake clock.
class SyncRetry : public SyncFixture {
 protected:
  FakeClock clock;
  // Must stay below the clock it refers to; members are destroyed in reverse, so it is gone before
  // the clock is.
  ScopedAppClock scoped{clock};

  // Runs `_retry` over GET "/config" and gives the fake time between the attempts.
  struct Outcome {
    // Counts requests logged by the peer, not calls made by the retry rule; the client may send
    // more than one request for a call.
    int attempts = 0;
    std::vector<Duration> pauses;
    std::optional<ApiException> failure;
  };
  // Steps the fake clock by 10 ms until the task ends and notes the fake time whenever new
  // requests have reached the peer. Pauses are thus measured in whole steps, and 200 ms and 400 ms
  // can be compared exactly.
  Outcome run(std::shared_ptr<KorvelApi> api, std::function<void()> afterFirstArrival = {}) {
    // The peer's log keeps growing from case to case, so everything is counted from this position.
    const std::size_t before = peer.logSize();
    // The rule gets a function rather than a task because every attempt needs a fresh request.
    std::function<Task<Json>()> read = [api] { return api->get("/config"); };
    PendingTask<Json> task(NetworkSync::retry_<Json>(read));
    Outcome outcome;
    Duration last = clock.monotonic();
    std::size_t seen = 0;
    bool toldFirst = false;
    // The limit of 400 steps allows 4 s of fake time, well above the 600 ms that the two pauses
    // add up to, and ends the loop if the task never finishes.
    for (int step = 0; step < 400 && !task.done(); ++step) {
      // Time moves only while neither side is working on a request.
      spinUntil([&] { return task.done() || (api->inFlightCount() == 0 && peer.inFlight() == 0); }, 3000);
      // Requests that arrive within one step count as one arrival. With resets the client's own
      // repeat comes without a pause, so six requests show up as three pairs with 200 ms and 400
      // ms between them. The first arrival only sets the starting time.
      if (peer.logSize() > before + seen) {
        if (seen > 0) outcome.pauses.push_back(clock.monotonic() - last);
        seen = peer.logSize() - before;
        last = clock.monotonic();
        if (!toldFirst && afterFirstArrival) {
          toldFirst = true;
          afterFirstArrival();
        }
      }
      // Comes after the bookkeeping, so the arrival that ended the task still has its pause
      // recorded.
      if (task.done()) break;
      // Lets the task run on to its next wait before time moves; otherwise that pause would start
      // late and measure too long.
      spin(2);
      clock.advance(10ms);
    }
    EXPECT_TRUE(task.waitDone(3000));
    outcome.attempts = int(peer.logSize() - before);
    outcome.failure = task.errorAs<ApiException>();
    return outcome;
  }
};

TEST_F(SyncRetry, TransientFailuresGetThreeAttemptsOthersOne) {
  struct Case {
    const char* name;
    LoopbackKorvelPeer::Injection injection;
    int attempts;
    std::vector<Duration> pauses;
    std::optional<int> status;
  } cases[] = {
      {"503", Injection::failing(503), 3, {200ms, 400ms}, 503},
      {"504 once", Injection::failing(504, 1), 2, {200ms}, std::nullopt},
      {"404", Injection::failing(404), 1, {}, 404},
      {"409", Injection::failing(409), 1, {}, 409},
      // "Cannot reach the backend ...": the client repeats the read once itself, the rule twice
      // more, so six requests reach the server.
      {"reset", Injection::resetting(), 6, {200ms, 400ms}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Removes the previous row's rule, which would otherwise still apply to the same path.
    peer.clearInjections();
    peer.inject("GET", "/config", c.injection);
    // A fresh client: no pooled connection that the HTTP library would retry on by itself.
    const Outcome outcome = run(peer.client());
    EXPECT_EQ(outcome.attempts, c.attempts) << c.name;
    EXPECT_EQ(outcome.pauses, c.pauses) << c.name;
    // The reset row has no expected status and its injection is not limited to one use, so it is
    // judged by its attempts and pauses alone.
    if (c.status) {
      // An assertion rather than an expectation, because the next line reads the optional.
      ASSERT_TRUE(outcome.failure) << c.name;
      EXPECT_EQ(outcome.failure->statusCode(), c.status) << c.name;
    } else if (c.injection.times == 1) {
      EXPECT_FALSE(outcome.failure) << c.name;
    }
  }
}

TEST_F(SyncRetry, AReadEndedByCloseIsNotReopened) {
  peer.inject("GET", "/config", Injection::delayed(400));
  auto api = remote;
  const Outcome outcome = run(api, [] {});
  // Not closed: the delayed read simply succeeds once.
  EXPECT_EQ(outcome.attempts, 1);
  EXPECT_FALSE(outcome.failure);

  std::function<Task<Json>()> read = [api] { return api->get("/config"); };
  // The 400 ms delay still applies to this second read and keeps it open on the peer. Waiting for
  // it to be logged makes sure that close() hits a request already sent, not one still to start.
  const std::size_t before = peer.logSize();
  PendingTask<Json> task(NetworkSync::retry_<Json>(read));
  ASSERT_TRUE(spinUntil([&] { return peer.logSize() > before; }));
  api->close();
  ASSERT_TRUE(task.waitDone(3000));
  auto failure = task.errorAs<ApiException>();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->transportFailure(), KorvelTransportFailure::cancelled);
  // Moves well past both retry pauses, so a repeat waiting on the clock would now go out. The real
  // wait that follows gives it time to reach the peer, and the log must still show just one
  // request.
  clock.advance(2s);
  spin(300);
  EXPECT_EQ(peer.logSize(), before + 1);
}

}  // namespace
}  // namespace korvel::testing
