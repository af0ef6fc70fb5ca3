// The WebRTC peer transfer between two webrtcbin peers in one process, signalled through the
// account-server model with every call answering 20 to 50 ms late as a real round trip would:
// `receive` asked cold to the first byte, split into registration, look-up, grant, offer and
// answer, ICE with DTLS (webrtcbin reports the connection only once both are done), SCTP and the
// first message, beside the 225 ms the media cache hands over at most and the 3 s cap; the asks of
// a review's prefetch for the photos that the transfer fetched ahead, beside the same 225 ms; and a
// 24 MiB original moved with flow control, beside a bare loopback TCP copy of the same bytes,
// against its 54 s budget.
//
// libnice leaves loopback out, so the peers need the private network:
//   bench/run_in_private_network.sh build/release/bench/korvel_bench --benchmark_filter=PeerRtc
// Outside one the WebRTC benchmarks skip with the reason.
#include "bench_tasks.h"
#include "cloud_workspace/cloud_lan_rules.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "cloud_workspace/cloud_peer_rtc.h"
#include "runner/gst_web_rtc.h"
#include "runtime/short_lived_worker.h"
#include "support/fake_account_server.h"
#include "support/fake_cloud_workspace.h"
#include "support/memory_platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using korvel::bench::await;
using korvel::Duration;
using korvel::Json;
using korvel::Task;

// Skips the benchmark, saying why, when it does not run in the private network.
bool inPrivateNetwork(benchmark::State& state) {
  for (const QHostAddress& address : QNetworkInterface::allAddresses())
    if (address == QHostAddress(QStringLiteral("10.77.0.1"))) return true;
  state.SkipWithError("10.77.0.1 is not on this machine: run in the private network (see the file's head)");
  return false;
}

std::string sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

QByteArray photo(qsizetype size, int seed) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + (i >> 10) + seed * 7) & 0xff);
  return bytes;
}

