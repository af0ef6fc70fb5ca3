// Connection checks of a peer on a clock the test moves: one check at a time, fresh results,
// the retained first time-out and the identity the peer must keep.
#include "linked_fixture.h"

#include "support/fake_clock.h"
#include "support/loopback_korvel_peer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::LinkedFixture;
using testing::LoopbackKorvelPeer;
using testing::PendingTask;
using testing::runTask;
using testing::ScopedAppClock;

// Members are built in the order they stand: the clock exists before scoped takes a reference to
// it, and the server before the peer asks it for a client. Destruction runs the other way, so the
// clock outlives everything built on it.
struct CheckFixture {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  LinkedFixture f;
  LoopbackKorvelPeer server;
  std::shared_ptr<LinkedPeer> peer = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");

  CheckFixture() {
    f.library->addPeer(peer);
    // Only the checks read "/config" here: the sync that adding schedules would read it as well.
    f.library->syncTimer->stop();
  }
  // One check shows as one GET of "/config" at the server, so this count tells a check that went
  // out from a call answered by an earlier or a running one.
  int configReads() const { return server.count("GET", "/config"); }
  bool connect(bool force = false) { return runTask(f.library->connectPeer(peer, force)); }
};

TEST(PeerConnection, CallersJoinTheRunningCheckAndAForcedOneFollowsOnce) {
  CheckFixture c;
  // All four calls are made before the test waits for any of them, so the later three meet a check
  // that has not ended.
  PendingTask<bool> first(c.f.library->connectPeer(c.peer));
  PendingTask<bool> second(c.f.library->connectPeer(c.peer));
  PendingTask<bool> forced(c.f.library->connectPeer(c.peer, true));
  PendingTask<bool> forcedToo(c.f.library->connectPeer(c.peer, true));
  // Waiting for the forced callers is enough: their check follows the running one, so the first
  // two must be done by then. The order in the condition matters, since done() is asked only after
  // both waits.
  ASSERT_TRUE(forced.waitDone() && forcedToo.waitDone() && first.done() && second.done());
  EXPECT_TRUE(first.value() && second.value() && forced.value() && forcedToo.value());
  EXPECT_EQ(c.configReads(), 2) << "one check, then one forced check for both forced callers";
  EXPECT_TRUE(c.peer->online);
  EXPECT_FALSE(c.peer->issue);
  EXPECT_TRUE(c.f.library->peerProbes.empty());
}

TEST(PeerConnection, AFreshVerificationOnTheSameScopeCostsNoRequest) {
  CheckFixture c;
  ASSERT_TRUE(c.connect());
  // Nine seconds keep the first result inside the ten-second freshness, so the count stays at 1.
  // The forced check makes it 2, and 11 seconds later that result is too old, which makes it 3.
  c.clock.advance(9s);
  EXPECT_TRUE(c.connect());
  EXPECT_EQ(c.configReads(), 1);
  EXPECT_TRUE(c.connect(true));
  EXPECT_EQ(c.configReads(), 2) << "a forced check always asks";
  c.clock.advance(11s);
  EXPECT_TRUE(c.connect());
  EXPECT_EQ(c.configReads(), 3);
  // Another LAN changes the scope: the peer is verified again.
  setNetworkInterfaceLister(testing::interfaces({{"en0", {"10.0.0.5"}}}));
  // The clock has not moved since the third read, so the fourth can only come from the changed
  // network, not from the age of the result.
  EXPECT_TRUE(c.connect());
  EXPECT_EQ(c.configReads(), 4);
}

