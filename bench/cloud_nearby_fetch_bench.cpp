// A nearby hit end to end: one device of the account reads an original another device holds, over
// the holder's LAN media server (RSA-2048 TLS, pinned), with the account server's ticket and its
// consumption each answering in 20 to 50 ms; reported as p50 and p95 against the 225 ms lookup
// budget. Beside it, a bare pinned TLS GET of the same bytes from a server with the same kind of
// certificate, and the certificate's making time. The UI loop's longest stall during the hits is
// a counter of the hit benchmark.
//
// The LAN rules refuse loopback addresses, so the hits need a private network: run
//   bench/run_in_private_network.sh build/release/bench/korvel_bench --benchmark_filter=Nearby
// Outside one the hit benchmark skips with the reason.
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/completer.h"
#include "bench_tasks.h"
#include "cloud_workspace/cloud_lan_identity.h"
#include "cloud_workspace/cloud_lan_server.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "support/memory_platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using korvel::bench::await;
using korvel::Json;
using korvel::Task;

constexpr qsizetype kPhotoBytes = 128 * 1024;
constexpr int kPhotos = 60;
const std::string kAccount(64, 'a');
const std::string kToken = "bench-token-0123456789abcdefghij";
const std::string kOrigin = "https://account.invalid";
const char* kHolderAddress = "10.77.0.1";
const char* kReaderAddress = "10.77.0.2";

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
  return values[at];
}

QByteArray photoBytes(int seed) {
  QByteArray bytes(kPhotoBytes, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + seed * 7) & 0xff);
  return bytes;
}

std::string uuidOf(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "6f1c2d3e-4a5b-4c6d-8e7f-%012d", n);
  return text;
}

// The account server's device routes as a small model: registrations, one-use tickets and their
// consumption, each answer 20 to 50 ms late as a real round trip would be.
struct DeviceRoutes {
  std::map<std::string, Json> registrations;
  std::map<std::string, std::string> tickets;  // ticket -> asset id
  std::map<std::string, std::string> sha;      // asset id -> digest
  int next = 0;

  static Task<Json> answer(DeviceRoutes* self, std::string path, std::optional<Json> body) {
    const auto later = [] { return korvel::appClock().sleep(std::chrono::milliseconds(QRandomGenerator::global()->bounded(20, 51))); };
    const std::string expires =
        korvel::cloudMediaTime(korvel::appClock().epochMicros() + std::chrono::microseconds(1h).count());
    if (path == "/api/korvel/devices" && body) {
      Json entry = *body;
      entry["expires"] = expires;
      self->registrations[text(entry)] = entry;
      co_return Json::object();
    }
    if (path == "/api/korvel/devices") {
      Json listed = Json::array();
      for (const auto& [id, entry] : self->registrations) listed.push_back(entry);
      co_return Json{{"devices", listed}};
    }
    if (path == "/api/korvel/devices/tickets" && body) {
      co_await later();
      const std::string id = body->value("asset_id", "");
      std::string ticket = std::to_string(++self->next);
      ticket.insert(0, 43 - ticket.size(), 'k');
      self->tickets[ticket] = id;
      co_return Json{{"ticket", ticket}, {"expires", expires}, {"sha256", self->sha[id]}};
    }
    if (path == "/api/korvel/devices/consume" && body) {
      co_await later();
      const std::string id = body->value("asset_id", "");
      const auto it = self->tickets.find(body->value("ticket", ""));
      const bool allowed = it != self->tickets.end() && it->second == id;
      if (allowed) self->tickets.erase(it);
      co_return Json{{"allowed", allowed}, {"sha256", self->sha[id]}};
    }
    throw std::runtime_error("not routed: " + path);
  }
  static std::string text(const Json& entry) { return entry.value("device_id", ""); }
};

struct Device {
  QTemporaryDir support;
  std::shared_ptr<korvel::KorvelApi> api;
  std::shared_ptr<korvel::CloudMediaCache> cache;

