#include "cloud_workspace/cloud_peer_rtc.h"

#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_workspace.h"
#include "support/memory_platform.h"

#include "fake_rtc_engine.h"

#include <map>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

QByteArray photo(int size, char seed = 'p') {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed) & 0xff);
  return bytes;
}

const std::string kFingerprint =
    "a=fingerprint:sha-256 AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89";

TEST(PeerRtcFilters, CandidatesPassOnlyAsHostsOnPrivateAddressesOrMdnsNames) {
  struct Case {
    Json line;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"candidate:1 1 UDP 2015363327 192.168.1.20 54321 typ host", true},
      {"candidate:1 1 UDP 2015363327 203.0.113.5 54321 typ host", false},
      {"candidate:1 1 UDP 2015363327 192.168.1.20 54321 typ srflx", false},
      {"candidate:1 1 UDP 2015363327 6f1c2a7e-0d4b-4c1e-9a3f-1b2c3d4e5f60.local 54321 typ host", true},
      {"candidate:1 1 UDP 2015363327 Host-A.LOCAL 54321 typ host", true},
      {"  candidate:1   1 TCP 1518280447 10.77.0.1 9 typ host tcptype active  ", true},
      {"candidate:1 1 UDP 2015363327 fd00::1 54321 typ host", true},
      {"candidate:1 1 UDP 2015363327 fe80::1 54321 typ host", false},
      {"candidate:1 1 UDP 2015363327 172.32.0.1 54321 typ host", false},
      {"candidate:1 1 UDP 2015363327 10.1 54321 typ host", false},  // not a full address
      {"candidate:1 1 UDP 2015363327 my_host.local 54321 typ host", false},
      {"a=candidate:1 1 UDP 2015363327 192.168.1.20 54321 typ host", false},
      {"candidate:1 1 UDP 2015363327 192.168.1.20 54321 host typ", false},
      {"candidate:1 1 UDP 2015363327 192.168.1.20 54321 typ", false},  // seven fields
      {"candidate:1 1 UDP 2015363327 192.168.1.20 54321 typ host " + std::string(8200, 'x'), false},
      {Json(42), false},
      {Json(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(korvelRtcLocalCandidate(c.line), c.passes) << c.line.dump().substr(0, 120);
}

TEST(PeerRtcFilters, DescriptionsKeepOneDataChannelAndAFingerprintAndLoseTheirCandidates) {
  const std::string head = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  const std::string media = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  const std::string tail = "a=mid:0\r\na=sctp-port:5000\r\n";
  const std::string candidate = "a=candidate:1 1 UDP 2015363327 10.77.0.1 5000 typ host\r\n";
  struct Case {
    const char* what;
    Json type;
    Json sdp;
    std::string expected;
    std::optional<std::string> result;
  };
  const std::string clean = head + media + kFingerprint + "\r\n" + tail;
  const std::vector<Case> cases = {
      {"accepted as it is", "offer", clean, "offer", clean},
      {"candidates and their end removed, LF lines joined with CR LF", "answer",
       "v=0\no=- 1 2 IN IP4 127.0.0.1\ns=-\nt=0 0\n" + candidate + media + kFingerprint + "\r\n" + candidate +
           "a=end-of-candidates\n" + tail,
       "answer", clean},
      {"another kind than expected", "answer", clean, "offer", std::nullopt},
      {"a second m= line", "offer", head + media + kFingerprint + "\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" + tail,
       "offer", std::nullopt},
      {"media other than a data channel", "offer",
       head + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + kFingerprint + "\r\n" + tail, "offer", std::nullopt},
      {"no m= line", "offer", head + kFingerprint + "\r\n" + tail, "offer", std::nullopt},
      {"no sha-256 fingerprint", "offer", head + media + "a=fingerprint:sha-1 AB:CD\r\n" + tail, "offer",
       std::nullopt},
      {"a short fingerprint", "offer", head + media + "a=fingerprint:sha-256 AB:CD:EF\r\n" + tail, "offer",
       std::nullopt},
      {"not beginning with v=0", "offer", "o=- 1\r\n" + media + kFingerprint + "\r\n", "offer", std::nullopt},
      {"longer than 65,000 characters", "offer", clean + "a=x:" + std::string(65'000, 'y') + "\r\n", "offer",
       std::nullopt},
      {"an sdp that is no text", "offer", Json(7), "offer", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(korvelRtcDataSdp(c.type, c.sdp, c.expected), c.result) << c.what;
}

// Devices of one account, each with its own cache folder, signalled through the fake model on the
// fake clock; their connections come from the in-process engine.
class PeerRtcTest : public ::testing::Test {
 protected:
  struct Device {
    QTemporaryDir support;
    std::shared_ptr<KorvelApi> api;
    std::shared_ptr<CloudMediaCache> cache;
    std::shared_ptr<CloudPeerRtc> rtc;
    std::string id() const { return *rtc->deviceId(); }
  };

  FakeClock clock;
  ScopedAppClock clockScope{clock};
  FakeAccountServer server;
  FakeCloudWorkspace cloud{server, clock};
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  FakeRtcNetwork network;
  Device a;
  Device b;

  ~PeerRtcTest() override {
    for (Device* d : {&a, &b}) {
      if (d->rtc) d->rtc->dispose();
      if (d->cache) runTask(d->cache->dispose());
    }
    cloud.rtcHoldPolls = false;
    settle(1s);
    spinUntil([&] { return shortLivedWorkersInFlight() == 0; });
  }

  static Task<Json> cacheCall(FakeCloudWorkspace* cloud, std::string path, std::optional<Json> body) {
    co_return cloud->deviceCall(path, body);
  }

  void start(Device& device) {
    device.api = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                    .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    device.api->workspace = "cloud:" + cloud.accountId;
    device.api->remoteWorkspace = true;
    CloudMediaOptions media;
    media.session = [this] { return session; };
    media.request = [this](std::string path, std::optional<Json> body) {
      return cacheCall(&cloud, std::move(path), std::move(body));
    };
    media.watchIdentity = [](std::function<void()>) { return [] {}; };
    media.supportFolder = device.support.path();
    media.interfaces = [] { return std::vector<LanInterface>{}; };
    media.secureStore = std::make_shared<MemorySecureStore>();
    device.cache = CloudMediaCache::create(std::move(media));
    runTask(device.cache->start(device.api));
    CloudPeerRtcOptions options;
    options.session = [this] { return session; };
    options.request = [this](std::string path, std::optional<Json> body) {
      return cloud.rtcCall(std::move(path), std::move(body));
    };
    options.watchIdentity = [this](std::function<void()> changed) {
      identityChanged = changed;
      return [this] { identityChanged = nullptr; };
    };
    options.peerConnectionFactory = network.factory();
    device.rtc = CloudPeerRtc::create(std::move(options));
    device.rtc->start(device.cache);
    settle();
  }

  // An original on the device's disk, unexpired for an hour.
  std::string held(Device& device, const QByteArray& bytes, std::optional<std::string> id = std::nullopt) {
    if (!id) id = cloud.addPhoto(bytes);
    const CloudAssetInfo info{*id, sha(bytes), "image/png", clock.epochMicros() + Duration(1h).count()};
    const QString folder = device.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId);
    QDir().mkpath(folder);
    QFile out(folder + "/" + QString::fromStdString(*id) + ".media");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(encodeCloudMedia(info, bytes));
    return *id;
  }

  // Lets posted events and workers run and moves the clock on in small steps.
  void settle(Duration total = 0ms, Duration step = 5ms) {
    drain();
    for (Duration moved{0}; moved < total; moved += step) {
      clock.advance(step);
      drain();
    }
  }
  // Posted events and the workers they start, before the clock moves again.
  static void drain() {
    processEvents();
    while (shortLivedWorkersInFlight()) {
      spinUntil([] { return shortLivedWorkersInFlight() == 0; });
      processEvents();
    }
  }

  template <typename T>
  bool settleUntil(const PendingTask<T>& task, Duration limit = 10s) {
    drain();
    for (Duration moved{0}; moved < limit && !task.done(); moved += 5ms) {
      clock.advance(5ms);
      drain();
    }
    return task.done();
  }

  PendingTask<std::optional<QByteArray>> receive(Device& device, const std::string& id, const QByteArray& bytes,
                                                 Duration firstByte = 3s) {
    return PendingTask<std::optional<QByteArray>>(device.rtc->receive(
        id, sha(bytes), "image/png", clock.epochMicros() + Duration(1h).count(), firstByte));
  }

  CloudAssetInfo infoOf(const std::string& id, const QByteArray& bytes) const {
    return CloudAssetInfo{id, sha(bytes), "image/png", clock.epochMicros() + Duration(1h).count()};
  }
  std::size_t transfersFor(const std::string& id) const {
    std::size_t n = 0;
    for (const auto& call : cloud.rtcCalls("/api/korvel/rtc/transfers"))
      if (call.body.value("asset_id", "") == id) ++n;
    return n;
  }

  std::vector<Duration> times(const std::string& path) const {
    std::vector<Duration> at;
    for (const auto& call : cloud.rtcCalls(path))
      if (call.body.is_object()) at.push_back(call.at);
    return at;
  }

  std::vector<Duration> pollsSince(Duration since) const {
    std::vector<Duration> at;
    for (Duration t : times("/api/korvel/rtc/poll"))
      if (t >= since) at.push_back(t);
    return at;
  }

  std::function<void()> identityChanged;
};

TEST_F(PeerRtcTest, AnOriginalCrossesTheChannelAndIsAcknowledgedOnlyAfterItsDigestMatched) {
  start(a);
  const QByteArray bytes = photo(1 << 20);
  const std::string id = held(a, bytes);
  start(b);
  // A's first registration saw an empty folder; its turn at 30 s registers again.
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(id));

  auto receiving = receive(b, id, bytes);
  ASSERT_TRUE(settleUntil(receiving));
  ASSERT_TRUE(receiving.value().has_value());
  EXPECT_EQ(*receiving.value(), bytes);

  ASSERT_EQ(network.peers.size(), 2u);
  FakeRtcPeer& fetcher = *network.peers[0];
  FakeRtcPeer& source = *network.peers[1];
  for (const RtcConfiguration& configuration : network.configurations) {
    EXPECT_TRUE(configuration.iceServers.empty());
    EXPECT_EQ(configuration.iceCandidatePoolSize, 0);
    EXPECT_EQ(configuration.bundlePolicy, "max-bundle");
    EXPECT_EQ(configuration.sdpSemantics, "unified-plan");
  }
  ASSERT_EQ(fetcher.channels.size(), 1u);
  const FakeRtcChannel& channel = *fetcher.channels[0];
  EXPECT_EQ(channel.label(), "korvel-media-v1");
  EXPECT_TRUE(channel.init.ordered);
  EXPECT_FALSE(channel.init.maxPacketLifeTime || channel.init.maxRetransmits || channel.init.negotiated);
  // Descriptions travel without candidates; candidates travel alone, the public one never.
  EXPECT_EQ(fetcher.remote->sdp.find("a=candidate"), std::string::npos);
  ASSERT_EQ(source.added.size(), 1u);
  EXPECT_EQ(source.added[0].candidate, "candidate:1 1 UDP 2015363327 10.77.0.1 40001 typ host");
  EXPECT_EQ(source.added[0].sdpMid, "0");
  EXPECT_EQ(source.added[0].sdpMLineIndex, 0);

  // The fetcher sent one message, the acknowledgement, after all bytes; the source framed the bytes
  // in 16 KiB messages between the asset frame and the end frame.
  ASSERT_EQ(channel.sent.size(), 1u);
  EXPECT_EQ(std::get<std::string>(channel.sent[0]), R"({"kind":"ack"})");
  const FakeRtcChannel& out = *source.channels[0];
  ASSERT_EQ(out.sent.size(), 2u + 64u);
  const Json asset = Json::parse(std::get<std::string>(out.sent.front()));
  EXPECT_EQ(text(asset, "kind"), "asset");
  EXPECT_EQ(text(asset, "asset_id"), id);
  EXPECT_EQ(text(asset, "sha256"), sha(bytes));
  EXPECT_EQ(text(asset, "mime"), "image/png");
  EXPECT_EQ(integer(asset, "size"), 1 << 20);
  EXPECT_EQ(std::get<QByteArray>(out.sent[1]).size(), 16384);
  EXPECT_EQ(std::get<std::string>(out.sent.back()), R"({"kind":"end"})");
  // Both jobs ended and closed their connections; the grant was consumed once.
  settle(100ms);
  EXPECT_FALSE(a.rtc->hasJob());
  EXPECT_FALSE(b.rtc->hasJob());
  EXPECT_TRUE(fetcher.closed && fetcher.disposed && source.closed && source.disposed);
  EXPECT_EQ(cloud.rtcTransfers.size(), 1u);
  EXPECT_TRUE(cloud.rtcTransfers.begin()->second.consumed);
}

TEST_F(PeerRtcTest, TheSourceNeverBuffersMoreThanAQuarterMebibyteAndIgnoresASecondOffer) {
  start(a);
  const QByteArray bytes = photo(2 << 20);
  const std::string id = held(a, bytes);
  start(b);
  settle(31s, 100ms);

  auto receiving = receive(b, id, bytes);
  // Until the channel opens, then hold everything A sends.
  for (int i = 0; i < 2000 && (network.peers.size() < 2 || network.peers[1]->channels.empty()); ++i) settle(5ms);
  ASSERT_EQ(network.peers.size(), 2u);
  ASSERT_FALSE(network.peers[1]->channels.empty());
  FakeRtcChannel& out = *network.peers[1]->channels[0];
  out.holdDelivery = true;
  settle(300ms);
  // The check before every eighth message stops the source until the next eight fit under
  // 262,144 bytes, so the buffer never holds more.
  const std::size_t sentWhileHeld = out.sent.size();
  EXPECT_GT(out.bufferedAmount(), 131'072);
  EXPECT_LE(out.largestBuffered, 262'144);
  settle(1s, 25ms);
  EXPECT_EQ(out.sent.size(), sentWhileHeld) << "nothing more is sent while the buffer is full";

  // Meanwhile another device offers A a transfer: A serves one at a time.
  const FakeCloudWorkspace::RtcTransfer other{cloud.newId(), "aaaaaaaa-0000-4000-8000-000000000001", a.id(), id,
                                              sha(bytes)};
  cloud.rtcTransfers[other.id] = other;
  cloud.rtcDeliver(a.id(), cloud.rtcEnvelope(other, other.fetcher, a.id(), "offer",
                                             Json{{"type", "offer"}, {"sdp", network.peers[0]->sdp()}}));
  settle(200ms);
  EXPECT_EQ(network.peers.size(), 2u) << "no connection for the second offer";

  // The stall of 2.5 s between messages would end the job; release before that.
  out.release();
  ASSERT_TRUE(settleUntil(receiving));
  ASSERT_TRUE(receiving.value().has_value());
  EXPECT_EQ(*receiving.value(), bytes);
}

TEST_F(PeerRtcTest, TheEndMessageWaitsForRoomAfterALastFullRunOfChunks) {
  start(a);
  // Two runs of eight chunks exactly, so the last run can fill the buffer to the limit.
  const QByteArray bytes = photo(262'144);
  const std::string id = held(a, bytes);
  start(b);
  settle(31s, 100ms);

  network.holdAnswered = true;
  auto receiving = receive(b, id, bytes);
  for (int i = 0; i < 2000 && (network.peers.size() < 2 || network.peers[1]->channels.empty()); ++i) settle(5ms);
  ASSERT_EQ(network.peers.size(), 2u);
  ASSERT_FALSE(network.peers[1]->channels.empty());
  FakeRtcChannel& out = *network.peers[1]->channels[0];
  settle(300ms);
  // Only the asset message leaves: the second run then fits, and fills the buffer to the limit.
  out.releaseFirst(1);
  settle(300ms, 25ms);
  EXPECT_EQ(out.bufferedAmount(), 262'144);
  EXPECT_LE(out.largestBuffered, 262'144);
  ASSERT_FALSE(out.sent.empty());
  EXPECT_FALSE(std::holds_alternative<std::string>(out.sent.back())) << "the end went out over the limit";

  out.release();
  ASSERT_TRUE(settleUntil(receiving));
  ASSERT_TRUE(receiving.value().has_value());
  EXPECT_EQ(*receiving.value(), bytes);
  EXPECT_EQ(std::get<std::string>(out.sent.back()), R"({"kind":"end"})");
}

TEST_F(PeerRtcTest, PhotosAheadAreFetchedInTurnAndAnAskRidesTheFetchUnderWayOrTakesItsBytes) {
  start(a);
  const QByteArray first = photo(200'000, 'f');
  const QByteArray second = photo(300'000, 's');
  const std::string one = held(a, first);
  const std::string two = held(a, second);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(one) && a.rtc->advertised().contains(two));

  // The review moved: its next two photos are fetched ahead, the first at once.
  b.rtc->warm({infoOf(one, first), infoOf(two, second)});
  EXPECT_EQ(b.rtc->warming(), one);
  // An ask whose budget ends before the first byte gives up in time and starts nothing.
  auto early = receive(b, one, first, 5ms);
  ASSERT_TRUE(settleUntil(early, 10ms));
  EXPECT_FALSE(early.value());
  EXPECT_EQ(transfersFor(one), 1u);

  // The bytes that came after all wait for the next ask, which takes them at once.
  for (int i = 0; i < 2000 && !b.rtc->warmed().contains(one); ++i) settle(5ms);
  ASSERT_TRUE(b.rtc->warmed().contains(one));
  auto taken = receive(b, one, first);
  drain();
  ASSERT_TRUE(taken.done());
  ASSERT_TRUE(taken.value());
  EXPECT_EQ(*taken.value(), first);
  EXPECT_FALSE(b.rtc->warmed().contains(one)) << "handed out once";

  // The second photo's fetch is under way: asked now, before its connection is up, it waits for
  // that fetch instead of asking for a second transfer.
  for (int i = 0; i < 100 && b.rtc->warming() != two; ++i) settle(5ms);
  ASSERT_EQ(b.rtc->warming(), two);
  auto joined = receive(b, two, second);
  ASSERT_TRUE(settleUntil(joined));
  ASSERT_TRUE(joined.value());
  EXPECT_EQ(*joined.value(), second);
  EXPECT_EQ(transfersFor(two), 1u);
  EXPECT_EQ(network.peers.size(), 4u) << "one connection on each side for each photo, none for an ask";
  settle(1s);
  EXPECT_TRUE(b.rtc->warmed().empty()) << "bytes an ask took are not held again";
  EXPECT_FALSE(b.rtc->warming());
}

TEST_F(PeerRtcTest, AnAskThatRunsOutOfItsBudgetLeavesTheSourceInUseAndTheBytesForTheNextAsk) {
  start(a);
  const QByteArray first = photo(200'000, 'f');
  const QByteArray second = photo(100'000, 's');
  const std::string one = held(a, first);
  const std::string two = held(a, second);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(one) && a.rtc->advertised().contains(two));

  // The media cache's budget ends before any connection could be up: the ask comes back empty in
  // time, while the transfer goes on to the end on both sides.
  auto cold = receive(b, one, first, 5ms);
  ASSERT_TRUE(settleUntil(cold, 10ms));
  EXPECT_FALSE(cold.value());
  for (int i = 0; i < 2000 && !b.rtc->warmed().contains(one); ++i) settle(5ms);
  ASSERT_TRUE(b.rtc->warmed().contains(one));
  settle(100ms);
  EXPECT_FALSE(a.rtc->hasJob()) << "the source is free for the next offer";
  auto again = receive(b, one, first, 5ms);
  drain();
  ASSERT_TRUE(again.done() && again.value());
  EXPECT_EQ(*again.value(), first);

  // The source was not taken for a failed one: the next photo comes from it.
  auto next = receive(b, two, second);
  ASSERT_TRUE(settleUntil(next));
  ASSERT_TRUE(next.value());
  EXPECT_EQ(*next.value(), second);
  EXPECT_EQ(transfersFor(one), 1u);
}

TEST_F(PeerRtcTest, ASourceWhoseOriginalWentSendsNothingAndLeavesTheGrantUnconsumed) {
  start(a);
  const QByteArray bytes = photo(50'000, 'g');
  const std::string id = held(a, bytes);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(id));
  // Gone from A's disk after A advertised it.
  ASSERT_TRUE(QFile::remove(a.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId) + "/" +
                            QString::fromStdString(id) + ".media"));

  auto receiving = receive(b, id, bytes);
  ASSERT_TRUE(settleUntil(receiving));
  EXPECT_FALSE(receiving.value());
  EXPECT_EQ(network.peers.size(), 2u) << "A took the offer";
  EXPECT_TRUE(cloud.rtcCalls("/api/korvel/rtc/consume").empty());
  settle(100ms);
  EXPECT_FALSE(a.rtc->hasJob());
}

TEST_F(PeerRtcTest, TheSourceReadsTheOriginalAndConsumesTheGrantWhileTheChannelComesUp) {
  start(a);
  const QByteArray bytes = photo(50'000, 'h');
  const std::string id = held(a, bytes);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(id));
  network.holdLinks = true;
  auto receiving = receive(b, id, bytes);
  for (int i = 0; i < 200 && cloud.rtcCalls("/api/korvel/rtc/consume").empty(); ++i) settle(5ms);
  ASSERT_EQ(cloud.rtcCalls("/api/korvel/rtc/consume").size(), 1u) << "consumed before the channel opened";
  EXPECT_FALSE(receiving.done());
  network.holdLinks = false;
  for (const auto& peer : network.peers) peer->relink();
  ASSERT_TRUE(settleUntil(receiving));
  ASSERT_TRUE(receiving.value());
  EXPECT_EQ(*receiving.value(), bytes);
  EXPECT_EQ(cloud.rtcCalls("/api/korvel/rtc/consume").size(), 1u);
}

TEST_F(PeerRtcTest, AReviewThatOpensLooksUpTheHoldersAndSetsUpTheConnectionBeforeTheAsk) {
  start(a);
  const QByteArray first = photo(30'000, 'p');
  const QByteArray later = photo(30'000, 'q');
  const std::string one = held(a, first);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(one));
  const auto lookups = [&] {
    return std::count_if(cloud.rtcLog.begin(), cloud.rtcLog.end(),
                         [](const auto& call) { return call.path.starts_with("/api/korvel/rtc/peers?"); });
  };

  b.rtc->prepare({one, "not-an-id"});
  settle(50ms);
  EXPECT_EQ(lookups(), 1);
  ASSERT_TRUE(b.rtc->spareReady());
  ASSERT_EQ(network.peers.size(), 1u);
  FakeRtcPeer& made = *network.peers[0];
  ASSERT_TRUE(made.local.has_value());
  EXPECT_EQ(made.local->type, "offer");
  EXPECT_EQ(made.local->sdp.find("a=candidate"), std::string::npos);
  EXPECT_TRUE(cloud.rtcCalls("/api/korvel/rtc/transfers").empty()) << "nothing granted before the ask";

  auto asked = receive(b, one, first);
  ASSERT_TRUE(settleUntil(asked));
  ASSERT_TRUE(asked.value());
  EXPECT_EQ(*asked.value(), first);
  EXPECT_EQ(lookups(), 1) << "the look-up made when the review opened answered the ask";
  ASSERT_GE(network.peers.size(), 2u);
  EXPECT_EQ(network.peers[1]->remote->type, "offer") << "the connection made ahead was offered";
  EXPECT_EQ(network.peers[1]->remote->sdp, made.local->sdp);
  ASSERT_EQ(network.peers[1]->added.size(), 1u);
  EXPECT_EQ(network.peers[1]->added[0].candidate, "candidate:1 1 UDP 2015363327 10.77.0.1 40001 typ host");
  settle(100ms);
  EXPECT_TRUE(b.rtc->spareReady()) << "the review is still open: the next ask gets one too";

  // A photo the kept look-up does not list may have been registered since: it is looked up again.
  const std::string two = held(a, later);
  a.rtc->setForeground(false);
  a.rtc->setForeground(true);
  cloud.rtcDeliver(a.id(), Json{{"kind", "junk"}});  // ends A's held poll: the next one registers
  settle(300ms);
  ASSERT_TRUE(a.rtc->advertised().contains(two));
  auto next = receive(b, two, later);
  ASSERT_TRUE(settleUntil(next));
  ASSERT_TRUE(next.value());
  EXPECT_EQ(*next.value(), later);
  EXPECT_EQ(lookups(), 2);

  // One that no ask takes is closed after a minute; leaving the foreground closes it at once.
  settle(100ms);
  ASSERT_TRUE(b.rtc->spareReady());
  const std::shared_ptr<FakeRtcPeer> unused = network.peers.back();
  settle(61s, 100ms);
  EXPECT_FALSE(b.rtc->spareReady());
  EXPECT_TRUE(unused->closed);
  b.rtc->prepare({one});
  settle(50ms);
  ASSERT_TRUE(b.rtc->spareReady());
  const std::shared_ptr<FakeRtcPeer> waiting = network.peers.back();
  EXPECT_NE(waiting, unused);
  b.rtc->setForeground(false);
  EXPECT_FALSE(b.rtc->spareReady());
  EXPECT_TRUE(waiting->closed);
}

// Every signalling call takes 30 ms here. Each side's poll is held by the server before what it
// waits for arrives, and nothing overtakes the description it belongs to.
TEST_F(PeerRtcTest, EachSidesPollWaitsAtTheServerForTheNextSignalAndCandidatesFollowTheirDescription) {
  network.gathered = [](int id) {
    return std::vector<std::string>{
        "candidate:1 1 UDP 2015363327 10.77.0." + std::to_string(id) + " 4000" + std::to_string(id) + " typ host",
        "candidate:2 1 UDP 2015363326 192.168.7." + std::to_string(id) + " 4100" + std::to_string(id) + " typ host"};
  };
  start(a);
  const QByteArray bytes = photo(20'000, 'c');
  const std::string id = held(a, bytes);
  start(b);
  settle(31s, 100ms);
  ASSERT_TRUE(a.rtc->advertised().contains(id));
  cloud.rtcLatency = 30ms;
  const Duration asked = clock.monotonic();
  auto receiving = receive(b, id, bytes);
  ASSERT_TRUE(settleUntil(receiving));
  ASSERT_TRUE(receiving.value());
  struct Call {
    std::string kind;
    Duration at;
  };
  std::map<std::string, std::vector<Call>> calls;  // device -> its signals and polls since the ask
  for (const auto& call : cloud.rtcLog) {
    if (call.at < asked || !call.body.is_object()) continue;
    if (call.path == "/api/korvel/rtc/signal")
      calls[call.body.value("device_id", "")].push_back({call.body.value("kind", ""), call.at});
    // The poll loop's next turn: its poll, or first its registration when that is due.
    if (call.path == "/api/korvel/rtc/poll" || call.path == "/api/korvel/rtc/peers")
      calls[call.body.value("device_id", "")].push_back({"poll", call.at});
  }
  const auto first = [&](const std::string& device, const std::string& kind, Duration after = Duration(-1)) {
    for (const Call& call : calls[device])
      if (call.kind == kind && call.at > after) return call.at;
    return Duration(-1);
  };
  const auto all = [&](const std::string& device, const std::string& kind) {
    std::vector<Duration> at;
    for (const Call& call : calls[device])
      if (call.kind == kind) at.push_back(call.at);
    return at;
  };

  // The fetcher's poll leaves with its offer, so it waits at the server when the answer comes; its
  // candidates follow the offer's post (the source drops candidates of a transfer it does not
  // know), side by side.
  const Duration offered = first(b.id(), "offer");
  ASSERT_GE(offered, Duration(0));
  const Duration fetcherPoll = first(b.id(), "poll");
  ASSERT_GE(fetcherPoll, Duration(0));
  EXPECT_LE(fetcherPoll, offered);
  const std::vector<Duration> fetcherCandidates = all(b.id(), "candidate");
  ASSERT_EQ(fetcherCandidates.size(), 2u);
  EXPECT_GE(fetcherCandidates[0], offered + 30ms);
  EXPECT_EQ(fetcherCandidates[1], fetcherCandidates[0]);

  // The source's next poll leaves as soon as its answer is set, neither after the answer's post
  // nor 100 ms after the poll that brought the offer; its candidates wait for the answer's post,
  // so that none ends the fetcher's held poll before the answer.
  const Duration answered = first(a.id(), "answer");
  ASSERT_GE(answered, offered + 30ms);
  const Duration sourcePoll = first(a.id(), "poll", offered);
  ASSERT_GE(sourcePoll, Duration(0));
  EXPECT_LE(sourcePoll, answered + 5ms);
  const std::vector<Duration> sourceCandidates = all(a.id(), "candidate");
  ASSERT_EQ(sourceCandidates.size(), 2u);
  EXPECT_GE(sourceCandidates[0], answered + 30ms);
  EXPECT_EQ(sourceCandidates[1], sourceCandidates[0]);
}

TEST_F(PeerRtcTest, BytesNobodyAskedForGiveWayOldestFirstToTheNextPhotosAhead) {
  start(a);
  std::vector<QByteArray> bytes;
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    bytes.push_back(photo(20'000 + i, char('a' + i)));
    ids.push_back(held(a, bytes.back()));
  }
  start(b);
  settle(31s, 100ms);

  // The review moves on twice without asking: the newest three are held, the oldest went.
  b.rtc->warm({infoOf(ids[0], bytes[0]), infoOf(ids[1], bytes[1]), infoOf(ids[2], bytes[2])});
  for (int i = 0; i < 4000 && b.rtc->warmed().size() < 3; ++i) settle(5ms);
  ASSERT_EQ(b.rtc->warmed().size(), 3u);
  b.rtc->warm({infoOf(ids[3], bytes[3]), infoOf(ids[4], bytes[4])});
  for (int i = 0; i < 4000 && !b.rtc->warmed().contains(ids[4]); ++i) settle(5ms);
  EXPECT_EQ(b.rtc->warmed(), (std::set<std::string>{ids[2], ids[3], ids[4]}));
}

TEST_F(PeerRtcTest, AFetchAheadThatFailsLetsTheAskFallBackAndDropsTheRestOfTheList) {
  start(a);
  const QByteArray first = photo(50'000, 'f');
  const QByteArray second = photo(60'000, 's');
  const QByteArray third = photo(70'000, 't');
  const std::string one = held(a, first);
  const std::string two = held(a, second);
  const std::string three = held(a, third);
  const QByteArray nobodys = photo(10'000, 'n');
  const std::string none = cloud.addPhoto(nobodys);
  start(b);
  settle(31s, 100ms);

  // A photo that no device holds says nothing about the next one.
  b.rtc->warm({infoOf(none, nobodys), infoOf(one, first)});
  for (int i = 0; i < 2000 && !b.rtc->warmed().contains(one); ++i) settle(5ms);
  EXPECT_TRUE(b.rtc->warmed().contains(one));
  EXPECT_EQ(transfersFor(none), 0u);

  // A source that fails: the ask that waited for it gets nothing, and the rest of the list goes.
  network.refuse = true;
  b.rtc->warm({infoOf(two, second), infoOf(three, third)});
  auto asked = receive(b, two, second);
  ASSERT_TRUE(settleUntil(asked));
  EXPECT_FALSE(asked.value()) << "nothing delivered: the media cache goes on to the cloud";
  settle(1s);
  EXPECT_FALSE(b.rtc->warming());
  EXPECT_EQ(transfersFor(two), 1u);
  EXPECT_EQ(transfersFor(three), 0u) << "the failed source is not tried again for the rest";

  // As without a warm-up: the failed source is left alone for 30 s, then serves again.
  network.refuse = false;
  auto again = receive(b, three, third);
  ASSERT_TRUE(settleUntil(again));
  EXPECT_FALSE(again.value());
  EXPECT_EQ(transfersFor(three), 0u);
  settle(30s, 100ms);
  auto later = receive(b, three, third);
  ASSERT_TRUE(settleUntil(later));
  ASSERT_TRUE(later.value());
  EXPECT_EQ(*later.value(), third);
}

// B fetches from a source that the test plays itself through the model and B's channel.
class ScriptedSourceTest : public PeerRtcTest {
 protected:
  const std::string source = "5ca1ab1e-0000-4000-8000-0000000000aa";
  QByteArray bytes = photo(40'000, 's');
  std::string id;

  void SetUp() override {
    id = cloud.addPhoto(bytes);
    registerSource();
    start(b);
  }
  void registerSource() {
    runTask(cloud.rtcCall("/api/korvel/rtc/peers",
                          Json{{"device_id", source}, {"name", "Mac"}, {"cached_assets", Json::array({id})}}));
  }
  const FakeCloudWorkspace::RtcTransfer* transfer() const {
    return cloud.rtcTransfers.empty() ? nullptr : &cloud.rtcTransfers.rbegin()->second;
  }
  int transfersAsked() const { return int(cloud.rtcCalls("/api/korvel/rtc/transfers").size()); }
  // B asks for the source's original; what earlier transfers left in the source's inbox goes.
  PendingTask<std::optional<QByteArray>> fetch() {
    cloud.rtcInbox.erase(source);
    peersBefore = network.peers.size();
    return receive(b, id, bytes);
  }
  // B's channel once B has posted the offer of the last fetch.
  FakeRtcChannel* offered() {
    for (int i = 0; i < 400; ++i) {
      if (!cloud.rtcInbox[source].empty() && network.peers.size() > peersBefore &&
          !network.peers.back()->channels.empty())
        return network.peers.back()->channels[0].get();
      settle(5ms);
    }
    return nullptr;
  }
  std::size_t peersBefore = 0;
  Json assetFrame(std::int64_t size) const {
    return Json{{"kind", "asset"},       {"transfer_id", transfer()->id}, {"asset_id", id},
                {"sha256", sha(bytes)}, {"mime", "image/png"},          {"size", size}};
  }
};

TEST_F(ScriptedSourceTest, MalformedStreamsEndTheJobWithNothingAndNoAcknowledgement) {
  struct Case {
    const char* what;
    std::function<void(FakeRtcChannel&)> play;
  };
  const std::vector<Case> cases = {
      {"a message of 16,385 bytes",
       [&](FakeRtcChannel& c) {
         c.arriveText(writeJson(assetFrame(bytes.size())));
         c.arriveBinary(bytes.left(16'385));
       }},
      {"a binary message before the asset frame", [&](FakeRtcChannel& c) { c.arriveBinary(bytes.left(100)); }},
      {"an end frame before all announced bytes",
       [&](FakeRtcChannel& c) {
         c.arriveText(writeJson(assetFrame(bytes.size())));
         c.arriveBinary(bytes.left(16'384));
         c.arriveText(R"({"kind":"end"})");
       }},
      {"more bytes than announced",
       [&](FakeRtcChannel& c) {
         c.arriveText(writeJson(assetFrame(100)));
         c.arriveBinary(bytes.left(101));
       }},
      {"an asset frame of another transfer",
       [&](FakeRtcChannel& c) {
         Json frame = assetFrame(bytes.size());
         frame["transfer_id"] = "00000000-0000-4000-8000-00000000ffff";
         c.arriveText(writeJson(frame));
       }},
      {"a text that is no frame", [&](FakeRtcChannel& c) { c.arriveText("{\"kind\":\"asset\"," + std::string(1400, ' ') + "}"); }},
      {"the channel closing",
       [&](FakeRtcChannel& c) {
         c.remote.reset();
         c.setState(RtcChannelState::closed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.advance(31s);  // past the skip of the previous case
    registerSource();
    settle();
    auto receiving = fetch();
    FakeRtcChannel* channel = offered();
    ASSERT_NE(channel, nullptr);
    cloud.rtcInbox.erase(source);
    channel->setState(RtcChannelState::open);
    settle();
    c.play(*channel);
    for (int i = 0; i < 20 && !receiving.done(); ++i) settle(5ms);
    ASSERT_TRUE(receiving.done()) << "the job ends at once";
    EXPECT_FALSE(receiving.value().has_value());
    EXPECT_TRUE(channel->sent.empty()) << "no acknowledgement";
    EXPECT_FALSE(b.rtc->hasJob());
    EXPECT_TRUE(network.peers.back()->closed);
  }
}

TEST_F(ScriptedSourceTest, BytesOfAnotherDigestAreNotAcknowledgedAndTheSourceIsLeftAloneForThirtySeconds) {
  QByteArray wrong = bytes;
  wrong[100] = char(wrong[100] ^ 1);
  auto receiving = fetch();
  FakeRtcChannel* channel = offered();
  ASSERT_NE(channel, nullptr);
  channel->setState(RtcChannelState::open);
  settle();
  channel->arriveText(writeJson(assetFrame(wrong.size())));
  for (qsizetype at = 0; at < wrong.size(); at += 16'384) channel->arriveBinary(wrong.mid(at, 16'384));
  channel->arriveText(R"({"kind":"end"})");
  ASSERT_TRUE(settleUntil(receiving, 1s));
  EXPECT_FALSE(receiving.value().has_value());
  EXPECT_TRUE(channel->sent.empty()) << "no acknowledgement";
  EXPECT_EQ(transfersAsked(), 1);

  // The only source failed: a second receive asks for no transfer, until the 30 s are over.
  registerSource();
  auto again = fetch();
  ASSERT_TRUE(settleUntil(again, 1s));
  EXPECT_FALSE(again.value().has_value());
  EXPECT_EQ(transfersAsked(), 1);
  settle(30s, 250ms);
  registerSource();
  auto later = fetch();
  ASSERT_NE(offered(), nullptr);
  EXPECT_EQ(transfersAsked(), 2);
  b.rtc->setForeground(false);
  ASSERT_TRUE(settleUntil(later, 1s));
}

TEST_F(ScriptedSourceTest, SixteenEarlyCandidatesWaitForTheAnswerAndStrayEnvelopesAreIgnored) {
  auto receiving = fetch();
  ASSERT_NE(offered(), nullptr);
  FakeRtcPeer& peer = *network.peers.back();
  const FakeCloudWorkspace::RtcTransfer t = *transfer();
  const std::string me = b.id();
  // Each of these would end the job or be applied if it were not ignored.
  Json expired = cloud.rtcEnvelope(t, source, me, "close", Json::object());
  expired["expires"] = cloudMediaTime(clock.epochMicros() - 1000);
  cloud.rtcDeliver(me, expired);
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, "aaaaaaaa-0000-4000-8000-000000000001", "close", Json::object()));
  Json upper = cloud.rtcEnvelope(t, source, me, "close", Json::object());
  upper["sha256"] = QString::fromStdString(t.sha256).toUpper().toStdString();
  cloud.rtcDeliver(me, upper);
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, me, me, "close", Json::object()));  // not from the source
  for (int i = 1; i <= 17; ++i)
    cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "candidate",
                                           Json{{"candidate", "candidate:" + std::to_string(i) +
                                                                  " 1 UDP 2015363327 10.77.0.2 " +
                                                                  std::to_string(5000 + i) + " typ host"},
                                                {"sdpMid", "0"},
                                                {"sdpMLineIndex", 0}}));
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "candidate",
                                         Json{{"candidate", "candidate:99 1 UDP 1 203.0.113.5 9 typ host"}}));
  settle(300ms);
  ASSERT_TRUE(b.rtc->hasJob());
  EXPECT_TRUE(peer.added.empty());

  FakeRtcPeer answerer(network, 77);
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "answer", Json{{"type", "answer"}, {"sdp", answerer.sdp()}}));
  settle(300ms);
  ASSERT_TRUE(peer.remote.has_value());
  EXPECT_EQ(peer.remote->type, "answer");
  ASSERT_EQ(peer.added.size(), 16u);
  EXPECT_EQ(peer.added.front().candidate, "candidate:1 1 UDP 2015363327 10.77.0.2 5001 typ host");
  EXPECT_EQ(peer.added.back().candidate, "candidate:16 1 UDP 2015363327 10.77.0.2 5016 typ host");
  // Once the answer is set, a candidate is added at once.
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "candidate",
                                         Json{{"candidate", "candidate:18 1 UDP 1 fd00::7 9 typ host"}}));
  settle(300ms);
  EXPECT_EQ(peer.added.size(), 17u);
  // "close" from the source ends it.
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "close", Json::object()));
  ASSERT_TRUE(settleUntil(receiving, 1s));
  EXPECT_FALSE(receiving.value().has_value());
}

TEST_F(ScriptedSourceTest, LeavingTheForegroundEndsTheJobAtOnceAndTheReturnRegistersBeforeThePoll) {
  auto receiving = fetch();
  FakeRtcChannel* channel = offered();
  ASSERT_NE(channel, nullptr);
  b.rtc->setForeground(false);
  processEvents();
  ASSERT_TRUE(receiving.done());
  EXPECT_FALSE(receiving.value().has_value());
  EXPECT_TRUE(network.peers.back()->closed);
  EXPECT_TRUE(channel->closedLocally);
  // Nothing is asked in the background.
  const std::size_t calls = cloud.rtcLog.size();
  settle(20s, 100ms);
  EXPECT_EQ(cloud.rtcLog.size(), calls);
  auto refused = fetch();
  processEvents();
  ASSERT_TRUE(refused.done());
  EXPECT_FALSE(refused.value().has_value());

  b.rtc->setForeground(true);
  settle(50ms);
  ASSERT_GT(cloud.rtcLog.size(), calls);
  EXPECT_EQ(cloud.rtcLog[calls].path, "/api/korvel/rtc/peers");
  EXPECT_EQ(cloud.rtcLog[calls].body.value("device_id", ""), b.id());
}

TEST_F(ScriptedSourceTest, AGrantOfAnotherDigestOrABadRequestStartsNoConnection) {
  struct Case {
    const char* what;
    std::string asset;
    std::string digest;
    std::string type;
    std::int64_t expires;
    Duration firstByte;
  };
  const std::int64_t later = clock.epochMicros() + Duration(1h).count();
  const std::vector<Case> cases = {
      {"an id in capitals", "ABCDEF00" + id.substr(8), sha(bytes), "image/png", later, 3s},
      {"a short digest", id, sha(bytes).substr(1), "image/png", later, 3s},
      {"another content type", id, sha(bytes), "image/gif", later, 3s},
      {"an expired asset", id, sha(bytes), "image/png", clock.epochMicros(), 3s},
      {"no time", id, sha(bytes), "image/png", later, 0s},
  };
  for (const Case& c : cases) {
    PendingTask<std::optional<QByteArray>> refused(b.rtc->receive(c.asset, c.digest, c.type, c.expires, c.firstByte));
    ASSERT_TRUE(refused.done()) << c.what;
    EXPECT_FALSE(refused.value().has_value()) << c.what;
  }
  EXPECT_TRUE(cloud.rtcCalls("/api/korvel/rtc/peers?asset_id=" + id).empty());

  cloud.rtcGrantDigests[id] = std::string(64, 'f');
  auto receiving = fetch();
  ASSERT_TRUE(settleUntil(receiving, 1s));
  EXPECT_FALSE(receiving.value().has_value());
  EXPECT_EQ(transfersAsked(), 1);
  EXPECT_TRUE(network.peers.empty());
}

TEST_F(PeerRtcTest, PollsFollowTheirDelays) {
  start(b);
  // Nothing advertised and no job: no poll call, only the 6 s turns; the registration is kept 25 s,
  // so the turn at 30 s registers again.
  settle(31s, 100ms);
  EXPECT_TRUE(cloud.rtcCalls("/api/korvel/rtc/poll").empty());
  const std::vector<Duration> registered = times("/api/korvel/rtc/peers");
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_GE(registered[1] - registered[0], 30s);
  EXPECT_LT(registered[1] - registered[0], 31s);

  // Something to advertise, and the server answers at once: 2,200 ms between empty replies.
  held(b, photo(1000));
  cloud.rtcHoldPolls = false;
  b.rtc->setForeground(false);
  b.rtc->setForeground(true);
  const Duration back = clock.monotonic();
  settle(5s, 10ms);
  std::vector<Duration> polls = pollsSince(back);
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(polls[1] - polls[0], 2200ms);
  EXPECT_EQ(polls[2] - polls[1], 2200ms);

  // Messages, even ones that are ignored, make the next poll come 100 ms on.
  const Duration delivered = clock.monotonic();
  cloud.rtcDeliver(b.id(), Json{{"kind", "close"}});
  settle(2400ms, 10ms);
  polls = pollsSince(delivered);
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls[1] - polls[0], 100ms);

  // A failed poll: 5 s.
  const Duration failing = clock.monotonic();
  cloud.rtcFailures = 1;
  settle(8s, 10ms);
  polls = pollsSince(failing);
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls[1] - polls[0], 5s);

  // A poll the server held its 18 s: the next one 100 ms after the reply.
  b.rtc->setForeground(false);
  b.rtc->setForeground(true);
  cloud.rtcHoldPolls = true;
  const Duration holding = clock.monotonic();
  settle(21s, 10ms);
  polls = pollsSince(holding);
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls[1] - polls[0], 18s + 100ms);
}

TEST_F(ScriptedSourceTest, WhileTheConnectionComesUpAPollThatBroughtSignalsIsFollowedAtOnce) {
  auto receiving = fetch();
  FakeRtcChannel* channel = offered();
  ASSERT_NE(channel, nullptr);
  const FakeCloudWorkspace::RtcTransfer t = *transfer();
  const std::string me = b.id();
  const Json candidate{{"candidate", "candidate:1 1 UDP 2015363327 10.77.0.2 5001 typ host"},
                       {"sdpMid", "0"},
                       {"sdpMLineIndex", 0}};
  settle(50ms);
  Duration delivered = clock.monotonic();
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "candidate", candidate));
  settle(200ms);
  std::vector<Duration> polls = pollsSince(delivered);
  ASSERT_FALSE(polls.empty());
  EXPECT_LE(polls[0] - delivered, 5ms) << "the answer and the other candidates are on their way";

  // Once bytes flow the connection is up: signals get the usual 100 ms.
  channel->setState(RtcChannelState::open);
  settle();
  channel->arriveText(writeJson(assetFrame(bytes.size())));
  channel->arriveBinary(bytes.left(100));
  settle(50ms);
  delivered = clock.monotonic();
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "candidate", candidate));
  settle(300ms);
  polls = pollsSince(delivered);
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0] - delivered, 100ms);
  ASSERT_TRUE(b.rtc->hasJob());
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "close", Json::object()));
  ASSERT_TRUE(settleUntil(receiving, 1s));
}

