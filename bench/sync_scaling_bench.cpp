// How the sync grows, each beside its floor in the same run, with the bytes that crossed the wire:
//  - BM_QuietExchangeOf/n: an exchange between the device library and a loopback peer that both
//    hold the same n small slideshows (nothing to copy), at n = 10, 100 and 1,000; floor
//    BM_QuietExchangeFloorOf/n: the two catalog reads such an exchange cannot do without.
//  - BM_QuietExchangeWithDeletionsOf/d: the same with 10 slideshows and d deletion records that
//    both sides hold (kept for a third device not yet synced), at d = 100 and 1,000; floor
//    BM_QuietExchangeWithDeletionsFloorOf/d: the two catalog reads and reading every page of the
//    deletion records of both sides once.
//  - BM_UnifiedLibraryRunOf/p: one run of the unified library over p loopback peers that hold the
//    same 100 slideshows as the device, at p = 1, 3 and 10; floor BM_UnifiedLibraryFloorOf/p: the
//    device's catalog read once and each peer's once, two peers at a time.
//  - BM_UnifiedLibraryRunOfSlowPeers/p: the same runs while every read of the peers answers 300 ms
//    late; its requests beside BM_UnifiedLibraryRunOf's.
// Counters: bytes in and out of the loopback peers per run, and their requests.
#include "api/korvel_api.h"
#include "base/json.h"
#include "device_backend/mobile_korvel.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/tailscale_network.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include "bench_kept.h"
#include "bench_slideshows.h"
#include "bench_tasks.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"
#include "support/own_profile_store.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::KorvelApi;
using korvel::MobileKorvel;
using korvel::NetworkSync;
using korvel::bench::await;
using korvel::testing::LoopbackKorvelPeer;

struct Traffic {
  qint64 in = 0, out = 0;
  std::size_t requests = 0;
};

Traffic trafficOf(const std::vector<const LoopbackKorvelPeer*>& peers) {
  Traffic t;
  for (const auto* p : peers) {
    t.in += p->bytesIn();
    t.out += p->bytesOut();
    t.requests += p->logSize();
  }
  return t;
}

void report(benchmark::State& state, const Traffic& before, const Traffic& after, int runs) {
  state.counters["bytes_to_peers"] = double(after.in - before.in) / runs;
  state.counters["bytes_from_peers"] = double(after.out - before.out) / runs;
  state.counters["peer_requests"] = double(after.requests - before.requests) / runs;
}

// One creator profile for every device library of this file and one for every peer: each pair,
// once exchanged, has nothing of its profiles left to send, whichever pair ran last.
std::shared_ptr<korvel::testing::EnvelopeProfile> deviceProfile() {
  static auto profile = std::make_shared<korvel::testing::EnvelopeProfile>();
  return profile;
}
std::shared_ptr<korvel::testing::EnvelopeProfile> peerProfile() {
  static auto profile = std::make_shared<korvel::testing::EnvelopeProfile>();
  return profile;
}

// `count` deletion records of projects that neither side holds, 32 hex digits each.
std::vector<Json> deletionRecords(int count) {
  std::vector<Json> records;
  for (int i = 0; i < count; ++i) {
    const QByteArray seed = QByteArray::number(i);
    const std::string id = QCryptographicHash::hash("deletion-" + seed, QCryptographicHash::Md5).toHex().toStdString();
    const std::string revision =
        QCryptographicHash::hash("revision-" + seed, QCryptographicHash::Sha256).toHex().toStdString();
    records.push_back(Json{{"id", id}, {"origin", "gone-source:project-" + std::to_string(i)}, {"revisions", {revision}}});
  }
  return records;
}

korvel::Task<> deliver(std::shared_ptr<KorvelApi> api, std::vector<Json> records) {
  for (std::size_t at = 0; at < records.size(); at += 64) {
    Json page = Json::array();
    for (std::size_t i = at; i < std::min(records.size(), at + 64); ++i) page.push_back(records[i]);
    auto posting = api->post("/network/deletions", Json{{"network_snapshot_guard_version", 1}, {"events", page}});
    co_await std::move(posting);
  }
}

// The device library and a loopback peer after one exchange: both hold the same slideshows and
// deletion records.
struct QuietPair {
  korvel::testing::ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> device;
  std::shared_ptr<KorvelApi> local = KorvelApi::create();
  LoopbackKorvelPeer peer;
  std::shared_ptr<KorvelApi> remote = peer.client();