  void start(DeviceRoutes& routes, const char* address, const char* name) {
    api = korvel::KorvelApi::create({.base = kOrigin + "/api/korvel", .token = kToken, .fingerprint = std::nullopt,
                                     .diagnostics = nullptr});
    api->workspace = "cloud:" + kAccount;
    api->remoteWorkspace = true;
    korvel::CloudMediaOptions options;
    options.session = [] { return korvel::CloudMediaSession{kAccount, kToken, kOrigin}; };
    DeviceRoutes* model = &routes;
    options.request = [model](std::string path, std::optional<Json> body) {
      return DeviceRoutes::answer(model, std::move(path), std::move(body));
    };
    options.watchIdentity = [](std::function<void()>) { return [] {}; };
    options.supportFolder = support.path();
    const QString interface = QString::fromLatin1(name);
    const QHostAddress at{QString::fromLatin1(address)};
    options.interfaces = [interface, at] { return std::vector<korvel::LanInterface>{{interface, {at}}}; };
    options.secureStore = std::make_shared<korvel::testing::MemorySecureStore>();
    cache = korvel::CloudMediaCache::create(std::move(options));
    await(cache->start(api));
  }
  QString mediaFolder() const { return support.path() + "/cloud-media-v1/" + QString::fromStdString(kAccount); }
  QString fileOf(const std::string& id) const { return mediaFolder() + "/" + QString::fromStdString(id) + ".media"; }
};