void runFor(Duration limit, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.nsecsElapsed() / 1000 < limit.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// When each side reached each step of one `receive`, in milliseconds from its call; the source's
// steps carry the prefix "src_".
struct Marks {
  QElapsedTimer clock;
  std::map<std::string, double> at;
  std::vector<double> registrations;  // how long each registration of the fetcher took
  bool recording = false;
  void mark(const std::string& step) {
    if (recording && !at.contains(step)) at[step] = double(clock.nsecsElapsed()) / 1e6;
  }
};

class MarkedChannel final : public korvel::RtcDataChannel, public std::enable_shared_from_this<MarkedChannel> {
 public:
  MarkedChannel(std::shared_ptr<korvel::RtcDataChannel> inner, Marks* marks, std::string side)
      : inner_(std::move(inner)), marks_(marks), side_(std::move(side)) {}
  void wire() {
    std::weak_ptr<MarkedChannel> weak = weak_from_this();
    Marks* marks = marks_;
    const std::string side = side_;
    inner_->onState = [weak, marks, side](korvel::RtcChannelState s) {
      if (s == korvel::RtcChannelState::open) marks->mark(side + "sctp");
      if (auto c = weak.lock(); c && c->onState) c->onState(s);
    };
    inner_->onText = [weak](std::string t) {
      if (auto c = weak.lock(); c && c->onText) c->onText(std::move(t));
    };
    inner_->onBinary = [weak, marks, side](QByteArray b) {
      marks->mark(side + "first");
      if (auto c = weak.lock(); c && c->onBinary) c->onBinary(std::move(b));
    };
  }
  std::string label() const override { return inner_->label(); }
  korvel::RtcChannelState state() const override { return inner_->state(); }
  std::int64_t bufferedAmount() const override {
    const std::int64_t amount = inner_->bufferedAmount();
    largest = std::max(largest, amount);
    return amount;
  }
  void sendText(const std::string& text) override {
    marks_->mark(side_ + "frame_sent");
    inner_->sendText(text);
  }
  void sendBinary(const QByteArray& bytes) override {
    marks_->mark(side_ + "first_sent");
    inner_->sendBinary(bytes);
    largest = std::max(largest, inner_->bufferedAmount());
  }
  void close() override { inner_->close(); }
  mutable std::int64_t largest = 0;

 private:
  std::shared_ptr<korvel::RtcDataChannel> inner_;
  Marks* marks_;
  std::string side_;
};

// The largest buffered amount any source channel reached.
std::int64_t largestBuffered = 0;

class MarkedPeer final : public korvel::RtcPeerConnection, public std::enable_shared_from_this<MarkedPeer> {
 public:
  MarkedPeer(std::shared_ptr<korvel::RtcPeerConnection> inner, Marks* marks, std::string side)
      : inner_(std::move(inner)), marks_(marks), side_(std::move(side)) {}
  void wire() {
    std::weak_ptr<MarkedPeer> weak = weak_from_this();
    Marks* marks = marks_;
    const std::string side = side_;
    inner_->onIceCandidate = [weak, marks, side](korvel::RtcIceCandidate c) {
      marks->mark(side + "gathered");
      if (auto p = weak.lock(); p && p->onIceCandidate) p->onIceCandidate(std::move(c));
    };
    inner_->onConnectionState = [weak, marks, side](korvel::RtcConnectionState s) {
      // webrtcbin's connection state turns connected once ICE and the DTLS handshake are both done.
      if (s == korvel::RtcConnectionState::connected) marks->mark(side + "ice_dtls");
      if (auto p = weak.lock(); p && p->onConnectionState) p->onConnectionState(s);
    };
    inner_->onDataChannel = [weak](std::shared_ptr<korvel::RtcDataChannel> c) {
      auto p = weak.lock();
      if (!p || !p->onDataChannel) return c->close();
      p->onDataChannel(p->wrap(std::move(c)));
    };
  }
  std::shared_ptr<korvel::RtcDataChannel> wrap(std::shared_ptr<korvel::RtcDataChannel> c) {
    auto wrapped = std::make_shared<MarkedChannel>(std::move(c), marks_, side_);
    wrapped->wire();
    channels.push_back(wrapped);
    return wrapped;
  }
  Task<std::shared_ptr<korvel::RtcDataChannel>> createDataChannel(std::string label,
                                                                  korvel::RtcDataChannelInit init) override {
    return made(shared_from_this(), std::move(label), std::move(init));
  }
  Task<korvel::RtcSessionDescription> createOffer() override {
    return described(inner_->createOffer(), marks_, side_ + "offer_made");
  }
  Task<korvel::RtcSessionDescription> createAnswer() override {
    return described(inner_->createAnswer(), marks_, side_ + "answer_made");
  }
  Task<> setLocalDescription(korvel::RtcSessionDescription d) override {
    return applied(inner_->setLocalDescription(std::move(d)), marks_, side_ + "local_set");
  }
  Task<> setRemoteDescription(korvel::RtcSessionDescription d) override {
    if (d.type == "answer") marks_->mark("answer");
    return applied(inner_->setRemoteDescription(std::move(d)), marks_, side_ + "remote_set");
  }
  Task<> addCandidate(korvel::RtcIceCandidate c) override {
    marks_->mark(side_ + "candidate");
    return inner_->addCandidate(std::move(c));
  }
  korvel::RtcConnectionState connectionState() const override { return inner_->connectionState(); }
  void close() override {
    for (const auto& channel : channels) largestBuffered = std::max(largestBuffered, channel->largest);
    inner_->close();
  }
  Task<> dispose() override { return inner_->dispose(); }
  std::vector<std::shared_ptr<MarkedChannel>> channels;

 private:
  static Task<korvel::RtcSessionDescription> described(Task<korvel::RtcSessionDescription> making, Marks* marks,
                                                       std::string step) {
    korvel::RtcSessionDescription description = co_await std::move(making);
    marks->mark(step);
    co_return description;
  }
  static Task<> applied(Task<> applying, Marks* marks, std::string step) {
    co_await std::move(applying);
    marks->mark(step);
  }
  static Task<std::shared_ptr<korvel::RtcDataChannel>> made(std::shared_ptr<MarkedPeer> self, std::string label,
                                                            korvel::RtcDataChannelInit init) {
    auto making = self->inner_->createDataChannel(std::move(label), std::move(init));
    std::shared_ptr<korvel::RtcDataChannel> channel = co_await std::move(making);
    co_return self->wrap(std::move(channel));
  }
  std::shared_ptr<korvel::RtcPeerConnection> inner_;
  Marks* marks_;
  std::string side_;
};

Task<std::shared_ptr<korvel::RtcPeerConnection>> markedPeer(std::shared_ptr<korvel::WebRtcEngine> engine, Marks* marks,
                                                            std::string side, korvel::RtcConfiguration configuration,
                                                            Json constraints) {
  marks->mark(side + "peer_asked");
  auto making = engine->createPeerConnection(std::move(configuration), std::move(constraints));
  std::shared_ptr<korvel::RtcPeerConnection> inner = co_await std::move(making);
  marks->mark(side + "peer_made");
  auto peer = std::make_shared<MarkedPeer>(std::move(inner), marks, side);
  peer->wire();
  co_return peer;
}

bool holdsKind(const Json& reply, const std::string& kind) {
  for (const Json& message : korvel::arr(korvel::field(reply, "messages")))
    if (korvel::text(message, "kind") == kind) return true;
  return false;
}

// Every signalling call answers 20 to 50 ms late; the fetcher's calls are marked when they answer,
// and the steps of the exchange on either side where the server sees them.
Task<Json> signalled(korvel::testing::FakeCloudWorkspace* cloud, Marks* marks, std::string side, std::string path,
                     std::optional<Json> body) {
  QElapsedTimer took;
  took.start();
  auto pausing = korvel::appClock().sleep(std::chrono::milliseconds(QRandomGenerator::global()->bounded(20, 51)));
  co_await std::move(pausing);
  const std::string kind = body && path == "/api/korvel/rtc/signal" ? body->value("kind", "") : std::string();
  if (kind == "offer" || kind == "answer") marks->mark(side + kind + "_at_server");
  auto calling = cloud->rtcCall(path, body);
  Json reply = co_await std::move(calling);
  if (path == "/api/korvel/rtc/poll") {
    for (const char* polled : {"offer", "answer"})
      if (holdsKind(reply, polled)) marks->mark(side + polled + "_polled");
  }
  if (path == "/api/korvel/rtc/consume") marks->mark(side + "consumed");
  if (side.empty()) {
    if (path == "/api/korvel/rtc/peers" && body) {
      marks->registrations.push_back(double(took.nsecsElapsed()) / 1e6);
      marks->mark("registration");
    }
    if (path.starts_with("/api/korvel/rtc/peers?")) marks->mark("lookup");
    if (path == "/api/korvel/rtc/transfers") marks->mark("grant");
    if (path == "/api/korvel/rtc/signal" && body && body->value("kind", "") == "offer") marks->mark("offer");
  }
  co_return reply;
}

Task<Json> deviceCall(korvel::testing::FakeCloudWorkspace* cloud, std::string path, std::optional<Json> body) {
  co_return cloud->deviceCall(path, body);
}

// Two devices of one account: A holds the originals, B fetches them.
struct Pair {
  struct Device {
    QTemporaryDir support;
    std::shared_ptr<korvel::KorvelApi> api;
    std::shared_ptr<korvel::CloudMediaCache> cache;
    std::shared_ptr<korvel::CloudPeerRtc> rtc;
  };
  korvel::testing::FakeAccountServer server;
  korvel::testing::FakeCloudWorkspace cloud{server, korvel::systemClock()};
  korvel::CloudMediaSession session{cloud.accountId, cloud.token, server.origin()};
  std::shared_ptr<korvel::WebRtcEngine> engine = korvel::makeGstWebRtcEngine();
  Marks marks;
  Device a;
  Device b;

  ~Pair() {
    for (Device* d : {&a, &b}) {
      if (d->rtc) d->rtc->dispose();
      if (d->cache) await(d->cache->dispose());
    }
    cloud.rtcHoldPolls = false;
    runFor(500ms, [] { return false; });
    runFor(10s, [] { return korvel::shortLivedWorkersInFlight() == 0; });
  }

  // `side` prefixes the device's steps in `marks`: "" for the fetcher, "src_" for the source.
  void start(Device& device, const std::string& side) {
    device.api = korvel::KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                            .fingerprint = server.fingerprint(), .diagnostics = nullptr});
    device.api->workspace = "cloud:" + cloud.accountId;
    device.api->remoteWorkspace = true;
    korvel::CloudMediaOptions media;
    media.session = [this] { return session; };
    media.request = [this](std::string path, std::optional<Json> body) {
      return deviceCall(&cloud, std::move(path), std::move(body));
    };
    media.watchIdentity = [](std::function<void()>) { return [] {}; };
    media.supportFolder = device.support.path();
    media.interfaces = [] { return std::vector<korvel::LanInterface>{}; };
    media.secureStore = std::make_shared<korvel::testing::MemorySecureStore>();
    device.cache = korvel::CloudMediaCache::create(std::move(media));
    await(device.cache->start(device.api));
    korvel::CloudPeerRtcOptions options;
    options.session = [this] { return session; };
    options.request = [this, side](std::string path, std::optional<Json> body) {
      return signalled(&cloud, &marks, side, std::move(path), std::move(body));
    };
    options.watchIdentity = [](std::function<void()>) { return [] {}; };
    std::shared_ptr<korvel::WebRtcEngine> shared = engine;
    Marks* marked = &marks;
    options.peerConnectionFactory = [shared, marked, side](korvel::RtcConfiguration configuration, Json constraints) {
      return markedPeer(shared, marked, side, std::move(configuration), std::move(constraints));
    };
    // As the App wires it.
    options.prepareEngine = [shared] { shared->prepare(); };
    device.rtc = korvel::CloudPeerRtc::create(std::move(options));
    device.rtc->start(device.cache);
  }

  std::string held(const QByteArray& bytes) {
    const std::string id = cloud.addPhoto(bytes);
    const korvel::CloudAssetInfo info{id, sha(bytes), "image/jpeg",
                                      korvel::appClock().epochMicros() + Duration(1h).count()};
    const QString folder = a.support.path() + "/cloud-media-v1/" + QString::fromStdString(cloud.accountId);
    QDir().mkpath(folder);
    QFile out(folder + "/" + QString::fromStdString(id) + ".media");
    out.open(QIODevice::WriteOnly);
    out.write(korvel::encodeCloudMedia(info, bytes));
    return id;
  }

  // `count` distinct originals that only this pair's source holds, photo seeds from `seed` on.
  void holdPhotos(int count, int seed, std::vector<std::string>& ids, std::vector<QByteArray>& originals) {
    for (int i = 0; i < count; ++i) {
      originals.push_back(photo(256 * 1024, seed + i));
      ids.push_back(held(originals.back()));
    }
  }

  std::optional<QByteArray> receive(const std::string& id, const QByteArray& bytes) {
    marks.at.clear();
    marks.recording = true;
    marks.clock.start();
    std::optional<QByteArray> got = await(
        b.rtc->receive(id, sha(bytes), "image/jpeg", korvel::appClock().epochMicros() + Duration(1h).count(), 3s));
    marks.recording = false;
    runFor(5s, [&] { return !a.rtc->hasJob() && !b.rtc->hasJob(); });
    return got;
  }
};