TEST(PeerConnection, TheFirstTimeOutSoonAfterAVerificationIsRetainedTheSecondIsNot) {
  CheckFixture c;
  ASSERT_TRUE(c.connect());
  c.clock.advance(11s);
  // Holds the reply back and moves the clock only once the request is in flight; moved earlier,
  // the four seconds could pass before the request's time-out began to count. Gives what the check
  // told its caller.
  auto timedOut = [&c] {
    c.server.inject("GET", "/config", LoopbackKorvelPeer::Injection::delayed(1500, 1));
    PendingTask<bool> check(c.f.library->connectPeer(c.peer));
    EXPECT_TRUE(testing::spinUntil([&] { return c.server.inFlight() == 1; }, 3000));
    c.clock.advance(4s);
    EXPECT_TRUE(check.waitDone(1000));
    return check.done() && check.value();
  };
  // The retained time-out still answers true and leaves the peer online; only the issue and the
  // failure count show that something happened.
  EXPECT_TRUE(timedOut());
  EXPECT_TRUE(c.peer->online);
  EXPECT_EQ(c.peer->issue, linked_texts::kCheckDelayed);
  EXPECT_EQ(c.peer->checkFailures, 1);

  // This check starts 15 seconds after the last verification. Had the retained result passed for a
  // new verification, it would be four seconds at most old here and no request would reach the
  // server.
  EXPECT_FALSE(timedOut());
  EXPECT_FALSE(c.peer->online);
  EXPECT_EQ(c.peer->issue, linked_texts::kHealthTimedOut);
  const auto& events = c.f.diagnostics->entries();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(text(events.back(), "event"), "peer.check_failed");
  EXPECT_EQ(text(events.back(), "reason"), "timeout");
  EXPECT_EQ(text(events.back(), "phase"), "health");
  // The fallback is true, so an event that lacks the field fails here as well.
  EXPECT_FALSE(truth(events.back(), "retained_last_verified", true));

  c.server.clearInjections();
  EXPECT_TRUE(c.connect());
  EXPECT_TRUE(c.peer->online);
  EXPECT_EQ(c.peer->checkFailures, 0);
}

TEST(PeerConnection, ATimeOutLongAfterTheVerificationMarksThePeerOffline) {
  CheckFixture c;
  ASSERT_TRUE(c.connect());
  c.clock.advance(26s);
  // The server answers 503 at once here. With the verification 26 seconds old, already the first
  // failure takes the peer offline.
  c.server.inject("GET", "/config", LoopbackKorvelPeer::Injection::failing(503, 1));
  EXPECT_FALSE(c.connect());
  EXPECT_FALSE(c.peer->online);
}

TEST(PeerConnection, ThisMacKeepsTheFirstServerIdItProved) {
  CheckFixture c;
  ASSERT_TRUE(c.connect());
  EXPECT_EQ(c.f.preferences->getString("linked_server_id_mac-backend"), "loopback-korvel");
  // The peer was made as "mac-backend"; after the check its id is the one the server reported,
  // while the preference key keeps the configured id.
  EXPECT_EQ(c.peer->id(), "loopback-korvel");
  c.server.setServerId("another-korvel");
  // Forced, because the clock stands still: an unforced call would take the fresh result and never
  // see the new id.
  EXPECT_FALSE(c.connect(true));
  EXPECT_FALSE(c.peer->online);
  EXPECT_EQ(c.peer->issue, linked_texts::kIdentityMismatch);
  EXPECT_EQ(c.f.preferences->getString("linked_server_id_mac-backend"), "loopback-korvel");
}

TEST(PeerConnection, ANasMustSayItIsOne) {
  struct Case {
    const char* name;
    std::string serverId, kind;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"its own id, a NAS", "nas-1", "nas", true},
      {"its own id, not a NAS", "nas-1", "mac", false},
      {"another id", "nas-2", "nas", false},
  };
  for (const auto& k : cases) {
    // Each case gets its own library and preferences, so an id stored by one cannot decide the
    // next.
    FakeClock clock;
    ScopedAppClock scoped{clock};
    LinkedFixture f;
    LoopbackKorvelPeer::Options options;
    options.serverId = k.serverId;
    options.serverKind = k.kind;
    LoopbackKorvelPeer server(options);
    auto nas = std::make_shared<LinkedPeer>(server.client(), "nas-1", "Home NAS", std::nullopt, true);
    f.library->addPeer(nas);
    EXPECT_EQ(runTask(f.library->connectPeer(nas)), k.accepted) << k.name;
    if (!k.accepted) {
      EXPECT_EQ(nas->issue, linked_texts::kIdentityMismatch) << k.name;
    }
  }
}

