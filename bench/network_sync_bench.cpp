// Project sync between two device libraries:
//  - BM_PendingState/n: what is pending between two catalogs of n entries each (half of them
//    known on the other side), with each catalog indexed by origin; BM_PendingStatePairScan/n is
//    the same count made by asking every entry against the whole other catalog (every pair).
//  - BM_TransferPngs: one slideshow of 200 PNGs of 2 to 5 MB copied from the device library in
//    process to the loopback peer (a second device library behind HTTP, in a process of its own
//    as another device is) with the two image workers, from the packet to the final commit;
//    counters: the UI thread's longest stall, and the mean time to the metadata commit (the
//    packet with its digests, the target's check and the commit) and from there to the end (the
//    images and the final commit).
//  - BM_HashAndPutPngs: the floor of that copy in the same run: SHA-256 of the same 200 images (the
//    App's own, OpenSSL's) and a bare loopback PUT of each to a server that only answers, in a
//    process of its own too; the same stall meter runs on its thread.
//  - BM_HashAndPutPngsToPeer: the same PUTs to the loopback peer, which checks, decodes and stores
//    each image: the receiving side's share of the copy.
//  - BM_QuietExchange: a full exchange between the device library and the loopback peer that hold
//    the same 500 slideshows (nothing to copy), beside BM_QuietCatalogReads: the two catalog reads
//    such an exchange cannot do without, alone. Counter: requests the exchange sent the peer.
#include "api/korvel_api.h"
#include "base/json.h"
#include "base/sha256.h"
#include "device_backend/mobile_korvel.h"
#include "network_sync/network_sync.h"

#include "bench_kept.h"
#include "bench_peer_host.h"
#include "bench_slideshows.h"
#include "bench_tasks.h"
#include "support/fake_http_server.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"
#include "support/own_profile_store.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::KorvelApi;
using korvel::MobileKorvel;
using korvel::NetworkSync;
using korvel::bench::await;
using korvel::bench::PeerProcess;

// ---- Catalogs ----

std::string hexOf(int n, char pad) {
  std::string digits = std::to_string(n);
  return std::string(64 - digits.size(), pad) + digits;
}

// n entries; the remote side holds every even entry's revision as its base (known) and has its
// own new revision for the odd ones.
std::pair<Json, Json> catalogs(int n) {
  Json local = Json::array(), remote = Json::array();
  for (int i = 0; i < n; ++i) {
    const std::string origin = "source-" + std::to_string(i % 97) + ":project-" + std::to_string(i);
    const Json usage = {{"gemini", i % 5}};
    local.push_back(Json{{"origin", origin}, {"revision", hexOf(i, 'a')}, {"sync_version", 3}, {"usage", usage},
                         {"ancestors", Json::array({hexOf(i, 'c')})}, {"assets_ready", true}});
    remote.push_back(Json{{"origin", origin},
                          {"revision", hexOf(i, 'b')},
                          {"base_revision", i % 2 == 0 ? Json(hexOf(i, 'a')) : Json(hexOf(i, 'd'))},
                          {"sync_version", 3},
                          {"usage", usage},
                          {"assets_ready", true}});
  }
  return {local, remote};
}