// The handshake step by step on both sides, each from the step before it that it waits for: the
// fetcher's connection and offer, the source's wait for its poll to bring the offer, its connection,
// the offer set, its answer made, set and at the server, the fetcher's wait for its poll to bring the
// answer, then ICE with DTLS, SCTP and the first message on each side. Means over the asks.
struct Phase {
  const char* counter;
  const char* from;
  const char* to;
};
const std::vector<Phase> kPhases = {
    {"p_fetcher_peer_ms", "peer_asked", "peer_made"},
    {"p_fetcher_offer_made_ms", "peer_made", "offer_made"},
    {"p_fetcher_offer_set_ms", "offer_made", "local_set"},
    {"p_offer_to_server_ms", "local_set", "offer_at_server"},
    {"p_src_offer_wait_ms", "offer_at_server", "src_offer_polled"},
    {"p_src_peer_ms", "src_offer_polled", "src_peer_made"},
    {"p_src_offer_set_ms", "src_peer_made", "src_remote_set"},
    {"p_src_answer_made_ms", "src_remote_set", "src_answer_made"},
    {"p_src_answer_set_ms", "src_answer_made", "src_local_set"},
    {"p_src_answer_to_server_ms", "src_local_set", "src_answer_at_server"},
    {"p_answer_wait_ms", "src_answer_at_server", "answer_polled"},
    {"p_answer_set_ms", "answer", "remote_set"},
    {"p_src_first_candidate_ms", "src_offer_polled", "src_candidate"},
    {"p_src_connected_ms", "src_local_set", "src_ice_dtls"},
    {"p_fetcher_connected_ms", "remote_set", "ice_dtls"},
    {"p_src_consumed_ms", "src_offer_polled", "src_consumed"},
    {"p_sctp_ms", "ice_dtls", "sctp"},
    {"p_src_connected_to_send_ms", "src_ice_dtls", "src_first_sent"},
    {"p_first_message_ms", "src_first_sent", "first"},
};

