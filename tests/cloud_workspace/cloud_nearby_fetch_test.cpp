/*
 * These tests have device B read photos through its media cache and check whether the bytes came
 * from device A or from the cloud. The account requests of both caches end in one in-process
 * function that reads and changes the fixture's state, while originals that come from the cloud
 * are downloaded from the fake server. A test starts A, writes originals into A's folder, lets a
 * heartbeat register them and then starts B. Tickets asked, tickets consumed and requests at the
 * cloud's asset route together show which way a read went. Time moves only when a test or a meta
 * request advances the fake clock.
 */
#include "cloud_workspace/cloud_media_cache.h"

#include "base/api_exception.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Two devices of one account in the private network place, each with its own folder: A holds
// originals and serves them, B reads. The account server's device routes are a small model here:
// registrations, the listing, one-use tickets and their consumption.
class NearbyFetchTest : public ::testing::Test {
 protected:
  // The folder is declared first, so it is destroyed last and outlives the cache that uses it. A
  // device without a registration is left out of the listing.
  struct Device {
    QTemporaryDir support;
    std::shared_ptr<KorvelApi> api;
    std::shared_ptr<CloudMediaCache> cache;
    std::optional<Json> registration;
  };

  FakeClock clock;
  // Declared right after the clock, so the members below are built and destroyed while the fake
  // clock is in force.
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  Device a;
  Device b;
  std::map<std::string, std::string> tickets;  // ticket -> asset id, until consumed
  int ticketsAsked = 0;
  int consumedTickets = 0;
  std::optional<std::string> fingerprintOverride;  // what the listing says A's certificate is
  std::optional<std::string> endpointOverride;     // and its endpoint
  Json listedFirst = Json::array();                // entries the listing puts before the devices
  // How far a meta request moves the fake clock. It uses up B's lookup time without any real
  // waiting.
  Duration metaTakes{0};

  // The caches' callbacks hold this fixture, so they are disposed and the workers have ended
  // before any member goes. A test that stopped early may have left a device without a cache.
  ~NearbyFetchTest() override {
    for (Device* d : {&a, &b})
      if (d->cache) runTask(d->cache->dispose());
    spinUntil([&] { return shortLivedWorkersInFlight() == 0; });
  }

  // Path and body are taken by value because a coroutine's frame copies its parameters, while
  // references could dangle once it suspends. The devices path registers when there is a body and
  // lists when there is none. A path that matches no route throws.
  static Task<Json> answer(NearbyFetchTest* self, Device* device, std::string path, std::optional<Json> body) {
    if (path == "/api/korvel/devices" && body) {
      Json entry = *body;
      entry["expires"] = cloudMediaTime(self->clock.epochMicros() + Duration(1h).count());
      device->registration = entry;
      co_return Json::object();
    }
    if (path == "/api/korvel/devices" && !body) {
      Json devices = self->listedFirst;
      for (Device* d : {&self->a, &self->b}) {
        if (!d->registration) continue;
        Json entry = *d->registration;
        // Overrides change a copy of the entry, so resetting them brings A's real registration
        // back in the next listing.
        if (d == &self->a && self->fingerprintOverride) entry["certificate_sha256"] = *self->fingerprintOverride;
        if (d == &self->a && self->endpointOverride) entry["endpoint"] = *self->endpointOverride;
        devices.push_back(entry);
      }
      co_return Json{{"devices", devices}};
    }
    if (path == "/api/korvel/devices/tickets" && body) {
      ++self->ticketsAsked;
      const std::string id = text(*body, "asset_id");
      // Padded on the left to 43 characters: the first ticket is 42 times 'k' and then "1". The
      // counter keeps tickets distinct.
      const std::string ticket = QByteArray::number(self->ticketsAsked).rightJustified(43, 'k').toStdString();
      self->tickets[ticket] = id;
      co_return Json{{"ticket", ticket},
                     {"expires", cloudMediaTime(self->clock.epochMicros() + Duration(1min).count())},
                     {"sha256", sha(self->cloud.assets[id])}};
    }
    if (path == "/api/korvel/devices/consume" && body) {
      const auto it = self->tickets.find(text(*body, "ticket"));
      // A ticket counts only for the asset it was issued for. Success erases it, so using it a
      // second time is refused; a wrong asset id leaves it in place.
      const bool allowed = it != self->tickets.end() && it->second == text(*body, "asset_id");
      if (allowed) {
        self->tickets.erase(it);
        ++self->consumedTickets;
      }
      co_return Json{{"allowed", allowed}, {"sha256", sha(self->cloud.assets[text(*body, "asset_id")])}};
    }
    if (path.ends_with("/meta")) {
      // The clock moves before the reply is built, so B sees the time as spent when the answer
      // arrives.
      self->clock.advance(self->metaTakes);
      const std::string id = path.substr(std::string("/api/korvel/assets/").size(), 36);
      co_return Json{{"id", id},
                     {"sha256", sha(self->cloud.assets[id])},
                     {"content_type", "image/png"},
                     {"expires", cloudMediaTime(self->clock.epochMicros() + Duration(1h).count())}};
    }
    throw ApiException("not routed: " + path);
  }