void BM_PendingState(benchmark::State& state) {
  const auto [local, remote] = catalogs(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(NetworkSync::pendingState(local, remote));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PendingState)->RangeMultiplier(2)->Range(500, 4000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_PendingStatePairScan(benchmark::State& state) {
  const auto [local, remote] = catalogs(int(state.range(0)));
  for (auto _ : state) {
    std::int64_t pending = 0;
    for (const auto& e : local) pending += NetworkSync::knowsRevision(e, remote) ? 0 : 1;
    for (const auto& e : remote) pending += NetworkSync::knowsRevision(e, local) ? 0 : 1;
    benchmark::DoNotOptimize(pending);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PendingStatePairScan)->RangeMultiplier(2)->Range(500, 4000)->Complexity()->Unit(benchmark::kMillisecond);

// ---- Images ----

QByteArray bigEndian(std::uint32_t v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
  return out;
}

// A noise PNG of about `megabytes` (noise does not compress).
QByteArray noisePng(double megabytes, quint32 seed) {
  const int side = int(std::sqrt(megabytes * 1e6 / 3.0));
  QImage image(side, side, QImage::Format_RGB888);
  QRandomGenerator random(seed);
  for (int y = 0; y < side; ++y) random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", 100);  // the fastest level: noise does not shrink anyway
  return bytes;
}

// The same picture as another file: a text chunk after the header names it.
QByteArray variant(const QByteArray& png, int n) {
  const QByteArray data = QByteArray("Comment\0", 8) + QByteArray::number(n);
  QByteArray chunk = bigEndian(std::uint32_t(data.size())) + "tEXt" + data;
  chunk += bigEndian(korvel::testing::crc32(chunk.mid(4)));
  return png.left(33) + chunk + png.mid(33);
}

const std::vector<QByteArray>& photos() {
  static const std::vector<QByteArray> made = [] {
    const QByteArray bases[] = {noisePng(2.0, 1), noisePng(3.5, 2), noisePng(5.0, 3)};
    std::vector<QByteArray> out;
    for (int i = 0; i < 200; ++i) out.push_back(variant(bases[i % 3], i));
    return out;
  }();
  return made;
}

// ---- The receiving devices, each in a process of its own ----

std::shared_ptr<KorvelApi> clientOf(const PeerProcess& peer) {
  return KorvelApi::create(korvel::KorvelApiOptions{peer.base(), peer.token(), std::nullopt, nullptr});
}

// A second device library behind HTTP, keeping no request bodies in its log.
[[maybe_unused]] const bool transferPeerHost = korvel::bench::registerPeerHost("transfer-peer", [] {
  struct Held {
    korvel::testing::ScopedMemoryPlatform platform;
    korvel::testing::LoopbackKorvelPeer peer;
  };
  auto held = std::make_shared<Held>();
  held->peer.keepBodies(false);
  return korvel::bench::HostedPeer{held, held->peer.base(), held->peer.token()};
});

// The floor's server: it reads each request's body as it arrives into one scratch buffer, keeps
// none of it and answers as the device does; no work a receiver could do without.
class BarePutServer {
 public:
  BarePutServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

 private:
  struct Connection {
    QByteArray head;   // the request's head, until its blank line
    qint64 left = -1;  // body bytes still to come; -1 while the head is read
  };

  void serve(QTcpSocket* socket) {
    auto connection = std::make_shared<Connection>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
      for (;;) {
        if (connection->left < 0) {
          connection->head.append(socket->read(64 * 1024));
          const qsizetype end = connection->head.indexOf("\r\n\r\n");
          if (end < 0) return;
          qint64 length = 0;
          for (const QByteArray& line : connection->head.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
              length = line.mid(colon + 1).trimmed().toLongLong();
          }
          const qint64 early = connection->head.size() - (end + 4);  // body bytes read with the head
          connection->left = length - std::min(early, length);
          connection->head.remove(0, end + 4 + std::min(early, length));
        }
        while (connection->left > 0) {
          const qint64 n = socket->read(scratch_.data(), std::min<qint64>(connection->left, qint64(scratch_.size())));
          if (n <= 0) return;
          connection->left -= n;
        }
        static const QByteArray body = R"({"path":"assets/network/x.png"})";
        static const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                        QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(reply);
        connection->left = -1;
        if (connection->head.isEmpty() && socket->bytesAvailable() == 0) return;
      }
    });
  }

  QTcpServer server_;
  std::array<char, 256 * 1024> scratch_{};
};

[[maybe_unused]] const bool barePutHost = korvel::bench::registerPeerHost("bare-put", [] {
  auto server = std::make_shared<BarePutServer>();
  return korvel::bench::HostedPeer{server, server->base(), "token"};
});

// The copy's UI thread is metered with a tick, not a busy loop (which would take a core from the
// copy on a loaded machine); its floor runs the same meter.
constexpr std::chrono::milliseconds kStallTick(1);

void BM_TransferPngs(benchmark::State& state) {
  korvel::testing::ScopedMemoryPlatform platform;
  double stall = 0, stallCpu = 0, packetMs = 0, imagesMs = 0;
  std::int64_t bytes = 0;
  for (const auto& p : photos()) bytes += p.size();
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir deviceDir;
    auto device = await(MobileKorvel::open(deviceDir.path(), Json::object()));
    Json slides = Json::array();
    for (std::size_t i = 0; i < photos().size(); ++i) {
      const std::string path = "assets/bench/s" + std::to_string(i) + ".png";
      const QString file = device->asset(path);
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile out(file);
      out.open(QIODevice::WriteOnly);
      out.write(photos()[i]);
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"status", "complete"}, {"asset", path}});
    }
    device->storeProject("bench", Json{{"id", "bench"},
                                      {"name", "Bench"},
                                      {"updated", 1.0},
                                      {"product", {{"title", "Bench"}}},
                                      {"variant", {{"name", "Standard"}}},
                                      {"references", Json::array({"assets/bench/s0.png"})},
                                      {"slides", slides}});
    await(device->persistProjects({"bench"}));
    auto local = KorvelApi::create();
    local->localStore = device;
    auto peer = std::make_unique<PeerProcess>("transfer-peer");
    auto remote = clientOf(*peer);
    state.ResumeTiming();
    korvel::bench::StallMeter meter(kStallTick);
    QElapsedTimer clock;
    clock.start();
    qint64 metadataAt = -1;
    auto onCommitted = [&clock, &metadataAt](const Json&) {
      if (metadataAt < 0) metadataAt = clock.nsecsElapsed();
    };
    const Json reply = await(NetworkSync::copyProject(local, remote, "bench", std::nullopt, onCommitted));
    const qint64 endedAt = clock.nsecsElapsed();
    packetMs += double(metadataAt) / 1e6;
    imagesMs += double(endedAt - metadataAt) / 1e6;
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
    state.PauseTiming();
    if (!reply.contains("id")) state.SkipWithError("no commit reply");
    remote.reset();
    peer.reset();
    // The fixture's 700 MB go outside the timed copy: deleting them takes from nothing to most
    // of a second as the disk discards, and no transfer pays it.
    local.reset();
    device.reset();
    deviceDir.remove();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["longestStallMs"] = stall;
  state.counters["longestStallCpuMs"] = stallCpu;
  state.counters["packetMs"] = packetMs / double(state.iterations());
  state.counters["imagesMs"] = imagesMs / double(state.iterations());
}
BENCHMARK(BM_TransferPngs)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