void recordPhases(const Marks& marks, std::map<std::string, std::vector<double>>& phases) {
  for (const Phase& phase : kPhases) {
    const auto from = marks.at.find(phase.from);
    const auto to = marks.at.find(phase.to);
    // A step marked before the one it follows belongs to another connection (one made ahead).
    if (from != marks.at.end() && to != marks.at.end() && to->second >= from->second)
      phases[phase.counter].push_back(to->second - from->second);
  }
}

void reportPhases(benchmark::State& state, std::map<std::string, std::vector<double>>& phases) {
  for (const Phase& phase : kPhases) {
    const std::vector<double>& values = phases[phase.counter];
    double sum = 0;
    for (double x : values) sum += x;
    state.counters[phase.counter] = values.empty() ? 0.0 : sum / double(values.size());
  }
}

// The source registers its originals, then the fetcher starts; false, with the run skipped, when
// the source never registers them.
bool startBoth(Pair& pair, std::size_t originals, benchmark::State& state) {
  pair.start(pair.a, "src_");
  runFor(10s, [&] { return pair.a.rtc->advertised().size() == originals; });
  if (pair.a.rtc->advertised().size() != originals) {
    state.SkipWithError("the source never registered its originals");
    return false;
  }
  pair.start(pair.b, "");
  runFor(10s, [&] { return !pair.marks.registrations.empty(); });
  return true;
}