  QuietPair(int slideshows, int deletions) {
    device = await(MobileKorvel::open(deviceDir.path(), Json::object()));
    local->localStore = std::make_shared<korvel::testing::OwnProfileStore>(device, deviceProfile());
    korvel::device_routes::setDeviceCreatorProfile([] { return peerProfile(); });
    peer.keepBodies(false);
    korvel::bench::storeTinySlideshows(*device, slideshows);
    if (deletions > 0) {
      // A third device neither side has heard from yet: both keep every record for it, as a
      // user's devices do until each has synced, instead of pruning what the pair both hold.
      for (const auto& side : {local, remote})
        await(side->post("/network/deletions/ack", Json{{"peer", "unsynced-device"}, {"ids", Json::array()}}));
      await(deliver(local, deletionRecords(deletions)));
    }
    await(NetworkSync::exchange(local, remote));
  }
};

QuietPair& quietPair(int slideshows, int deletions) {
  static std::map<std::pair<int, int>, QuietPair*> made;
  QuietPair*& pair = made[{slideshows, deletions}];
  if (!pair) pair = korvel::bench::keptForTheRun(new QuietPair(slideshows, deletions));
  return *pair;
}

void quietExchange(benchmark::State& state, int slideshows, int deletions) {
  QuietPair& pair = quietPair(slideshows, deletions);
  const Traffic before = trafficOf({&pair.peer});
  int runs = 0;
  for (auto _ : state) {
    await(NetworkSync::exchange(pair.local, pair.remote));
    ++runs;
  }
  report(state, before, trafficOf({&pair.peer}), runs);
}

korvel::Task<std::size_t> readAllDeletions(std::shared_ptr<KorvelApi> api) {
  std::size_t read = 0;
  std::string after;
  for (;;) {
    auto reading = api->get("/network/deletions", korvel::KorvelQuery{{"after", after}});
    const Json page = co_await std::move(reading);
    const Json& events = page["events"];
    if (!events.is_array() || events.empty()) break;
    read += events.size();
    after = events.back()["id"].get<std::string>();
  }
  co_return read;
}

void quietFloor(benchmark::State& state, int slideshows, int deletions) {
  QuietPair& pair = quietPair(slideshows, deletions);
  const Traffic before = trafficOf({&pair.peer});
  int runs = 0;
  for (auto _ : state) {
    const Json mine = await(pair.local->get("/network/catalog"));
    const Json theirs = await(pair.remote->get("/network/catalog"));
    if (int(mine.size()) != slideshows || int(theirs.size()) != slideshows)
      state.SkipWithError("the two libraries do not hold the same slideshows");
    if (deletions > 0) {
      const std::size_t a = await(readAllDeletions(pair.local));
      const std::size_t b = await(readAllDeletions(pair.remote));
      if (int(a) != deletions || int(b) != deletions) state.SkipWithError("the two sides do not hold the same records");
    }
    ++runs;
  }
  report(state, before, trafficOf({&pair.peer}), runs);
}

void BM_QuietExchangeOf(benchmark::State& state) { quietExchange(state, int(state.range(0)), 0); }
void BM_QuietExchangeFloorOf(benchmark::State& state) { quietFloor(state, int(state.range(0)), 0); }
void BM_QuietExchangeWithDeletionsOf(benchmark::State& state) { quietExchange(state, 10, int(state.range(0))); }
void BM_QuietExchangeWithDeletionsFloorOf(benchmark::State& state) { quietFloor(state, 10, int(state.range(0))); }

BENCHMARK(BM_QuietExchangeOf)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuietExchangeFloorOf)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuietExchangeWithDeletionsOf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuietExchangeWithDeletionsFloorOf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The unified library ----

struct UnifiedLibrary {
  korvel::testing::ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> mobile = await(MobileKorvel::open(deviceDir.path(), Json::object()));
  std::shared_ptr<KorvelApi> device = KorvelApi::create();
  std::vector<std::unique_ptr<LoopbackKorvelPeer>> servers;
  std::shared_ptr<korvel::testing::MemoryPreferenceStore> preferences =
      std::make_shared<korvel::testing::MemoryPreferenceStore>();
  std::shared_ptr<korvel::KorvelDiagnostics> diagnostics = std::make_shared<korvel::KorvelDiagnostics>(
      korvel::KorvelDiagnostics::Options{.preferences = [p = preferences] { return p; }});
  std::shared_ptr<korvel::LinkedKorvel> library;