TEST(PeerConnection, AReplacedOrDisconnectedPeerIsLeftAlone) {
  CheckFixture c;
  PendingTask<bool> check(c.f.library->connectPeer(c.peer));
  // Same configured id, other token: adding it takes the first peer's place while that peer's
  // check is still running.
  auto replacing = std::make_shared<LinkedPeer>(c.server.client(), "mac-backend", "This Mac");
  replacing->api->token = "other";
  c.f.library->addPeer(replacing);
  ASSERT_TRUE(check.waitDone());
  EXPECT_FALSE(check.value());
  EXPECT_FALSE(c.peer->online) << "a superseded check writes nothing";
  EXPECT_FALSE(c.peer->issue);

  runTask(c.f.library->setPeerDisconnected("mac-backend", true));
  // Even a forced check gives false while the user's disconnection stands.
  EXPECT_FALSE(runTask(c.f.library->connectPeer(replacing, true)));
  EXPECT_EQ(replacing->issue, linked_texts::kDisconnectedByYou);
  c.f.preferences->failWrites = true;
  try {
    runTask(c.f.library->setPeerDisconnected("mac-backend", false));
    // Reached only if the failed preference write was swallowed instead of thrown.
    FAIL();
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), linked_texts::kConnectionPreference);
  }
}

TEST(PeerConnection, RefreshingProcessorsReadsTheDeviceThenChecksEveryPeerOnce) {
  CheckFixture c;
  QSignalSpy notified(c.f.library.get(), &LinkedKorvel::changed);
  PendingTask<void> first(c.f.library->refreshProcessors());
  PendingTask<void> joined(c.f.library->refreshProcessors(false));
  // The flag is up before anything is waited for, so a view can show the refresh from its start.
  EXPECT_TRUE(c.f.library->refreshingProcessors);
  ASSERT_TRUE(first.waitDone() && joined.waitDone());
  EXPECT_FALSE(first.failed() || joined.failed());
  EXPECT_EQ(c.f.library->deviceConfig, (Json{{"path", "/config"}})) << "the device's reply is kept";
  EXPECT_EQ(c.configReads(), 1) << "the joined call ran no refresh of its own";
  EXPECT_TRUE(c.peer->online);
  EXPECT_FALSE(c.f.library->refreshingProcessors);
  EXPECT_FALSE(c.f.library->processorRefresh);
  EXPECT_GE(notified.count(), 2);

  // Unforced within ten seconds the fresh result stands; forced the peer is asked again.
  c.clock.advance(5s);
  runTask(c.f.library->refreshProcessors(false));
  EXPECT_EQ(c.configReads(), 1);
  runTask(c.f.library->refreshProcessors(true));
  EXPECT_EQ(c.configReads(), 2);

  // A device that cannot answer ends the refresh with its error before any peer is asked.
  c.f.store->failing = {"GET"};
  PendingTask<void> failing(c.f.library->refreshProcessors());
  ASSERT_TRUE(failing.waitDone());
  ASSERT_TRUE(failing.failed());
  EXPECT_EQ(failing.errorAs<ApiException>().value_or(ApiException("none")).message(), "The device refused.");
  EXPECT_EQ(c.configReads(), 2);
  // Failure must clear both as success does; a refresh left behind here would be joined by the
  // next caller though it has ended.
  EXPECT_FALSE(c.f.library->refreshingProcessors);
  EXPECT_FALSE(c.f.library->processorRefresh);
}

}  // namespace
}  // namespace korvel