void BM_PeerRtcReceiveToFirstByte(benchmark::State& state) {
  if (!inPrivateNetwork(state)) return;
  Pair pair;
  std::vector<std::string> ids;
  std::vector<QByteArray> originals;
  pair.holdPhotos(4, 0, ids, originals);
  if (!startBoth(pair, ids.size(), state)) return;

  const std::vector<std::string> steps = {"registration", "lookup", "grant", "answer", "ice_dtls", "sctp", "first"};
  std::map<std::string, std::vector<double>> spans;
  std::map<std::string, std::vector<double>> pairs;
  const auto between = [&pairs](const std::string& from, const std::string& to) { return pairs[from + ">" + to]; };
  std::vector<double> firstBytes;
  std::map<std::string, std::vector<double>> phases;
  int misses = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % ids.size();
    const std::optional<QByteArray> got = pair.receive(ids[i], originals[i]);
    if (!got || *got != originals[i] || !pair.marks.at.contains("first")) {
      ++misses;
      continue;
    }
    recordPhases(pair.marks, phases);
    double previous = 0;
    for (const std::string& step : steps) {
      const auto at = pair.marks.at.find(step);
      if (at == pair.marks.at.end()) continue;  // a registration still fresh
      spans[step].push_back(std::max(0.0, at->second - previous));
      previous = std::max(previous, at->second);
    }
    const auto span = [&](const std::string& from, const std::string& to) {
      if (pair.marks.at.contains(from) && pair.marks.at.contains(to))
        pairs[from + ">" + to].push_back(std::max(0.0, pair.marks.at[to] - pair.marks.at[from]));
    };
    span("grant", "offer");
    span("offer", "answer");
    span("answer", "candidate");
    span("candidate", "ice_dtls");
    firstBytes.push_back(pair.marks.at["first"]);
  }
  const auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
  };
  state.counters["registration_ms"] = mean(pair.marks.registrations);
  state.counters["lookup_ms"] = mean(spans["lookup"]);
  state.counters["grant_ms"] = mean(spans["grant"]);
  state.counters["offer_answer_ms"] = mean(spans["answer"]);
  state.counters["ice_dtls_ms"] = mean(spans["ice_dtls"]);
  // Finer: grant to the offer posted, its post to the answer set, the answer to the first remote
  // candidate added, that candidate to ICE and DTLS done.
  state.counters["offer_posted_ms"] = mean(between("grant", "offer"));
  state.counters["offer_to_answer_ms"] = mean(between("offer", "answer"));
  state.counters["answer_to_candidate_ms"] = mean(between("answer", "candidate"));
  state.counters["candidate_to_connected_ms"] = mean(between("candidate", "ice_dtls"));
  state.counters["sctp_ms"] = mean(spans["sctp"]);
  state.counters["first_message_ms"] = mean(spans["first"]);
  state.counters["first_byte_p50_ms"] = percentile(firstBytes, 0.5);
  state.counters["first_byte_p95_ms"] = percentile(firstBytes, 0.95);
  state.counters["handed_over_ms"] = 225;
  state.counters["cap_ms"] = 3000;
  state.counters["not_delivered"] = misses;
  reportPhases(state, phases);
}
BENCHMARK(BM_PeerRtcReceiveToFirstByte)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// A review opened on a photo that only the other device holds, and the photo is asked for at the
// argument's milliseconds later (0: at once, as the first photo of a review is): the transfer looks
// up the holders and sets up its connection when the review opens, so the ask starts at the grant.
void BM_PeerRtcReviewOpenedAskToFirstByte(benchmark::State& state) {
  if (!inPrivateNetwork(state)) return;
  Pair pair;
  std::vector<std::string> ids;
  std::vector<QByteArray> originals;
  pair.holdPhotos(4, 40, ids, originals);
  if (!startBoth(pair, ids.size(), state)) return;
  const auto after = std::chrono::milliseconds(state.range(0));
  std::vector<double> firstBytes;
  std::map<std::string, std::vector<double>> pairs;
  std::map<std::string, std::vector<double>> phases;
  int misses = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = next++ % ids.size();
    // A review opened elsewhere in the meantime: nothing kept from the last one.
    const std::size_t registered = pair.marks.registrations.size();
    pair.b.rtc->dispose();
    pair.b.rtc->start(pair.b.cache);
    runFor(10s, [&] { return pair.marks.registrations.size() > registered; });
    runFor(50ms, [] { return false; });
    pair.b.rtc->prepare({ids[i]});
    runFor(after, [] { return false; });
    const std::optional<QByteArray> got = pair.receive(ids[i], originals[i]);
    if (!got || *got != originals[i] || !pair.marks.at.contains("first")) {
      ++misses;
      continue;
    }
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"grant", "offer"}, {"offer", "answer"}, {"answer", "candidate"}, {"candidate", "ice_dtls"}}) {
      if (pair.marks.at.contains(from) && pair.marks.at.contains(to))
        pairs[from + ">" + to].push_back(pair.marks.at[to] - pair.marks.at[from]);
    }
    if (pair.marks.at.contains("grant")) pairs["grant"].push_back(pair.marks.at["grant"]);
    recordPhases(pair.marks, phases);
    firstBytes.push_back(pair.marks.at["first"]);
  }
  const auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
  };
  state.counters["to_grant_ms"] = mean(pairs["grant"]);
  state.counters["offer_posted_ms"] = mean(pairs["grant>offer"]);
  state.counters["offer_to_answer_ms"] = mean(pairs["offer>answer"]);
  state.counters["answer_to_candidate_ms"] = mean(pairs["answer>candidate"]);
  state.counters["candidate_to_connected_ms"] = mean(pairs["candidate>ice_dtls"]);
  state.counters["first_byte_p50_ms"] = percentile(firstBytes, 0.5);
  state.counters["first_byte_p95_ms"] = percentile(firstBytes, 0.95);
  state.counters["handed_over_ms"] = 225;
  state.counters["not_delivered"] = misses;
  reportPhases(state, phases);
}
BENCHMARK(BM_PeerRtcReviewOpenedAskToFirstByte)->Arg(0)->Arg(150)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// A review moved on: the transfer fetches the next two photos ahead (they are on the other device
// only), and the review's prefetch asks for them 350 and 700 ms later, each with the 225 ms the
// media cache hands over at most. Measured from each ask to the verified bytes in hand, which is
// never earlier than the first byte.
void BM_PeerRtcReviewAheadAskToBytes(benchmark::State& state) {
  if (!inPrivateNetwork(state)) return;
  Pair pair;
  constexpr int kMoves = 12;
  std::vector<std::string> ids;
  std::vector<QByteArray> originals;
  pair.holdPhotos(2 * kMoves, 20, ids, originals);
  if (!startBoth(pair, ids.size(), state)) return;

  const auto info = [&](std::size_t i) {
    return korvel::CloudAssetInfo{ids[i], sha(originals[i]), "image/jpeg",
                                  korvel::appClock().epochMicros() + Duration(1h).count()};
  };
  std::vector<double> asks;
  int misses = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t first = next;
    next += 2;
    QElapsedTimer opened;
    opened.start();
    pair.b.rtc->warm({info(first), info(first + 1)});
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t i = first + k;
      const qint64 askAt = 350 * qint64(k + 1);
      runFor(std::chrono::milliseconds(std::max<qint64>(0, askAt - opened.elapsed())), [] { return false; });
      QElapsedTimer took;
      took.start();
      const std::optional<QByteArray> got = await(pair.b.rtc->receive(
          ids[i], sha(originals[i]), "image/jpeg", korvel::appClock().epochMicros() + Duration(1h).count(), 225ms));
      if (!got || *got != originals[i]) {
        ++misses;
        continue;
      }
      asks.push_back(double(took.nsecsElapsed()) / 1e6);
    }
    runFor(5s, [&] { return !pair.a.rtc->hasJob() && !pair.b.rtc->hasJob() && !pair.b.rtc->warming(); });
  }
  state.counters["ask_to_bytes_p50_ms"] = percentile(asks, 0.5);
  state.counters["ask_to_bytes_p95_ms"] = percentile(asks, 0.95);
  state.counters["handed_over_ms"] = 225;
  state.counters["not_delivered"] = misses;
}
BENCHMARK(BM_PeerRtcReviewAheadAskToBytes)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr qsizetype kLargest = 24 * 1024 * 1024;

