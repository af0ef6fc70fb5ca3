// Nearby servers: which advertised services qualify, the browse's one-time end, and the first
// address that answers.
#include "linked_library/nearby_mac.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

const QString kFp = QString(64, 'c');

// A service that qualifies unless an argument spoils it. An empty txt stands for the default id
// and fingerprint, so a test that wants an entry missing passes the others.
DnsSdService service(std::vector<QString> addresses, int port = 8789, std::map<QString, QString> txt = {}) {
  DnsSdService s;
  s.name = QStringLiteral("Studio Mac");
  s.type = QString::fromLatin1(kKorvelServiceType);
  s.port = port;
  s.txt = txt.empty() ? std::map<QString, QString>{{"id", "mac-01"}, {"fp", kFp}} : txt;
  s.addresses = std::move(addresses);
  return s;
}

TEST(NearbyMac, FromServiceKeepsPrivateIpv4AndPutsBridgesLast) {
  auto mac = NearbyMac::fromService(service({"172.20.1.5", "192.168.1.7", "192.168.1.7", "fe80::1"}));
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->base, "https://192.168.1.7:8789");
  EXPECT_EQ(mac->alternates, std::vector<std::string>{"https://172.20.1.5:8789"});
  EXPECT_EQ(mac->name, "Studio Mac");
  EXPECT_FALSE(mac->nas);

  struct Case {
    const char* what;
    DnsSdService s;
  };
  // Each row breaks one rule and is otherwise sound, so a service let through points at the rule
  // that no longer holds. The ports sit just outside the range 1 to 65535.
  const std::vector<Case> refused = {
      {"fp in upper case", service({"10.0.0.2"}, 8789, {{"id", "mac-01"}, {"fp", QString(64, 'C')}})},
      {"fp of 63 digits", service({"10.0.0.2"}, 8789, {{"id", "mac-01"}, {"fp", QString(63, 'c')}})},
      {"no id", service({"10.0.0.2"}, 8789, {{"fp", kFp}})},
      {"only a public address", service({"8.8.8.8"})},
      {"only IPv6", service({"fe80::1", "fd7a:115c:a1e0::1"})},
      {"port 0", service({"10.0.0.2"}, 0)},
      {"port 65536", service({"10.0.0.2"}, 65536)},
  };
  for (const auto& c : refused) EXPECT_FALSE(NearbyMac::fromService(c.s)) << c.what;

  auto upper = NearbyMac::fromService(service({"100.64.0.9"}, 8789, {{"id", "nas-1"}, {"fp", kFp}, {"kind", "NAS"}}));
  ASSERT_TRUE(upper);
  EXPECT_FALSE(upper->nas);  // "NAS" is not "nas": a computer
  EXPECT_TRUE(NearbyMac::fromService(service({"10.0.0.2"}, 8789, {{"id", "n"}, {"fp", kFp}, {"kind", "nas"}}))->nas);

  // An address as advertised with white space around it is written as an address.
  auto spaced = NearbyMac::fromService(service({" 10.1.1.1", "10.1.1.1", "192.168.1.9 "}));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->base, "https://10.1.1.1:8789");
  EXPECT_EQ(spaced->alternates, std::vector<std::string>{"https://192.168.1.9:8789"});

  // The id and the fingerprint must both agree. A record that lacks the fingerprint matches
  // nothing, even with the right id.
  EXPECT_TRUE(mac->matches(Json{{"id", "mac-01"}, {"fp", kFp.toStdString()}}));
  EXPECT_FALSE(mac->matches(Json{{"id", "mac-01"}}));
  EXPECT_FALSE(mac->matches(Json{{"id", "mac-02"}, {"fp", kFp.toStdString()}}));
}

TEST(NearbyMac, DiscoveryIsDueAfterAMinuteOrOnAnotherNetwork) {
  using std::chrono::seconds;
  const Duration last = seconds(1000);
  // After 59 s on the same network nothing is due; at exactly 60 s it is. A changed network key
  // makes it due after one second, and a true first argument does so with no time passed.
  EXPECT_FALSE(macDiscoveryDue(false, last, last + seconds(59), "k", "k"));
  EXPECT_TRUE(macDiscoveryDue(false, last, last + seconds(60), "k", "k"));
  EXPECT_TRUE(macDiscoveryDue(false, last, last + seconds(1), "k", "k2"));
  EXPECT_TRUE(macDiscoveryDue(true, last, last, "k", "k"));
}

// A discovery over the in-memory DNS-SD and a fake clock, counting what its two callbacks report.
struct Browsing {
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};
  std::shared_ptr<MacDiscovery> discovery = std::make_shared<MacDiscovery>();
  std::vector<NearbyMac> found;
  int done = 0;

  Task<> start() {
    return discovery->start([this](const NearbyMac& mac) { found.push_back(mac); }, [this] { ++done; });
  }
};