// A device free again for offers: the short pause that signals during its transfer left goes, so
// that its next poll waits at the server for the next offer; a failure's back-off stays.
TEST_F(ScriptedSourceTest, AJobThatEndsCutsTheShortPauseBeforeTheNextPollButNotTheBackOffAfterAFailure) {
  held(b, photo(1000, 'h'));
  b.rtc->setForeground(false);
  b.rtc->setForeground(true);
  settle(50ms);
  ASSERT_FALSE(b.rtc->advertised().empty()) << "B polls after its jobs too";
  const std::string me = b.id();
  const Json junk{{"kind", "junk"}};

  auto receiving = fetch();
  FakeRtcChannel* channel = offered();
  ASSERT_NE(channel, nullptr);
  channel->setState(RtcChannelState::open);
  settle();
  channel->arriveText(writeJson(assetFrame(bytes.size())));
  channel->arriveBinary(bytes.left(100));
  settle(10ms);
  const Duration delivered = clock.monotonic();
  cloud.rtcDeliver(me, junk);  // bytes flow: the next poll would come 100 ms on
  settle(20ms);
  for (qsizetype at = 100; at < bytes.size(); at += 16'384) channel->arriveBinary(bytes.mid(at, 16'384));
  channel->arriveText(R"({"kind":"end"})");
  ASSERT_TRUE(settleUntil(receiving, 50ms));
  ASSERT_TRUE(receiving.value());
  const Duration ended = clock.monotonic();
  settle(200ms);
  std::vector<Duration> polls = pollsSince(delivered + 1ms);
  ASSERT_FALSE(polls.empty());
  EXPECT_LE(polls[0], ended + 5ms);
  EXPECT_LT(polls[0], delivered + 100ms);

  // A candidate of that transfer that comes late is no reason to pause either; anything else is.
  const FakeCloudWorkspace::RtcTransfer finished = *transfer();
  const Json late{{"candidate", "candidate:1 1 UDP 2015363327 10.77.0.2 5001 typ host"},
                  {"sdpMid", "0"},
                  {"sdpMLineIndex", 0}};
  for (const auto& [message, pause] : std::vector<std::pair<Json, Duration>>{
           {cloud.rtcEnvelope(finished, source, me, "candidate", late), 0ms}, {junk, 100ms}}) {
    const Duration at = clock.monotonic();
    cloud.rtcDeliver(me, message);
    settle(200ms);
    polls = pollsSince(at);
    ASSERT_GE(polls.size(), 1u);
    EXPECT_EQ(polls[0] - at, pause) << message.dump();
  }

  // A poll that failed while the job was set up: 5 s later, although the job ends meanwhile.
  clock.advance(31s);  // past the skip of a source whose job ended without bytes
  auto again = fetch();
  ASSERT_NE(offered(), nullptr);
  settle(50ms);
  cloud.rtcFailures = 1;
  const Duration failing = clock.monotonic();
  cloud.rtcDeliver(me, junk);  // the poll at once after it fails
  settle(20ms);
  ASSERT_TRUE(settleUntil(again, 4s)) << "ended by its first-byte limit";
  EXPECT_FALSE(again.value());
  settle(3s, 10ms);
  polls = pollsSince(failing);
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls[1] - polls[0], 5s);
}

