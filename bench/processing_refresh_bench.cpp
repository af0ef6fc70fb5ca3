// The processing refresh against the loopback back end of this Mac holding the same 1,000
// slideshows as the device, six of them running there, with a healthy change feed:
//  - BM_ProgressRefreshHealthyFeed: one `refreshProcessing` (the device's progress list, one peer
//    pass with focused reads of four of the six busy origins, nothing to copy); counter: the
//    peer requests per refresh (at most 4).
//  - BM_FullProgressCatalogRead: one full catalog read of the same peer, the cost a refresh
//    would pay without the feed.
// The clock stands still, so the feed's health never ages; each refresh is allowed its peer pass.
#include "api/korvel_api.h"
#include "base/json.h"
#include "device_backend/mobile_korvel.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/tailscale_network.h"
#include "linking/korvel_diagnostics.h"

#include "bench_clocks.h"
#include "bench_kept.h"
#include "bench_slideshows.h"
#include "bench_tasks.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"
#include "support/own_profile_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using korvel::Json;
using korvel::KorvelApi;
using korvel::MobileKorvel;
using korvel::bench::await;

constexpr int kSlideshows = 1000;
constexpr int kBusy = 6;

struct BusyOnMac {
  korvel::bench::StillClock clock;
  korvel::testing::ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> mobile = await(MobileKorvel::open(deviceDir.path(), Json::object()));
  std::shared_ptr<korvel::testing::EnvelopeProfile> deviceProfile = std::make_shared<korvel::testing::EnvelopeProfile>();
  std::shared_ptr<korvel::testing::EnvelopeProfile> peerProfile = std::make_shared<korvel::testing::EnvelopeProfile>();
  std::shared_ptr<KorvelApi> device = [this] {
    auto api = KorvelApi::create();
    api->localStore = std::make_shared<korvel::testing::OwnProfileStore>(mobile, deviceProfile);
    return api;
  }();
  korvel::testing::LoopbackKorvelPeer server;
  std::shared_ptr<korvel::testing::MemoryPreferenceStore> preferences = std::make_shared<korvel::testing::MemoryPreferenceStore>();
  std::shared_ptr<korvel::KorvelDiagnostics> diagnostics = std::make_shared<korvel::KorvelDiagnostics>(
      korvel::KorvelDiagnostics::Options{.preferences = [p = preferences] { return p; }});
  std::shared_ptr<korvel::LinkedKorvel> library;
  std::shared_ptr<korvel::LinkedPeer> peer;
  std::string failure;

  BusyOnMac() {
    korvel::setAppClock(&clock);
    korvel::device_routes::setDeviceCreatorProfile([profile = peerProfile] { return profile; });
    korvel::setNetworkInterfaceLister([] {
      return std::vector<korvel::NetworkInterfaceEntry>{{"en0", {QHostAddress(QStringLiteral("192.168.1.7"))}}};
    });
    server.keepBodies(false);
    server.declareFeeds(1, std::nullopt);
    const auto ids = korvel::bench::storeTinySlideshows(*mobile, kSlideshows);
    library = std::make_shared<korvel::LinkedKorvel>(
        device, mobile->sourceId(),
        korvel::LinkedKorvelOptions{.openPreferences = [p = preferences] { return p; }, .diagnostics = diagnostics});
    await(library->restore());
    peer = std::make_shared<korvel::LinkedPeer>(server.client(), korvel::kMacPeerId, "This Mac");
    library->addPeer(peer);
    if (library->syncTimer) library->syncTimer->stop();
    for (int run = 0; run < 4 && !library->syncStatus.starts_with("Up to date"); ++run) await(library->synchronize(true));
    if (library->syncTimer) library->syncTimer->stop();
    if (!library->syncStatus.starts_with("Up to date")) {
      failure = "the library did not converge: " + library->syncStatus;
      return;
    }
    // Six slideshows run on the Mac: their device copies say so and are at the Mac's revision.
    for (int i = 0; i < kBusy; ++i) {
      Json& project = mobile->project(ids[i * 97]);
      project["slides"][0]["status"] = "running";
      project["_network_execution"] = Json{{"id", peer->id()}, {"name", "This Mac"}};
    }
    std::vector<std::string> busy;
    for (int i = 0; i < kBusy; ++i) busy.push_back(ids[i * 97]);
    await(mobile->persistProjects(busy));
    // One good pass of the change feed makes it healthy.
    QElapsedTimer waited;
    waited.start();
    while (server.heldFeeds() < 1 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    server.scriptFeed(Json{{"cursor", 1}, {"changes", Json::array()}});
    while (!library->progressFeedHealthy_(peer) && waited.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!library->progressFeedHealthy_(peer)) failure = "the change feed never passed";
    if (peer->catalog.size() != std::size_t(kSlideshows)) failure = "the Mac's catalog is not the whole library";
  }
  ~BusyOnMac() { korvel::setAppClock(nullptr); }
};

BusyOnMac& busyOnMac() {
  static BusyOnMac* fixture = korvel::bench::keptForTheRun(new BusyOnMac());
  return *fixture;
}

void BM_ProgressRefreshHealthyFeed(benchmark::State& state) {
  BusyOnMac& f = busyOnMac();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  const std::size_t before = f.server.logSize();
  const auto copiesBefore = f.server.count("GET", "/network/projects/");
  int runs = 0;
  for (auto _ : state) {
    f.library->lastProgressPass.reset();  // every refresh makes its peer pass
    await(f.library->refreshProcessing(std::nullopt));
    ++runs;
  }
  state.counters["peerRequestsPerRefresh"] = double(f.server.logSize() - before) / runs;
  state.counters["copiesPerRefresh"] = double(f.server.count("GET", "/network/projects/") - copiesBefore) / runs;
  if (!f.library->progressFeedHealthy_(f.peer)) state.SkipWithError("the feed lost its health during the run");
}
BENCHMARK(BM_ProgressRefreshHealthyFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullProgressCatalogRead(benchmark::State& state) {
  BusyOnMac& f = busyOnMac();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    const Json reply = await(f.peer->api->get("/network/catalog"));
    entries = korvel::maps(reply).size();
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_FullProgressCatalogRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
