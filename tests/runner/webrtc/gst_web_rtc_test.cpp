// The webrtcbin engine in a private network (libnice leaves loopback out, so host candidates carry
// the veth pair's 10.77.x addresses): what it makes passes the peer transfer's filters and a data
// channel carries text and binary messages; two peer transfers in one process, signalled through
// the account-server model, move a 1 MiB and a 24 MiB original and check them before the
// acknowledgement, with the source's buffer held to the flow-control bound.
#include "runner/gst_web_rtc.h"

#include "cloud_workspace/cloud_media_files.h"
#include "cloud_workspace/cloud_peer_rtc.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_account_server.h"
#include "support/fake_cloud_workspace.h"
#include "support/memory_platform.h"
#include "support/private_network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::spinUntil;

// Drives the engine at two levels. TwoPeers connects two bare connections by hand: offer and
// answer pass through korvelRtcDataSdp, the gathered candidates through korvelRtcLocalCandidate,
// and the tests then watch the channel open, carry messages or fail. GstPeerTransfer runs two full
// CloudPeerRtc devices against one account model, with recording wrappers between the transfer
// code and the engine, so that texts sent and bytes buffered can be checked afterwards. Everything
// advances on the event loop of the test's thread, so each wait spins that loop, and teardown
// spins until no short-lived worker is left.
std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The bytes follow from index and seed alone. i * 7 repeats every 256 bytes, and i >> 12 shifts
// the pattern by one for each 4 KiB block: with seed 'b' (98), byte 0 is 98 and byte 4096 is 99.
// Two 16 KiB messages swapped within the same 1 MiB would therefore show in a comparison; the
// whole pattern repeats after 1 MiB.
QByteArray photo(int size, char seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + (i >> 12) + seed) & 0xff);
  return bytes;
}

// Lets a test body that is not a coroutine wait for a task and take its result. It serves tasks
// without a value too, since a template may return a void expression.
template <typename T>
T await(Task<T> task) {
  return runTask(std::move(task));
}

// Two connections of one engine, the fetcher's channel made: what each gathers and the channel
// that reaches the source are kept. Both are closed and released at the end.
struct TwoPeers {
  std::shared_ptr<WebRtcEngine> engine = makeGstWebRtcEngine();
  std::shared_ptr<RtcPeerConnection> fetcher;
  std::shared_ptr<RtcPeerConnection> source;
  std::vector<RtcIceCandidate> fromFetcher;
  std::vector<RtcIceCandidate> fromSource;
  std::shared_ptr<RtcDataChannel> channel;
  std::shared_ptr<RtcDataChannel> arrived;