  // It returns void because ASSERT_TRUE needs that, and callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well. It waits for both the first registration and the LAN endpoint, which
  // later steps rely on.
  void start(Device& device) {
    device.api = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                    .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    device.api->workspace = "cloud:" + cloud.accountId;
    device.api->remoteWorkspace = true;
    CloudMediaOptions options;
    options.session = [this] { return session; };
    Device* which = &device;
    options.request = [this, which](std::string path, std::optional<Json> body) {
      return answer(this, which, std::move(path), std::move(body));
    };
    options.watchIdentity = [](std::function<void()>) { return [] {}; };
    options.supportFolder = device.support.path();
    options.interfaces = [] { return std::vector<LanInterface>{{"en0", {QHostAddress(QString(kPrivateAddress))}}}; };
    options.secureStore = std::make_shared<MemorySecureStore>();
    device.cache = CloudMediaCache::create(std::move(options));
    runTask(device.cache->start(device.api));
    ASSERT_TRUE(spinUntil([&] { return device.registration.has_value() && device.cache->lanEndpoint(); }, 60000));
  }

  // An original A holds on disk, registered by A's next heartbeat.
  std::string held(const QByteArray& bytes) {
    const std::string id = cloud.addPhoto(bytes);
    // Digest and content type equal what the meta and ticket routes answer for this id.
    const CloudAssetInfo info{id, sha(bytes), "image/png", clock.epochMicros() + Duration(1h).count()};
    const QString folder = a.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId);
    QDir().mkpath(folder);
    QFile out(folder + "/" + QString::fromStdString(id) + ".media");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // The file is closed and flushed when the local QFile is destroyed on return, so it is
    // complete before the next heartbeat looks for it.
    out.write(encodeCloudMedia(info, bytes));
    return id;
  }

  // Clearing the registration first keeps an old one from satisfying the wait. The advertised
  // count must also grow, so call this only after new originals were written.
  void advertise() {
    const std::size_t before = a.cache->advertised().size();
    a.registration.reset();
    // The heartbeat runs again 25 s on.
    clock.advance(25s);
    ASSERT_TRUE(spinUntil([&] { return a.registration && a.cache->advertised().size() > before; }, 20000));
  }

  // Meta requests are answered inside the fixture and do not pass through this server, so a lookup
  // alone adds nothing here.
  std::size_t cloudFetches(const std::string& id) const {
    return server.requestsTo(QByteArray::fromStdString("/api/korvel/assets/" + id)).size();
  }

  // A read that fails or does not end records a failure and returns empty bytes, because a
  // function with a return value cannot use ASSERT.
  QByteArray readOnB(const std::string& id) {
    PendingTask<QByteArray> reading(b.cache->read("/assets/" + id));
    EXPECT_TRUE(reading.waitDone(30000)) << id;
    if (!reading.done() || reading.failed()) {
      ADD_FAILURE() << "the read of " << id << " failed";
      return {};
    }
    return reading.value();
  }
};

// The two seed characters alternate, so different seeds give different bytes and digests: "ab"
// starts with 97, then 13 + 98 = 111.
QByteArray photo(const char* seed, int size = 200'000) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 13 + seed[i % 2]) & 0xff);
  return bytes;
}

TEST_F(NearbyFetchTest, ADeviceOfTheAccountHandsOverAnOriginalWithOneTicketAndNoCloudDownload) {
  KORVEL_IN_PRIVATE_NETWORK(NearbyFetchTest, ADeviceOfTheAccountHandsOverAnOriginalWithOneTicketAndNoCloudDownload);
  ASSERT_NO_FATAL_FAILURE(start(a));
  const QByteArray bytes = photo("ab");
  const std::string id = held(bytes);
  ASSERT_NO_FATAL_FAILURE(advertise());
  ASSERT_NO_FATAL_FAILURE(start(b));

  // Two photos no device holds come from the cloud; the device list read for the first is kept
  // for the next reads, A's photo among them.
  for (const char* seed : {"x1", "x2"}) {
    // Neither photo is in A's registration, so these reads ask for no ticket and the count below
    // is still one.
    const QByteArray elsewhere = photo(seed, 1000);
    EXPECT_EQ(readOnB(cloud.addPhoto(elsewhere)), elsewhere) << seed;
  }
  EXPECT_EQ(readOnB(id), bytes);
  EXPECT_EQ(ticketsAsked, 1);
  EXPECT_EQ(consumedTickets, 1);
  EXPECT_EQ(cloudFetches(id), 0u);
  // Kept on B's disk as a verified original.
  ASSERT_TRUE(spinUntil([&] {
    // Polled, so the test does not depend on the file being written before the read returns.
    return QFileInfo::exists(b.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId) + "/" +
                             QString::fromStdString(id) + ".media");
  }));
}