// Runs the loop until `done` holds or `limit` passes.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void BM_NearbyHitEndToEnd(benchmark::State& state) {
  if (!korvel::LanMediaServer::listen(korvel::newTlsIdentity(korvel::appClock().epochMicros()),
                                      QHostAddress(QString::fromLatin1(kHolderAddress)))) {
    state.SkipWithError("10.77.0.1 is not on this machine: run in the private network (see the file's head)");
    return;
  }
  DeviceRoutes routes;
  Device holder;
  Device reader;
  std::vector<std::string> ids;
  std::map<std::string, QByteArray> bytesOf;
  QDir().mkpath(holder.mediaFolder());
  for (int i = 0; i < kPhotos; ++i) {
    const std::string id = uuidOf(i + 1);
    const QByteArray bytes = photoBytes(i);
    const std::string digest = korvel::sha256HexOfBytes(bytes);
    routes.sha[id] = digest;
    const korvel::CloudAssetInfo info{id, digest, "image/png",
                                      korvel::appClock().epochMicros() + std::chrono::microseconds(1h).count()};
    QFile out(holder.fileOf(id));
    if (!out.open(QIODevice::WriteOnly)) {
      state.SkipWithError("could not write the holder's photo");
      return;
    }
    out.write(korvel::encodeCloudMedia(info, bytes));
    ids.push_back(id);
    bytesOf[id] = bytes;
  }
  holder.start(routes, kHolderAddress, "en0");
  reader.start(routes, kReaderAddress, "en1");
  if (!runUntil([&] { return routes.registrations.size() == 2 && holder.cache->lanEndpoint(); }, 60s) ||
      !runUntil([&] { return holder.cache->advertised().size() == std::size_t(kPhotos); }, 60s)) {
    state.SkipWithError("the holder never registered its photos");
    return;
  }

  // The opened slideshow's record carries each photo's digest, as the App's does.
  Json slides = Json::array();
  Json delivery = Json::object();
  for (const std::string& id : ids) {
    slides.push_back(Json{{"asset", id}});
    delivery[id] = Json{{"id", id},
                        {"sha256", routes.sha[id]},
                        {"content_type", "image/png"},
                        {"expires", korvel::cloudMediaTime(korvel::appClock().epochMicros() +
                                                           std::chrono::microseconds(1h).count())}};
  }
  await(reader.cache->openedProject(Json{{"id", "bench"}, {"slides", slides}, {"delivery_assets", delivery}}, true));

  std::vector<double> hits;
  int misses = 0;
  std::size_t next = 0;
  int inWindow = 0;
  double longestStall = 0;
  for (auto _ : state) {
    // The holder answers at most 15 requests in 5 s: a pause between groups keeps every request
    // inside that allowance, off the clock.
    if (inWindow == 14) {
      state.PauseTiming();
      runUntil([] { return false; }, 5200ms);
      inWindow = 0;
      state.ResumeTiming();
    }
    ++inWindow;
    const std::string id = ids[next++ % ids.size()];
    korvel::bench::StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    QByteArray got;
    try {
      got = await(reader.cache->read("/assets/" + id));
    } catch (const std::exception&) {
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    longestStall = std::max(longestStall, stall.milliseconds());
    if (got != bytesOf[id]) misses++;
    else hits.push_back(ms);
    state.PauseTiming();
    // The reader forgets the photo again, so the next round of the same id is a nearby hit too.
    runUntil([&] { return QFileInfo::exists(reader.fileOf(id)); }, 2s);
    QFile::remove(reader.fileOf(id));
    state.ResumeTiming();
  }
  state.counters["p50_ms"] = percentile(hits, 0.50);
  state.counters["p95_ms"] = percentile(hits, 0.95);
  state.counters["budget_ms"] = 225;
  state.counters["not_nearby"] = misses;
  state.counters["ui_stall_ms"] = longestStall;
  await(reader.cache->dispose());
  await(holder.cache->dispose());
}
BENCHMARK(BM_NearbyHitEndToEnd)->Iterations(56)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a pinned TLS GET of the same 128 KiB from a server with the same kind of
// certificate, the connection new each time as the nearby fetch's is, answered at once.
void BM_NearbyBarePinnedTlsGet(benchmark::State& state) {
  const korvel::TlsIdentity identity = korvel::newTlsIdentity(korvel::appClock().epochMicros());
  QHostAddress address(QString::fromLatin1(kHolderAddress));
  std::shared_ptr<korvel::LanMediaServer> server = korvel::LanMediaServer::listen(identity, address);
  if (!server) {
    address = QHostAddress::LocalHost;
    server = korvel::LanMediaServer::listen(identity, address);
  }
  if (!server) {
    state.SkipWithError("no listener");
    return;
  }
  const QByteArray body = photoBytes(1);
  server->onRequest = [body](std::shared_ptr<korvel::LanMediaExchange> exchange) {
    [](std::shared_ptr<korvel::LanMediaExchange> exchange, QByteArray body) -> Task<> {
      exchange->sendHead(200, {{"content-type", "image/png"}, {"content-length", QByteArray::number(body.size())}});
      for (qsizetype at = 0; at < body.size(); at += 131072)
        if (!co_await exchange->write(body.mid(at, 131072), 2s)) co_return;
      co_await exchange->close(2s);
    }(exchange, body);
  };
  const std::string url = "https://" + address.toString().toStdString() + ":" + std::to_string(server->port()) + "/media/x";
  korvel::HttpClientOptions options;
  options.fingerprint = identity.certificateSha256;
  options.pinnedHost = address.toString().toStdString();
  options.pinnedPort = server->port();
  options.pinnedValidity = true;
  options.connectTimeout = 700ms;
  options.connectionsPerHost = 1;
  std::shared_ptr<korvel::HttpClient> client = korvel::HttpClient::create(std::move(options));
  for (auto _ : state) {
    korvel::Completer<void> ended;
    std::exception_ptr failure;
    korvel::HttpTransferEvents events;
    events.end = [&](std::exception_ptr error) {
      failure = error;
      ended.complete();
    };
    auto transfer = client->start(korvel::HttpRequest{"GET", url, {}, std::nullopt, true}, body.size() + 1, std::move(events));
    await(ended.wait());
    if (failure || transfer->takeBody() != body) {
      state.SkipWithError("the GET failed");
      break;
    }
  }
  client->close();
  server->close();
}
BENCHMARK(BM_NearbyBarePinnedTlsGet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Making the LAN server's RSA-2048 key and certificate (on a short-lived worker in the App).
void BM_NearbyCertificateMaking(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(korvel::newTlsIdentity(korvel::appClock().epochMicros()));
}
BENCHMARK(BM_NearbyCertificateMaking)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