  // The handlers are set before any description exists, so no candidate or channel is missed. They
  // capture this, so the struct must not be moved or copied afterwards.
  void make() {
    fetcher = await(engine->createPeerConnection(RtcConfiguration{}, Json::object()));
    source = await(engine->createPeerConnection(RtcConfiguration{}, Json::object()));
    fetcher->onIceCandidate = [this](RtcIceCandidate c) { fromFetcher.push_back(std::move(c)); };
    source->onIceCandidate = [this](RtcIceCandidate c) { fromSource.push_back(std::move(c)); };
    source->onDataChannel = [this](std::shared_ptr<RtcDataChannel> c) { arrived = std::move(c); };
    // Only the fetcher makes a channel, and it does so before createOffer, because an offer
    // describes a data section only when a channel has been asked for. The source gets its end
    // through onDataChannel.
    channel = await(fetcher->createDataChannel("korvel-media-v1", RtcDataChannelInit{}));
  }
  // Each side gets the other's candidates that pass the filter.
  void trade() {
    // Call this once both sides have their remote description, since a candidate cannot be added
    // before that. It hands over only what has been gathered so far; nothing sends a later
    // candidate, which is why the tests spin for a while first.
    for (const RtcIceCandidate& c : fromFetcher)
      if (korvelRtcLocalCandidate(c.candidate)) await(source->addCandidate(c));
    for (const RtcIceCandidate& c : fromSource)
      if (korvelRtcLocalCandidate(c.candidate)) await(fetcher->addCandidate(c));
  }
  // The order matters: channels are let go first, then each connection is closed and its disposal
  // awaited, then the last references are dropped. A test that ended before make leaves both peers
  // null, and those are skipped.
  ~TwoPeers() {
    channel.reset();
    arrived.reset();
    for (auto& peer : {fetcher, source}) {
      if (!peer) continue;
      peer->close();
      await(peer->dispose());
    }
    fetcher.reset();
    source.reset();
    spinUntil([] { return shortLivedWorkersInFlight() == 0; });
    // Qt runs deleteLater only from an event loop at the right level, so the pending deletions are
    // carried out here by hand, before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST(GstWebRtc, WhatWebrtcbinMakesPassesTheFiltersAndTheChannelCarriesBothKindsOfMessage) {
  KORVEL_IN_PRIVATE_NETWORK(GstWebRtc, WhatWebrtcbinMakesPassesTheFiltersAndTheChannelCarriesBothKindsOfMessage);
  TwoPeers peers;
  // The process's DTLS certificate made ahead is the one the connections then share.
  peers.engine->prepare();
  ASSERT_TRUE(spinUntil([] { return shortLivedWorkersInFlight() == 0; }, 10000));
  peers.make();
  RtcPeerConnection& fetcher = *peers.fetcher;
  RtcPeerConnection& source = *peers.source;
  RtcDataChannel& channel = *peers.channel;
  const RtcSessionDescription offer = await(fetcher.createOffer());
  // Both sides are given the filtered text and not the engine's own, so this also shows that
  // webrtcbin accepts what the filter leaves of its description.
  const std::optional<std::string> cleanOffer = korvelRtcDataSdp(offer.type, offer.sdp, "offer");
  ASSERT_TRUE(cleanOffer) << offer.sdp;
  await(fetcher.setLocalDescription({"offer", *cleanOffer}));
  await(source.setRemoteDescription({"offer", *cleanOffer}));
  const RtcSessionDescription answer = await(source.createAnswer());
  const std::optional<std::string> cleanAnswer = korvelRtcDataSdp(answer.type, answer.sdp, "answer");
  ASSERT_TRUE(cleanAnswer) << answer.sdp;
  await(source.setLocalDescription({"answer", *cleanAnswer}));
  await(fetcher.setRemoteDescription({"answer", *cleanAnswer}));

  // Candidates trickle; those on the private pair pass, and only they are exchanged.
  ASSERT_TRUE(spinUntil([&] { return !peers.fromFetcher.empty() && !peers.fromSource.empty(); }, 10000));
  // The wait above ends with the first candidate of each side; this gives the remaining ones time
  // to arrive before the lists are walked.
  testing::spin(500);
  int passing = 0;
  for (auto* list : {&peers.fromFetcher, &peers.fromSource}) {
    for (const RtcIceCandidate& c : *list) {
      // The leading space ties the match to the start of the address field. The filter has to
      // agree in both directions: a host candidate on the private pair passes, while a
      // server-reflexive one with the same address, or a host one elsewhere, is refused.
      const bool lan = c.candidate.find(" 10.77.0.") != std::string::npos;
      EXPECT_EQ(korvelRtcLocalCandidate(c.candidate), lan && c.candidate.find(" typ host") != std::string::npos)
          << c.candidate;
      EXPECT_TRUE(c.sdpMid && !c.sdpMid->empty()) << c.candidate;
      // The description has a single section, the one for data, so every candidate belongs to
      // index 0.
      EXPECT_EQ(c.sdpMLineIndex, 0);
      passing += korvelRtcLocalCandidate(c.candidate) ? 1 : 0;
    }
  }
  EXPECT_GE(passing, 2);
  peers.trade();

  ASSERT_TRUE(spinUntil([&] { return channel.state() == RtcChannelState::open && peers.arrived; }, 15000));
  RtcDataChannel& arrived = *peers.arrived;
  EXPECT_EQ(arrived.label(), "korvel-media-v1");
  // The two ends open separately: the fetcher's channel may be open while the source's end is
  // still connecting, so each is waited for.
  ASSERT_TRUE(spinUntil([&] { return arrived.state() == RtcChannelState::open; }, 5000));
  std::vector<std::string> texts;
  std::vector<QByteArray> binaries;
  // The handlers are in place before the first send, so neither message can arrive unheard.
  arrived.onText = [&](std::string t) { texts.push_back(std::move(t)); };
  arrived.onBinary = [&](QByteArray b) { binaries.push_back(std::move(b)); };
  const QByteArray bytes = photo(16'384, 'b');
  channel.sendText(R"({"kind":"ack"})");
  channel.sendBinary(bytes);
  ASSERT_TRUE(spinUntil([&] { return !texts.empty() && !binaries.empty(); }, 5000));
  EXPECT_EQ(texts[0], R"({"kind":"ack"})");
  EXPECT_EQ(binaries[0], bytes);

  bool closed = false;
  // Keeps the fact once closed has been seen, whatever states are reported before or after it.
  arrived.onState = [&](RtcChannelState s) { closed = closed || s == RtcChannelState::closed; };
  channel.close();
  EXPECT_TRUE(spinUntil([&] { return closed; }, 5000)) << "the other side hears the close";
}

// A peer whose DTLS certificate is not the one its description names gets no channel: the
// fingerprint is what binds the handshake to the signalled peer.
TEST(GstWebRtc, AHandshakeWithACertificateOtherThanTheSignalledFingerprintOpensNoChannel) {
  KORVEL_IN_PRIVATE_NETWORK(GstWebRtc, AHandshakeWithACertificateOtherThanTheSignalledFingerprintOpensNoChannel);
  TwoPeers peers;
  peers.make();
  RtcPeerConnection& fetcher = *peers.fetcher;
  RtcPeerConnection& source = *peers.source;
  bool failed = false;
  // Set before any description so that a failure is caught whenever it comes, and kept in a flag
  // because the state may move on from failed.
  fetcher.onConnectionState = [&](RtcConnectionState s) { failed = failed || s == RtcConnectionState::failed; };
  const RtcSessionDescription offer = await(fetcher.createOffer());
  const std::string cleanOffer = *korvelRtcDataSdp(offer.type, offer.sdp, "offer");
  await(fetcher.setLocalDescription({"offer", cleanOffer}));
  await(source.setRemoteDescription({"offer", cleanOffer}));
  const RtcSessionDescription answer = await(source.createAnswer());
  const std::string cleanAnswer = *korvelRtcDataSdp(answer.type, answer.sdp, "answer");
  await(source.setLocalDescription({"answer", cleanAnswer}));
  // The answer as another device would send it: the source's description with another fingerprint.
  std::string forged = cleanAnswer;
  // The search ends at the prefix; adding its length gives the first hex digit of the fingerprint.
  // Changing that digit to '0', or to '1' if it was '0', always makes a different fingerprint of
  // the same length and form: "A3:" becomes "03:", "0F:" becomes "1F:".
  const std::size_t at = forged.find("a=fingerprint:sha-256 ");
  ASSERT_NE(at, std::string::npos);
  char& digit = forged[at + std::string("a=fingerprint:sha-256 ").size()];
  digit = digit == '0' ? '1' : '0';
  // The filter still accepts the altered answer, so what stops the connection later is the
  // handshake and not a rejected description.
  ASSERT_TRUE(korvelRtcDataSdp("answer", forged, "answer"));
  await(fetcher.setRemoteDescription({"answer", forged}));
  ASSERT_TRUE(spinUntil([&] { return !peers.fromFetcher.empty() && !peers.fromSource.empty(); }, 10000));
  testing::spin(300);
  // The true candidates are exchanged, so the peers can reach each other and the mismatch is left
  // as the reason for the failure.
  peers.trade();
  EXPECT_TRUE(spinUntil([&] { return failed; }, 10000)) << "the handshake ends in a failed connection";
  // A wait that is expected to run out: the channel gets one more second after the failure in
  // which it must not open.
  EXPECT_FALSE(spinUntil([&] { return peers.channel->state() == RtcChannelState::open; }, 1000))
      << "the fetcher opened a channel to a certificate it was not told of";
}

// Records what the transfer asks of the engine: every text a channel sends, and the largest
// buffered amount seen, sampled after each send and every millisecond.
struct Recorder {
  std::vector<std::string> texts;
  std::int64_t largestBuffered = 0;
  // Weak, so recording does not keep a channel alive after the transfer has dropped it; the
  // sampler skips those that are gone.
  std::vector<std::weak_ptr<RtcDataChannel>> channels;
};

// Stands between the transfer code and a real channel: calls go inward and are noted on the way,
// events come outward to whatever handlers the user has set on the wrapper. The recorder is held
// by reference and must outlive every use of the wrapper.
class RecordingChannel final : public RtcDataChannel, public std::enable_shared_from_this<RecordingChannel> {
 public:
  RecordingChannel(std::shared_ptr<RtcDataChannel> inner, Recorder& recorder)
      : inner_(std::move(inner)), recorder_(recorder) {}
  // Separate from the constructor because weak_from_this is empty until a shared_ptr owns the
  // object. The callbacks hold it weakly, as a strong reference would form a ring of wrapper,
  // inner channel and callback that is never freed. The outer handler is looked up at each event,
  // so it may be set after wiring; an event that finds none is dropped.
  void wire() {
    std::weak_ptr<RecordingChannel> weak = weak_from_this();
    inner_->onState = [weak](RtcChannelState s) {
      if (auto c = weak.lock(); c && c->onState) c->onState(s);
    };
    inner_->onText = [weak](std::string t) {
      if (auto c = weak.lock(); c && c->onText) c->onText(std::move(t));
    };
    inner_->onBinary = [weak](QByteArray b) {
      if (auto c = weak.lock(); c && c->onBinary) c->onBinary(std::move(b));
    };
    recorder_.channels.push_back(inner_);
  }
  std::string label() const override { return inner_->label(); }
  RtcChannelState state() const override { return inner_->state(); }
  std::int64_t bufferedAmount() const override { return inner_->bufferedAmount(); }
  void sendText(const std::string& text) override {
    recorder_.texts.push_back(text);
    inner_->sendText(text);
  }
  void sendBinary(const QByteArray& bytes) override {
    inner_->sendBinary(bytes);
    // Read straight after the send, when the buffer has just grown, which catches peaks that fall
    // between two ticks of the test's timer.
    recorder_.largestBuffered = std::max(recorder_.largestBuffered, inner_->bufferedAmount());
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<RtcDataChannel> inner_;
  Recorder& recorder_;
};

// Does for a connection what RecordingChannel does for a channel, with the same weak callbacks and
// separate wire step. Its real task is to see that channels of both origins, created here or
// opened by the other side, come out wrapped; the other calls go straight through.
class RecordingPeer final : public RtcPeerConnection, public std::enable_shared_from_this<RecordingPeer> {
 public:
  RecordingPeer(std::shared_ptr<RtcPeerConnection> inner, Recorder& recorder)
      : inner_(std::move(inner)), recorder_(recorder) {}
  void wire() {
    std::weak_ptr<RecordingPeer> weak = weak_from_this();
    inner_->onIceCandidate = [weak](RtcIceCandidate c) {
      if (auto p = weak.lock(); p && p->onIceCandidate) p->onIceCandidate(std::move(c));
    };
    inner_->onConnectionState = [weak](RtcConnectionState s) {
      if (auto p = weak.lock(); p && p->onConnectionState) p->onConnectionState(s);
    };
    inner_->onDataChannel = [weak](std::shared_ptr<RtcDataChannel> c) {
      auto p = weak.lock();
      if (!p || !p->onDataChannel) {
        // With nobody to take the channel it is closed, so the other side does not keep an open
        // channel that no one reads.
        c->close();
        return;
      }
      p->onDataChannel(p->wrap(std::move(c)));
    };
  }
  std::shared_ptr<RtcDataChannel> wrap(std::shared_ptr<RtcDataChannel> c) {
    auto wrapped = std::make_shared<RecordingChannel>(std::move(c), recorder_);
    wrapped->wire();
    return wrapped;
  }
  Task<std::shared_ptr<RtcDataChannel>> createDataChannel(std::string label, RtcDataChannelInit init) override {
    return created(shared_from_this(), std::move(label), std::move(init));
  }
  Task<RtcSessionDescription> createOffer() override { return inner_->createOffer(); }
  Task<RtcSessionDescription> createAnswer() override { return inner_->createAnswer(); }
  Task<> setLocalDescription(RtcSessionDescription d) override { return inner_->setLocalDescription(std::move(d)); }
  Task<> setRemoteDescription(RtcSessionDescription d) override { return inner_->setRemoteDescription(std::move(d)); }
  Task<> addCandidate(RtcIceCandidate c) override { return inner_->addCandidate(std::move(c)); }
  RtcConnectionState connectionState() const override { return inner_->connectionState(); }
  void close() override { inner_->close(); }
  Task<> dispose() override { return inner_->dispose(); }

 private:
  // A static coroutine that takes the peer as a shared_ptr parameter: the coroutine frame then
  // owns a reference, so inner_ and recorder_ are still there when the engine's answer resumes it.
  static Task<std::shared_ptr<RtcDataChannel>> created(std::shared_ptr<RecordingPeer> self, std::string label,
                                                       RtcDataChannelInit init) {
    auto making = self->inner_->createDataChannel(std::move(label), std::move(init));
    std::shared_ptr<RtcDataChannel> channel = co_await std::move(making);
    co_return self->wrap(std::move(channel));
  }
  std::shared_ptr<RtcPeerConnection> inner_;
  Recorder& recorder_;
};

// The parameters are taken by value so that they live in the coroutine frame across the wait; the
// recorder is only pointed to and has to outlive the peer's use. The wrapper is wired before it is
// returned, so the caller never sees one that passes no events.
Task<std::shared_ptr<RtcPeerConnection>> recordedPeer(std::shared_ptr<WebRtcEngine> engine, Recorder* recorder,
                                                      RtcConfiguration configuration, Json constraints) {
  auto making = engine->createPeerConnection(std::move(configuration), std::move(constraints));
  std::shared_ptr<RtcPeerConnection> inner = co_await std::move(making);
  auto peer = std::make_shared<RecordingPeer>(std::move(inner), *recorder);
  peer->wire();
  co_return peer;
}

// Two devices of one account in one process, each with its own cache folder, signalled through the
// model; the bytes cross a real webrtcbin data channel between the veth pair's addresses.
class GstPeerTransfer : public ::testing::Test {
 protected:
  struct Device {
    QTemporaryDir support;
    std::shared_ptr<KorvelApi> api;
    std::shared_ptr<CloudMediaCache> cache;
    std::shared_ptr<CloudPeerRtc> rtc;
    Recorder recorder;
  };

  // Members are built in this order and each needs those above it: the cloud model takes the
  // server, and the session takes its account, token and origin from both.
  testing::FakeAccountServer server;
  testing::FakeCloudWorkspace cloud{server, systemClock()};
  CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  std::shared_ptr<WebRtcEngine> engine = makeGstWebRtcEngine();
  Device a;
  Device b;

  // Transfers are disposed before the caches they were started with. Held polls are then let go,
  // and the loop runs on so that calls and workers still under way can finish while the server and
  // the model exist.
  ~GstPeerTransfer() override {
    for (Device* d : {&a, &b}) {
      if (d->rtc) d->rtc->dispose();
      if (d->cache) runTask(d->cache->dispose());
    }
    cloud.rtcHoldPolls = false;
    testing::spin(300);
    spinUntil([] { return shortLivedWorkersInFlight() == 0; }, 10000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Wraps the model's immediate answer in a task. As a static function with its own parameters it
  // does not depend on the lifetime of the lambda that calls it.
  static Task<Json> cacheCall(testing::FakeCloudWorkspace* cloud, std::string path, std::optional<Json> body) {
    co_return cloud->deviceCall(path, body);
  }

  // The cache is started with the API first, because the transfer is started on that cache. The
  // lambdas that capture this require the fixture to outlive both.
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
    media.interfaces = [] { return std::vector<LanInterface>{}; };  // the LAN media server stays off
    media.secureStore = std::make_shared<testing::MemorySecureStore>();
    device.cache = CloudMediaCache::create(std::move(media));
    runTask(device.cache->start(device.api));
    CloudPeerRtcOptions options;
    options.session = [this] { return session; };
    options.request = [this](std::string path, std::optional<Json> body) {
      return cloud.rtcCall(std::move(path), std::move(body));
    };
    options.watchIdentity = [](std::function<void()>) { return [] {}; };
    // Under the sanitizers on a busy machine the handshake alone can pass the app's 3 s, and this
    // test is about the bytes and the source's buffer.
    options.firstByteCap = 20s;
    std::shared_ptr<WebRtcEngine> shared = engine;
    Recorder* recorder = &device.recorder;
    options.peerConnectionFactory = [shared, recorder](RtcConfiguration configuration, Json constraints) {
      return recordedPeer(shared, recorder, std::move(configuration), std::move(constraints));
    };
    device.rtc = CloudPeerRtc::create(std::move(options));
    device.rtc->start(device.cache);
  }

  // Puts an original in place as if an earlier run had fetched it: the model learns the photo and
  // gives it an id, and the encoded file goes into the account's folder under that id. The test
  // does this before start, then waits for both to be advertised. The expiry is an hour ahead,
  // well beyond the test's waits.
  std::string held(Device& device, const QByteArray& bytes) {
    const std::string id = cloud.addPhoto(bytes);
    const CloudAssetInfo info{id, sha(bytes), "image/jpeg", appClock().epochMicros() + Duration(1h).count()};
    const QString folder = device.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId);
    QDir().mkpath(folder);
    QFile out(folder + "/" + QString::fromStdString(id) + ".media");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(encodeCloudMedia(info, bytes));
    return id;
  }
};

TEST_F(GstPeerTransfer, AOneAndA24MebibyteOriginalArriveVerifiedWithTheSourceBufferBounded) {
  KORVEL_IN_PRIVATE_NETWORK(GstPeerTransfer, AOneAndA24MebibyteOriginalArriveVerifiedWithTheSourceBufferBounded);
  const QByteArray small = photo(1 << 20, 's');
  const QByteArray large = photo(24 << 20, 'l');
  const std::string smallId = held(a, small);
  const std::string largeId = held(a, large);
  start(a);
  // The source must have announced both originals before the fetcher starts, or the first request
  // could find no device that holds the photo.
  ASSERT_TRUE(spinUntil([&] { return a.rtc->advertised().size() == 2; }, 10000));
  start(b);

  // The source's buffer, sampled every millisecond while the transfers run.
  QTimer sampler;
  sampler.setInterval(1);
  // The timer fires only while the event loop runs, so it sees the buffer between sends; the
  // recording channel covers the moments right after them.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    for (const auto& weak : a.recorder.channels)
      if (auto channel = weak.lock())
        a.recorder.largestBuffered = std::max(a.recorder.largestBuffered, channel->bufferedAmount());
  });
  sampler.start();

  for (const auto& [id, bytes] : {std::pair{smallId, small}, std::pair{largeId, large}}) {
    SCOPED_TRACE(bytes.size());
    QElapsedTimer took;
    took.start();
    testing::PendingTask<std::optional<QByteArray>> receiving(
        b.rtc->receive(id, sha(bytes), "image/jpeg", appClock().epochMicros() + Duration(1h).count(), 20s));
    ASSERT_TRUE(receiving.waitDone(60000));
    ASSERT_TRUE(receiving.value().has_value()) << "nothing was delivered";
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(*receiving.value() == bytes);
    std::printf("[ transfer ] %lld bytes in %lld ms\n", static_cast<long long>(bytes.size()),
                static_cast<long long>(took.elapsed()));
    // Both jobs end: the fetcher's with the bytes, the source's on the acknowledgement.
    EXPECT_TRUE(spinUntil([&] { return !a.rtc->hasJob() && !b.rtc->hasJob(); }, 5000));
  }
  sampler.stop();
  // The fetcher sent nothing but one acknowledgement per transfer; the source framed each original.
  EXPECT_EQ(b.recorder.texts, (std::vector<std::string>{R"({"kind":"ack"})", R"({"kind":"ack"})"}));
  // Two texts per transfer, in order: index 1 ends the small original, index 2 opens the large one
  // and names its asset, and index 3 is the last text of that transfer.
  ASSERT_EQ(a.recorder.texts.size(), 4u);
  EXPECT_EQ(a.recorder.texts[1], R"({"kind":"end"})");
  EXPECT_EQ(text(Json::parse(a.recorder.texts[2]), "asset_id"), largeId);
  // The buffer is checked before every eighth 16 KiB message and never holds more than 262,144 bytes.
  std::printf("[ buffered ] largest %lld bytes\n", static_cast<long long>(a.recorder.largestBuffered));
  // The bound equals sixteen messages of 16,384 bytes. Eight messages between two checks add up to
  // 131,072 bytes, so it holds as long as a check lets sending go on with no more than that
  // already waiting.
  EXPECT_LE(a.recorder.largestBuffered, 262'144);
  // One transfer per receive call: a retry that asked for a new one would raise the count even if
  // the bytes arrived.
  EXPECT_EQ(cloud.rtcTransfers.size(), 2u);
  for (const auto& [tid, transfer] : cloud.rtcTransfers) EXPECT_TRUE(transfer.consumed) << tid;
}

}  // namespace
}  // namespace korvel