korvel::Task<Json> putAll(std::shared_ptr<KorvelApi> api) {
  for (const auto& png : photos()) {
    const std::string digest = korvel::Sha256::hexOf(png.constData(), std::size_t(png.size()));
    auto putting = api->upload("/network/assets/" + digest, png);
    co_await std::move(putting);
  }
  co_return Json::object();
}

void BM_HashAndPutPngs(benchmark::State& state) {
  PeerProcess server("bare-put");
  auto api = clientOf(server);
  std::int64_t bytes = 0;
  for (const auto& p : photos()) bytes += p.size();
  double stall = 0;
  for (auto _ : state) {
    korvel::bench::StallMeter meter(kStallTick);
    benchmark::DoNotOptimize(await(putAll(api)));
    stall = std::max(stall, meter.milliseconds());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["longestStallMs"] = stall;
}
BENCHMARK(BM_HashAndPutPngs)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the copy's time goes: the same hashing and PUTs, one at a time, to the loopback peer,
// which checks, decodes and stores each image as a linked server does.
void BM_HashAndPutPngsToPeer(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& p : photos()) bytes += p.size();
  for (auto _ : state) {
    state.PauseTiming();
    auto peer = std::make_unique<PeerProcess>("transfer-peer");
    auto remote = clientOf(*peer);
    state.ResumeTiming();
    benchmark::DoNotOptimize(await(putAll(remote)));
    state.PauseTiming();
    remote.reset();
    peer.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_HashAndPutPngsToPeer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A quiet exchange ----

// The device library and the loopback peer after one exchange of 500 small slideshows: both hold
// every slideshow, so a further exchange has nothing to copy.
struct QuietPair {
  korvel::testing::ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> device;
  std::shared_ptr<KorvelApi> local = KorvelApi::create();
  korvel::testing::LoopbackKorvelPeer peer;
  std::shared_ptr<KorvelApi> remote = peer.client();

  std::shared_ptr<korvel::testing::EnvelopeProfile> localProfile = std::make_shared<korvel::testing::EnvelopeProfile>();
  std::shared_ptr<korvel::testing::EnvelopeProfile> peerProfile = std::make_shared<korvel::testing::EnvelopeProfile>();

  QuietPair() {
    device = await(MobileKorvel::open(deviceDir.path(), Json::object()));
    // Each side with a profile of its own, as in an App: the peer's through the process-wide route.
    local->localStore = std::make_shared<korvel::testing::OwnProfileStore>(device, localProfile);
    korvel::device_routes::setDeviceCreatorProfile([profile = peerProfile] { return profile; });
    peer.keepBodies(false);
    korvel::bench::storeTinySlideshows(*device, 500);
    await(NetworkSync::exchange(local, remote));
  }
};

QuietPair& quietPair() {
  static QuietPair* pair = korvel::bench::keptForTheRun(new QuietPair());
  return *pair;
}

void BM_QuietExchange(benchmark::State& state) {
  QuietPair& pair = quietPair();
  std::size_t requests = 0;
  for (auto _ : state) {
    const std::size_t before = pair.peer.logSize();
    await(NetworkSync::exchange(pair.local, pair.remote));
    requests = pair.peer.logSize() - before;
  }
  state.counters["peerRequests"] = double(requests);
}
BENCHMARK(BM_QuietExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuietCatalogReads(benchmark::State& state) {
  QuietPair& pair = quietPair();
  for (auto _ : state) {
    const Json mine = await(pair.local->get("/network/catalog"));
    const Json theirs = await(pair.remote->get("/network/catalog"));
    if (mine.size() != 500 || theirs.size() != 500) state.SkipWithError("the two libraries do not hold the 500");
  }
}
BENCHMARK(BM_QuietCatalogReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Completions ----

// An endpoint in process whose completion feed holds `origins` origins with the record of `work`,
// 64 a page after any cursor; it takes every post.
struct CompletionFeed {
  std::shared_ptr<KorvelApi> api = KorvelApi::create(korvel::KorvelApiOptions{"http://127.0.0.1:9", "t"});
  std::vector<Json> entries;
  int reads = 0, posts = 0;
  static std::string originOf(int i) { return "origin-" + std::to_string(100000 + i); }
  CompletionFeed(int origins, const std::string& work) {
    for (int i = 0; i < origins; ++i)
      entries.push_back(Json{{"origin", originOf(i)},
                             {"completion", Json{{"work_ids", {work}}, {"completed_work_ids", {work}}}}});
    api->requestHook = [this](std::string method, std::string path, std::optional<korvel::KorvelQuery> query,
                              Json body) -> korvel::Task<Json> {
      if (path == "/config") co_return Json{{"network_snapshot_guard_version", 1}};
      if (method == "POST") {
        ++posts;
        co_return Json{{"changed", std::int64_t(body["entries"].size())}};
      }
      ++reads;
      std::string after;
      for (const auto& [k, v] : query.value_or(korvel::KorvelQuery())) if (k == "after") after = v;
      const std::size_t start = after.empty() ? 0 : std::stoul(after.substr(7)) - 100000 + 1;
      const std::size_t end = std::min(entries.size(), start + 64);
      Json page = Json::array();
      for (std::size_t i = start; i < end; ++i) page.push_back(entries[i]);
      co_return Json{{"entries", page}, {"next", end >= entries.size() ? Json() : Json(originOf(int(end) - 1))}};
    };
  }
};

void BM_ExchangeCompletions(benchmark::State& state) {
  CompletionFeed a(int(state.range(0)), "x"), b(int(state.range(0)), "y");
  for (auto _ : state) {
    a.reads = b.reads = a.posts = b.posts = 0;
    if (!await(NetworkSync::exchangeCompletions(a.api, b.api))) state.SkipWithError("nothing was exchanged");
  }
  state.counters["pagesRead"] = a.reads + b.reads;
  state.counters["slicesPosted"] = a.posts + b.posts;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExchangeCompletions)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompletionFeedReads(benchmark::State& state) {
  CompletionFeed a(int(state.range(0)), "x"), b(int(state.range(0)), "y");
  for (auto _ : state) {
    std::size_t read = 0;
    for (CompletionFeed* feed : {&a, &b}) {
      std::string after;
      for (;;) {
        korvel::KorvelQuery query;
        if (!after.empty()) query.emplace_back("after", after);
        const Json page = await(feed->api->get("/network/completions", query));
        read += page["entries"].size();
        if (!page["next"].is_string()) break;
        after = page["next"].get<std::string>();
      }
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompletionFeedReads)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
