// The unified project list of 1,000 device projects beside 3 linked servers of 1,000 catalog
// entries each (half of them at the device's revision), against the device's own GET "/projects"
// alone, with the longest time the UI thread's event loop went without a turn.
#include "bench_tasks.h"

#include "device_backend/mobile_korvel.h"
#include "linked_library/linked_korvel.h"
#include "photos/korvel_display_revision.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using korvel::Json;
using korvel::text;

constexpr int kProjects = 1000;
constexpr int kPeers = 3;

// The fixture is built in layers: a seeded device, a client that has it as local store, the linked
// library over that client, then three peers whose catalogs derive from the device's own listing.
// Every peer therefore carries the ids of all 1,000 device projects, and the unified list has
// overlapping entries to reconcile instead of 4,000 unrelated ones.
struct UnifiedLibrary {
  QTemporaryDir dir;
  std::shared_ptr<korvel::MobileKorvel> device;
  std::shared_ptr<korvel::KorvelApi> client = korvel::KorvelApi::create();
  std::shared_ptr<korvel::LinkedKorvel> library;

  UnifiedLibrary() {
    Json state{{"projects", Json::object()}, {"products", Json::object()}, {"jobs", Json::object()}, {"source_id", "bench"}};
    for (int p = 0; p < kProjects; ++p) {
      const std::string id = "project-" + std::to_string(p);
      Json slides = Json::array();
      for (int s = 0; s < 8; ++s)
        slides.push_back(Json{{"id", "s" + std::to_string(s)},
                              {"status", "complete"},
                              {"title", "Photo " + std::to_string(s)},
                              {"prompt", "A bright counter with the product, photo " + std::to_string(s)},
                              {"asset", "assets/" + id + "/s" + std::to_string(s) + ".png"}});
      // Project 0 gets the newest time, and project 999 gets 1,799,999,001, so no two projects tie
      // when ordered by time.
      state["projects"][id] = Json{{"id", id}, {"name", "Serum " + std::to_string(p)},
                                   {"updated", 1'800'000'000.0 - p}, {"slides", slides}};
    }
    device = std::make_shared<korvel::MobileKorvel>(dir.path(), Json::object(), state, true);
    client->localStore = device;
    library = std::make_shared<korvel::LinkedKorvel>(client, "bench", korvel::LinkedKorvelOptions{
                                                                          .openPreferences = [] { return nullptr; },
                                                                          .diagnostics = nullptr});
    const Json listed = korvel::bench::await(client->get("/projects"));
    for (int n = 0; n < kPeers; ++n) {
      // Peers are marked online and given their catalogs by hand below, so the setup needs no
      // server behind this address.
      auto api = korvel::KorvelApi::create({.base = "http://127.0.0.1:9", .token = "bench-token-" + std::to_string(n),
                                            .fingerprint = std::nullopt, .diagnostics = nullptr});
      auto peer = std::make_shared<korvel::LinkedPeer>(api, "peer-" + std::to_string(n), "Peer " + std::to_string(n));
      peer->online = true;
      int i = 0;
      for (const Json& project : listed) {
        // The counter restarts for each peer, so even positions (0, 2, ...) carry the device's
        // digest and odd ones a revision that differs: 500 of each per peer, at the same positions
        // in all three. The digest is taken under "bench", the source id the device state was
        // seeded with.
        const std::string revision = i++ % 2 ? "elsewhere" : korvel::korvelDisplayRevisions().digest(project, "bench");
        peer->catalog.push_back(Json{{"id", text(project, "id")},
                                     {"origin", "bench:" + text(project, "id")},
                                     {"revision", revision},
                                     {"assets_ready", true}});
      }
      library->addPeer(peer);
    }
    // A periodic sync would otherwise get turns while the benchmarks wait in the event loop, and
    // would count in their times.
    if (library->syncTimer) library->syncTimer->stop();
  }
  // The library is disposed while the client, the device and the temporary folder, which are all
  // declared before it, still exist.
  ~UnifiedLibrary() { library->dispose(); }
};

void BM_DeviceProjectsAlone(benchmark::State& state) {
  UnifiedLibrary u;
  for (auto _ : state) {
    korvel::bench::QueueStallMeter stall;
    benchmark::DoNotOptimize(korvel::bench::await(u.client->get("/projects")));
    // Assigned on each pass, so the reported value is that of the last read.
    state.counters["longest_stretch_ms"] = stall.milliseconds();
  }
}
BENCHMARK(BM_DeviceProjectsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0 sends no query at all, and argument 1 asks for the list with dashboard=1.
void BM_UnifiedProjectLibrary(benchmark::State& state) {
  UnifiedLibrary u;
  const bool dashboard = state.range(0) == 1;
  for (auto _ : state) {
    // A write between reads, so that each read decorates afresh instead of joining the last one.
    ++u.library->mutations;
    korvel::bench::QueueStallMeter stall;
    std::optional<korvel::KorvelQuery> query;
    if (dashboard) query = korvel::KorvelQuery{{"dashboard", "1"}};
    benchmark::DoNotOptimize(korvel::bench::await(u.library->request("GET", "/projects", Json(), query)));
    state.counters["longest_stretch_ms"] = stall.milliseconds();
  }
}
BENCHMARK(BM_UnifiedProjectLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