TEST_F(NearbyFetchTest, AnotherCertificateYieldsNothingAndTheDeviceIsLeftAloneForThirtySeconds) {
  KORVEL_IN_PRIVATE_NETWORK(NearbyFetchTest, AnotherCertificateYieldsNothingAndTheDeviceIsLeftAloneForThirtySeconds);
  ASSERT_NO_FATAL_FAILURE(start(a));
  const QByteArray first = photo("cd");
  const QByteArray second = photo("ef");
  const QByteArray third = photo("gh");
  const std::string one = held(first);
  const std::string two = held(second);
  const std::string three = held(third);
  ASSERT_NO_FATAL_FAILURE(advertise());
  // It has the form of a digest, so the entry is accepted and a ticket is asked for; only the
  // connection to A then fails. The malformed "ABC" in the last test gets no ticket.
  fingerprintOverride = std::string(64, 'e');
  ASSERT_NO_FATAL_FAILURE(start(b));

  EXPECT_EQ(readOnB(one), first);
  EXPECT_EQ(cloudFetches(one), 1u) << "the cloud answered instead";
  EXPECT_EQ(ticketsAsked, 1);
  EXPECT_EQ(consumedTickets, 0) << "no request reached A's ticket check";
  EXPECT_EQ(readOnB(two), second);
  EXPECT_EQ(ticketsAsked, 1) << "A is skipped for 30 seconds";

  // 30 s on, with the right registration, A delivers again.
  fingerprintOverride.reset();
  // This also outlasts the kept listing, which the last test renews after 12 s, so B sees A's real
  // fingerprint.
  clock.advance(30s);
  EXPECT_EQ(readOnB(three), third);
  EXPECT_EQ(ticketsAsked, 2);
  EXPECT_EQ(cloudFetches(three), 0u);
}

TEST_F(NearbyFetchTest, NoFetchStartsWithUnderFortyMillisecondsOfTheLookupLeft) {
  KORVEL_IN_PRIVATE_NETWORK(NearbyFetchTest, NoFetchStartsWithUnderFortyMillisecondsOfTheLookupLeft);
  ASSERT_NO_FATAL_FAILURE(start(a));
  const QByteArray bytes = photo("ij");
  const std::string id = held(bytes);
  // A second photo is needed because B keeps the first after reading it, and reading that again
  // would not show a new lookup.
  const std::string other = held(photo("kl"));
  ASSERT_NO_FATAL_FAILURE(advertise());
  ASSERT_NO_FATAL_FAILURE(start(b));
  // The meta request takes 186 of the 225 ms: 39 ms are left.
  metaTakes = 186ms;
  EXPECT_EQ(readOnB(id), bytes);
  EXPECT_EQ(ticketsAsked, 0);
  EXPECT_EQ(cloudFetches(id), 1u);
  // With 40 ms left it starts.
  metaTakes = 185ms;
  // 225 - 185 leaves exactly 40 ms, so the limit itself still allows a fetch.
  EXPECT_EQ(readOnB(other).size(), 200'000);
  EXPECT_EQ(ticketsAsked, 1);
}

TEST_F(NearbyFetchTest, OnlyTheFirstTwentyValidListedDevicesAreConsidered) {
  KORVEL_IN_PRIVATE_NETWORK(NearbyFetchTest, OnlyTheFirstTwentyValidListedDevicesAreConsidered);
  ASSERT_NO_FATAL_FAILURE(start(a));
  std::vector<std::string> ids;
  // One photo for each case below, matched by index; a new case needs another seed here.
  for (const char* seed : {"m1", "m2", "m3", "m4"}) ids.push_back(held(photo(seed)));
  ASSERT_NO_FATAL_FAILURE(advertise());
  ASSERT_NO_FATAL_FAILURE(start(b));
  // A's real port, so the public endpoint differs from the working one only in its address.
  const Json port = a.cache->lanEndpoint()->port();
  struct Case {
    const char* what;
    std::optional<std::string> endpoint;
    std::optional<std::string> fingerprint;
    int before;  // entries listed before A
  };
  const std::vector<Case> cases{
      {"a public endpoint", "https://198.51.100.7:" + port.dump(), std::nullopt, 0},
      {"an endpoint without a port", std::string("https://") + kPrivateAddress, std::nullopt, 0},
      {"a fingerprint that is not one", std::nullopt, "ABC", 0},
      {"A as the 21st entry", std::nullopt, std::nullopt, 20},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    endpointOverride = c.endpoint;
    fingerprintOverride = c.fingerprint;
    listedFirst = Json::array();
    // These entries are no valid devices, yet they fill the twenty places: A comes 21st and gets
    // no ticket.
    for (int n = 0; n < c.before; ++n) listedFirst.push_back(Json{{"device_id", "not a device"}});
    clock.advance(12s);  // the listing is read again
    EXPECT_EQ(readOnB(ids[i]), cloud.assets[ids[i]]) << c.what;
    // The count runs over all cases, so zero here also covers the earlier ones.
    EXPECT_EQ(ticketsAsked, 0) << c.what;
    EXPECT_EQ(cloudFetches(ids[i]), 1u) << c.what;
  }
}

}  // namespace
}  // namespace korvel::testing