void BM_PeerRtcTransfer24MiB(benchmark::State& state) {
  if (!inPrivateNetwork(state)) return;
  Pair pair;
  const QByteArray original = photo(kLargest, 9);
  const std::string id = pair.held(original);
  pair.start(pair.a, "src_");
  runFor(20s, [&] { return !pair.a.rtc->advertised().empty(); });
  pair.start(pair.b, "");
  largestBuffered = 0;
  std::vector<double> seconds;
  int misses = 0;
  for (auto _ : state) {
    QElapsedTimer took;
    took.start();
    const std::optional<QByteArray> got = pair.receive(id, original);
    if (!got || *got != original) {
      ++misses;
      continue;
    }
    seconds.push_back(double(took.nsecsElapsed()) / 1e9);
  }
  const double median = percentile(seconds, 0.5);
  state.counters["median_s"] = median;
  state.counters["mib_per_s"] = median > 0 ? 24.0 / median : 0;
  state.counters["budget_s"] = double(korvel::cloudPeerTransferBudget(kLargest).count()) / 1e6;
  state.counters["largest_buffered"] = double(largestBuffered);
  state.counters["not_delivered"] = misses;
}
BENCHMARK(BM_PeerRtcTransfer24MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes over a bare loopback TCP connection, new each time.
void BM_PeerRtcBareLoopbackTcpCopy24MiB(benchmark::State& state) {
  const QByteArray original = photo(kLargest, 9);
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) {
    state.SkipWithError("no listener");
    return;
  }
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(original);
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
      if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
    });
  });
  for (auto _ : state) {
    QTcpSocket client;
    QByteArray received;
    received.reserve(kLargest);
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received.append(client.readAll()); });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    runFor(30s, [&] { return received.size() >= kLargest; });
    if (received != original) {
      state.SkipWithError("the copy was incomplete");
      break;
    }
  }
}
BENCHMARK(BM_PeerRtcBareLoopbackTcpCopy24MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
