// Library sync runs of the unified library over three loopback peers that already hold the same
// 500 slideshows as the device:
//  - BM_ConvergedLibraryRun: one `synchronize` run (health checks, the three exchanges two at a
//    time, the reconciliation and the status line); counters: device and peer catalog reads
//    beyond the exchanges' own (0 when the settled catalogs are reused).
//  - BM_ThreeExchangesAlone: the same three exchanges, two at a time, with nothing around them.
#include "api/korvel_api.h"
#include "base/json.h"
#include "device_backend/local_catalog_snapshot_guard.h"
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

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::KorvelApi;
using korvel::MobileKorvel;
using korvel::NetworkSync;
using korvel::bench::await;

// The device as the router reaches it: its own creator profile, catalog reads counted, and the
// library's check of a settled catalog passed on.
class CountingDevice final : public korvel::LocalImageStore, public korvel::LocalCatalogSnapshotGuard {
 public:
  // The library is kept twice: inner_ answers image bytes, the store identity and the catalog
  // check directly, while requests pass through profiled_, an OwnProfileStore around the same
  // library. `inner` is copied for both, so only `profile` may be moved.
  CountingDevice(std::shared_ptr<MobileKorvel> inner, std::shared_ptr<korvel::testing::EnvelopeProfile> profile)
      : inner_(inner), profiled_(std::make_shared<korvel::testing::OwnProfileStore>(inner, std::move(profile))) {}
  bool handles(const std::string& path) const override { return inner_->handles(path); }
  korvel::Task<Json> request(std::string method, std::string path, Body body,
                             std::optional<korvel::KorvelQuery> query) override {
    // Counts on entry, before the request is forwarded, and only for this exact method and path.
    if (method == "GET" && path == "/network/catalog") ++catalogReads;
    return profiled_->request(std::move(method), std::move(path), std::move(body), std::move(query));
  }
  korvel::Task<QByteArray> bytes(std::string path) override { return inner_->bytes(std::move(path)); }
  std::optional<std::string> imageStoreIdentity() const override { return inner_->imageStoreIdentity(); }
  // Goes straight to the library and leaves catalogReads alone, so checking a settled catalog is
  // never counted as reading it.
  bool catalogSnapshotCurrent(const Json& entries) override { return inner_->catalogSnapshotCurrent(entries); }
  // A running total that is not reset; the benchmarks subtract the value they saw before their
  // loop.
  int catalogReads = 0;

 private:
  std::shared_ptr<MobileKorvel> inner_;
  std::shared_ptr<korvel::testing::OwnProfileStore> profiled_;
};

korvel::testing::LoopbackPeerOptions peerOptions(std::string serverId) {
  korvel::testing::LoopbackPeerOptions options;
  options.serverId = std::move(serverId);
  return options;
}

// Members are initialised in the order they are declared, and many need an earlier one: the
// platform stands before the library opens, deviceDir before mobile, mobile and deviceProfile
// before store, and store before device. Moving one up would make it read a member that does not
// exist yet.
struct ConvergedLibrary {
  korvel::testing::ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> mobile = await(MobileKorvel::open(deviceDir.path(), Json::object()));
  std::shared_ptr<korvel::testing::EnvelopeProfile> deviceProfile = std::make_shared<korvel::testing::EnvelopeProfile>();
  std::shared_ptr<korvel::testing::EnvelopeProfile> peerProfile = std::make_shared<korvel::testing::EnvelopeProfile>();
  std::shared_ptr<CountingDevice> store = std::make_shared<CountingDevice>(mobile, deviceProfile);
  // The lambda runs at once during construction and reads `store` through `this`, so store must
  // stay declared above.
  std::shared_ptr<KorvelApi> device = [this] {
    auto api = KorvelApi::create();
    api->localStore = store;
    return api;
  }();
  std::vector<std::unique_ptr<korvel::testing::LoopbackKorvelPeer>> servers = [] {
    std::vector<std::unique_ptr<korvel::testing::LoopbackKorvelPeer>> out;
    for (const char* id : {"loopback-korvel", "pc-one", "pc-two"})
      out.push_back(std::make_unique<korvel::testing::LoopbackKorvelPeer>(peerOptions(id)));
    return out;
  }();
  std::shared_ptr<korvel::testing::MemoryPreferenceStore> preferences = std::make_shared<korvel::testing::MemoryPreferenceStore>();
  std::shared_ptr<korvel::KorvelDiagnostics> diagnostics = std::make_shared<korvel::KorvelDiagnostics>(
      korvel::KorvelDiagnostics::Options{.preferences = [p = preferences] { return p; }});
  std::shared_ptr<korvel::LinkedKorvel> library;