TEST_F(ScriptedSourceTest, ADeviceWithAJobPollsEvery450MillisecondsAndReadsAtMost24Envelopes) {
  cloud.rtcHoldPolls = false;
  auto receiving = fetch();
  ASSERT_NE(offered(), nullptr);
  settle(1500ms, 10ms);
  const std::vector<Duration> polls = times("/api/korvel/rtc/poll");
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(polls[polls.size() - 1] - polls[polls.size() - 2], 450ms);
  // The 25th envelope of one poll is not read: the source's "close" there leaves the job running.
  const FakeCloudWorkspace::RtcTransfer t = *transfer();
  const std::string me = b.id();
  for (int i = 0; i < 24; ++i) cloud.rtcDeliver(me, Json{{"kind", "junk"}, {"n", i}});
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "close", Json::object()));
  settle(460ms, 10ms);
  EXPECT_TRUE(b.rtc->hasJob());
  for (int i = 0; i < 23; ++i) cloud.rtcDeliver(me, Json{{"kind", "junk"}, {"n", i}});
  cloud.rtcDeliver(me, cloud.rtcEnvelope(t, source, me, "close", Json::object()));
  settle(460ms, 10ms);
  ASSERT_TRUE(receiving.done()) << "ended by the close, before the first-byte limit";
  EXPECT_FALSE(receiving.value().has_value());
}

TEST_F(PeerRtcTest, DisposeAndAnotherSessionReleaseTheCacheHookAndEndTheJob) {
  start(b);
  EXPECT_TRUE(static_cast<bool>(b.cache->peerReceiver));
  b.rtc->dispose();
  EXPECT_FALSE(static_cast<bool>(b.cache->peerReceiver));
  EXPECT_FALSE(b.rtc->started());
  b.rtc->start(b.cache);
  ASSERT_TRUE(b.rtc->started());
  session.token = "another-token-0123456789abcdefghij";
  ASSERT_TRUE(static_cast<bool>(identityChanged));
  identityChanged();
  EXPECT_FALSE(b.rtc->started());
  EXPECT_FALSE(static_cast<bool>(b.cache->peerReceiver));
}

}  // namespace
}  // namespace korvel::testing