  explicit UnifiedLibrary(int peers) {
    device->localStore = std::make_shared<korvel::testing::OwnProfileStore>(mobile, deviceProfile());
    korvel::device_routes::setDeviceCreatorProfile([] { return peerProfile(); });
    korvel::setNetworkInterfaceLister([] {
      return std::vector<korvel::NetworkInterfaceEntry>{{"en0", {QHostAddress(QStringLiteral("192.168.1.7"))}}};
    });
    korvel::bench::storeTinySlideshows(*mobile, 100);
    library = std::make_shared<korvel::LinkedKorvel>(
        device, mobile->sourceId(),
        korvel::LinkedKorvelOptions{.openPreferences = [p = preferences] { return p; }, .diagnostics = diagnostics});
    await(library->restore());
    for (int i = 0; i < peers; ++i) {
      korvel::testing::LoopbackPeerOptions options;
      options.serverId = i == 0 ? "loopback-korvel" : "pc-" + std::to_string(i);
      servers.push_back(std::make_unique<LoopbackKorvelPeer>(options));
      servers.back()->keepBodies(false);
      const std::string id = i == 0 ? std::string(korvel::kMacPeerId) : options.serverId;
      library->addPeer(std::make_shared<korvel::LinkedPeer>(servers.back()->client(), id, "Peer " + std::to_string(i)));
    }
    // Each added peer asks for a run 150 ms later; on a busy machine that run starts while peers
    // are still being made and ends "Up to date" over the ones it took. Runs go on until every
    // peer holds the whole library, or a measured run would be the first copy to the late ones.
    for (int run = 0; run < 6 && !converged(); ++run) await(library->synchronize(true));
    if (library->syncTimer) library->syncTimer->stop();
  }

  // Every peer was synced and holds the device's 100 slideshows, and no run is under way.
  bool converged() const {
    if (library->syncRun || !library->syncStatus.starts_with("Up to date")) return false;
    for (const auto& p : library->peers)
      if (!p->online || p->syncIssue || p->catalog.size() != 100) return false;
    return true;
  }

  std::vector<const LoopbackKorvelPeer*> peers() const {
    std::vector<const LoopbackKorvelPeer*> out;
    for (const auto& s : servers) out.push_back(s.get());
    return out;
  }
};

UnifiedLibrary& unifiedLibrary(int peers) {
  static std::map<int, UnifiedLibrary*> made;
  UnifiedLibrary*& library = made[peers];
  if (!library) library = korvel::bench::keptForTheRun(new UnifiedLibrary(peers));
  return *library;
}

void unifiedLibraryRun(benchmark::State& state, int replyDelayMs) {
  UnifiedLibrary& u = unifiedLibrary(int(state.range(0)));
  if (!u.converged()) {
    state.SkipWithError(("the library did not converge: " + u.library->syncStatus).c_str());
    return;
  }
  if (replyDelayMs > 0)
    for (const auto& server : u.servers)
      for (const char* path : {"/config", "/caption/settings", "/creator/profile", "/network/catalog",
                               "/network/deletions", "/network/completions", "/network/edit-journal"})
        server->inject("GET", path, LoopbackKorvelPeer::Injection::delayed(replyDelayMs));
  const Traffic before = trafficOf(u.peers());
  int runs = 0;
  for (auto _ : state) {
    await(u.library->synchronize());
    if (u.library->syncTimer) u.library->syncTimer->stop();
    ++runs;
  }
  report(state, before, trafficOf(u.peers()), runs);
  for (const auto& server : u.servers) server->clearInjections();
  if (!u.library->syncStatus.starts_with("Up to date")) state.SkipWithError(u.library->syncStatus.c_str());
}

void BM_UnifiedLibraryRunOf(benchmark::State& state) { unifiedLibraryRun(state, 0); }
BENCHMARK(BM_UnifiedLibraryRunOf)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same runs over peers whose every read answers 300 ms late (a slow network or a busy
// server): the requests per run stay those of quick peers, plus at most one health check each.
void BM_UnifiedLibraryRunOfSlowPeers(benchmark::State& state) { unifiedLibraryRun(state, 300); }
BENCHMARK(BM_UnifiedLibraryRunOfSlowPeers)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

korvel::Task<> catalogReader(std::vector<std::shared_ptr<KorvelApi>> peers, std::shared_ptr<std::size_t> next) {
  while (*next < peers.size()) {
    auto reading = peers[(*next)++]->get("/network/catalog");
    co_await std::move(reading);
  }
}

korvel::Task<> catalogReads(std::shared_ptr<KorvelApi> device, std::vector<std::shared_ptr<KorvelApi>> peers) {
  auto own = device->get("/network/catalog");
  co_await std::move(own);
  auto next = std::make_shared<std::size_t>(0);
  auto first = catalogReader(peers, next);
  auto second = catalogReader(peers, next);
  co_await std::move(first);
  co_await std::move(second);
}

void BM_UnifiedLibraryFloorOf(benchmark::State& state) {
  UnifiedLibrary& u = unifiedLibrary(int(state.range(0)));
  std::vector<std::shared_ptr<KorvelApi>> peers;
  for (const auto& p : u.library->peers) peers.push_back(p->api);
  const Traffic before = trafficOf(u.peers());
  int runs = 0;
  for (auto _ : state) {
    await(catalogReads(u.device, peers));
    ++runs;
  }
  report(state, before, trafficOf(u.peers()), runs);
}
BENCHMARK(BM_UnifiedLibraryFloorOf)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