  ConvergedLibrary() {
    // This setting is process-wide and serves the peers with peerProfile; the device keeps
    // deviceProfile through its own store, so the two sides do not share a profile.
    korvel::device_routes::setDeviceCreatorProfile([profile = peerProfile] { return profile; });
    // A fixed list with one interface keeps the run independent of the host's real network.
    korvel::setNetworkInterfaceLister([] {
      return std::vector<korvel::NetworkInterfaceEntry>{{"en0", {QHostAddress(QStringLiteral("192.168.1.7"))}}};
    });
    // Stored before the first run, so that the converging runs below have the 500 slideshows to
    // copy to the peers.
    korvel::bench::storeTinySlideshows(*mobile, 500);
    library = std::make_shared<korvel::LinkedKorvel>(
        device, mobile->sourceId(),
        korvel::LinkedKorvelOptions{.openPreferences = [p = preferences] { return p; }, .diagnostics = diagnostics});
    await(library->restore());
    // Names and ids pair with `servers` by index: servers[0], whose own id is "loopback-korvel",
    // is linked under kMacPeerId as "This Mac".
    const char* ids3[] = {korvel::kMacPeerId, "pc-one", "pc-two"};
    const char* names[] = {"This Mac", "PC one", "PC two"};
    for (int i = 0; i < 3; ++i) {
      // 500 slideshows are about to pass through each peer, and both benchmarks need just the
      // number and kind of requests, not their bodies.
      servers[i]->keepBodies(false);
      library->addPeer(std::make_shared<korvel::LinkedPeer>(servers[i]->client(), ids3[i], names[i]));
    }
    if (library->syncTimer) library->syncTimer->stop();
    // Stops at the first "Up to date", after four runs at most. The constructor does not fail if
    // that status never comes, so a benchmark has to check it.
    for (int run = 0; run < 4 && !library->syncStatus.starts_with("Up to date"); ++run) await(library->synchronize(true));
    // Stopped once more after the runs, so that no timed run starts in the middle of a
    // measurement.
    if (library->syncTimer) library->syncTimer->stop();
  }
};

// Built on the first call and shared by both benchmarks. They call it before their loops, so the
// costly setup is never timed.
ConvergedLibrary& converged() {
  static ConvergedLibrary* library = korvel::bench::keptForTheRun(new ConvergedLibrary());
  return *library;
}

// Sums the log lengths of all peers since they started, so callers take a difference of two
// readings.
std::size_t peerRequests(const ConvergedLibrary& c) {
  std::size_t n = 0;
  for (const auto& s : c.servers) n += s->logSize();
  return n;
}

int peerCatalogReads(const ConvergedLibrary& c) {
  int n = 0;
  for (const auto& s : c.servers) n += s->count("GET", "/network/catalog");
  return n;
}

void BM_ConvergedLibraryRun(benchmark::State& state) {
  ConvergedLibrary& c = converged();
  // Without this check the loop would time the copying of slideshows instead of a settled run.
  if (!c.library->syncStatus.starts_with("Up to date")) {
    state.SkipWithError(("the library did not converge: " + c.library->syncStatus).c_str());
    return;
  }
  // The exchanges' own reads, measured once: a quiet exchange reads each side's catalog once.
  const int deviceBefore = c.store->catalogReads;
  // Read after converged() has returned, so the requests of the setup stay out of the counters.
  const int peerBefore = peerCatalogReads(c);
  const std::size_t requestsBefore = peerRequests(c);
  int runs = 0;
  for (auto _ : state) {
    await(c.library->synchronize());
    if (c.library->syncTimer) c.library->syncTimer->stop();
    ++runs;
  }
  // The cast comes before the division and keeps fractions: 3 reads over 2 runs give 1.5, not 1.
  state.counters["deviceCatalogReadsPerRun"] = double(c.store->catalogReads - deviceBefore) / runs;
  state.counters["peerCatalogReadsPerRun"] = double(peerCatalogReads(c) - peerBefore) / runs;
  state.counters["peerRequestsPerRun"] = double(peerRequests(c) - requestsBefore) / runs;
  // Checked again because a run inside the loop may have ended with another status; its timings
  // would not describe a settled library.
  if (!c.library->syncStatus.starts_with("Up to date")) state.SkipWithError(c.library->syncStatus.c_str());
}
// Wall time, since a run also waits for loopback answers, which CPU time would leave out.
BENCHMARK(BM_ConvergedLibraryRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both workers draw from one shared index. With three peers they take 0 and 1, and whichever
// finishes first takes 2. The index is read and advanced before the worker suspends, and it is a
// plain number, so both must resume on the same thread.
korvel::Task<> worker(std::shared_ptr<KorvelApi> device, std::vector<std::shared_ptr<KorvelApi>> peers,
                      std::shared_ptr<std::size_t> next) {
  while (*next < peers.size()) {
    auto exchanging = NetworkSync::exchange(device, peers[(*next)++]);
    co_await std::move(exchanging);
  }
}

// Both workers are created before either is awaited; creating the second after awaiting the first
// would run the exchanges one by one.
korvel::Task<> threeExchanges(std::shared_ptr<KorvelApi> device, std::vector<std::shared_ptr<KorvelApi>> peers) {
  auto next = std::make_shared<std::size_t>(0);
  auto first = worker(device, peers, next);
  auto second = worker(device, peers, next);
  co_await std::move(first);
  co_await std::move(second);
}

void BM_ThreeExchangesAlone(benchmark::State& state) {
  ConvergedLibrary& c = converged();
  std::vector<std::shared_ptr<KorvelApi>> peers;
  // The library's own clients are reused, so both benchmarks talk to the same peers over the same
  // links.
  for (const auto& p : c.library->peers) peers.push_back(p->api);
  const int deviceBefore = c.store->catalogReads;
  const std::size_t requestsBefore = peerRequests(c);
  int runs = 0;
  for (auto _ : state) {
    await(threeExchanges(c.device, peers));
    ++runs;
  }
  state.counters["deviceCatalogReadsPerRun"] = double(c.store->catalogReads - deviceBefore) / runs;
  state.counters["peerRequestsPerRun"] = double(peerRequests(c) - requestsBefore) / runs;
}
BENCHMARK(BM_ThreeExchangesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