TEST(MacDiscovery, ReportsResolvedServersAndEndsOnce) {
  Browsing b;
  b.platform.dnsSd->published[kKorvelServiceType] = {service({"192.168.1.7"})};
  runTask(b.start());
  ASSERT_EQ(b.found.size(), 1u);
  EXPECT_EQ(b.found[0].base, "https://192.168.1.7:8789");
  auto browse = b.platform.dnsSd->browses.back();
  // The service keeps its name and has a new address. Discovery does not merge the two reports, so
  // whoever keeps a list has to.
  browse->send({DnsSdEvent::Kind::updated, service({"192.168.1.8"})});  // every update is reported again
  EXPECT_EQ(b.found.size(), 2u);

  // One second short of the limit, to show that the end comes at 12 s and not before.
  b.clock.advance(std::chrono::seconds(11));
  EXPECT_EQ(b.done, 0);
  b.clock.advance(std::chrono::seconds(1));  // the 12 s limit stops it
  EXPECT_EQ(b.done, 1);
  browse->send({DnsSdEvent::Kind::resolved, service({"192.168.1.9"})});  // late: never reported
  EXPECT_EQ(b.found.size(), 2u);
  // The limit has already ended the browse, so neither call reports the end again or stops it a
  // second time; the log below holds one "stop".
  runTask(b.discovery->stop());
  runTask(b.discovery->stop());
  EXPECT_EQ(b.done, 1);
  EXPECT_EQ(browse->log, (std::vector<QString>{"start", "resolve Studio Mac", "stop"}));
}

TEST(MacDiscovery, AStopDuringInitialisationDismantlesTheBrowse) {
  Browsing b;
  b.platform.dnsSd->published[kKorvelServiceType] = {service({"192.168.1.7"})};
  // Keeps the next browse in its initialisation until release(), so the stop can arrive in
  // between.
  b.platform.dnsSd->holdNext = true;
  // Left pending: waiting for the start here would not end, since the browse is still held.
  testing::PendingTask<void> starting(b.start());
  auto browse = b.platform.dnsSd->browses.back();
  runTask(b.discovery->stop());
  // The end is reported at the stop itself, without waiting for the initialisation.
  EXPECT_EQ(b.done, 1);
  // The start now resumes after the stop. It has to notice that, finish without an error and leave
  // the browse unstarted, though a service is there to be found.
  browse->release();
  ASSERT_TRUE(starting.waitDone());
  EXPECT_FALSE(starting.failed());
  EXPECT_TRUE(b.found.empty());
  EXPECT_TRUE(browse->stopped());
  EXPECT_EQ(browse->log, std::vector<QString>{"stop"});  // never started
}

TEST(NearbyMac, ReachableApiTriesEveryAddressThenNamesTheLastFailure) {
  KORVEL_IN_PRIVATE_NETWORK(NearbyMac, ReachableApiTriesEveryAddressThenNamesTheLastFailure);
  // Shared by both servers, since a NearbyMac has one fingerprint for its base and its alternates.
  const auto certificate = testing::TestCertificate::create();
  std::vector<std::unique_ptr<testing::FakeHttpServer>> servers;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(std::make_unique<testing::FakeHttpServer>(
        [](const testing::FakeRequest& r) {
          // "/config" names another server while other paths answer well, so only a check of the
          // identity can refuse these servers.
          return testing::FakeResponse::json(r.path == "/config" ? R"({"server_id":"someone-else"})" : R"({"ok":true})");
        },
        certificate));
    servers.back()->listenAt(QHostAddress(QString::fromLatin1(testing::kPrivateAddress)));
  }
  // The first server is the base and the second the only alternate, which fixes the order in which
  // they are tried.
  NearbyMac mac{"mac-01", "Studio Mac", servers[0]->base(), certificate.fingerprint, false, {servers[1]->base()}};
  try {
    runTask(mac.reachableApi(std::string(43, 't')));
    ADD_FAILURE() << "reached a server of another identity";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), std::string(nearby_texts::kUnreachable) + nearby_texts::kIdentityMismatch);
  }
  // One request each: the mismatch at the first address led on to the second, and neither was
  // asked twice.
  EXPECT_EQ(servers[0]->requests().size(), 1u);
  EXPECT_EQ(servers[1]->requests().size(), 1u);
  // Without a token "/health" is enough, and the first address answers.
  auto api = runTask(mac.reachableApi(std::nullopt));
  EXPECT_EQ(api->base, servers[0]->base());
  EXPECT_EQ(api->fingerprint, certificate.fingerprint);
  EXPECT_EQ(servers[0]->requests().back().path, "/health");
  // The client handed back is open, and closing it falls to the caller.
  api->close();
}

}  // namespace
}  // namespace korvel
