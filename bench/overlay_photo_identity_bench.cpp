// Source digests of a 20-photo selection off the cloud, where every photo's full bytes are hashed
// (through the in-process test processor), beside hashing the same bytes directly, with the
// longest time the UI thread's event loop went without a turn.
#include "bench_tasks.h"

#include "api/korvel_api.h"
#include "overlay_tasks/overlay_request_client.h"
#include "support/fake_overlay_processor.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

constexpr int kPhotos = 20;
// A multiple of 4, so filling the buffer as 32-bit words leaves no byte unset. Twenty photos of 8
// MiB keep 160 MiB in memory for as long as the selection lives.
constexpr qsizetype kPhotoBytes = 8 * 1024 * 1024;

struct Selection {
  std::shared_ptr<testing::FakeOverlayProcessor> processor = std::make_shared<testing::FakeOverlayProcessor>();
  std::vector<std::string> paths;

  Selection() {
    // The fixed seed gives the same bytes on every run, while the one generator running on through
    // the loop makes each photo's content differ from the last.
    QRandomGenerator random(7);
    for (int i = 0; i < kPhotos; ++i) {
      QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
      random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
      const std::string path = "/assets/photo-" + std::to_string(i) + ".jpg";
      processor->assets[path] = bytes;
      paths.push_back(path);
    }
  }
};

// Built on the first call and shared by both benchmarks, so they hash the same bytes. Each asks
// for it before its timed loop, which keeps the filling out of the figures.
Selection& selection() {
  static Selection shared;
  return shared;
}

// The client and paths are taken by value so that the coroutine's frame owns them across
// suspensions. Photos are identified strictly one after another. A digest counts when it has 64
// characters, the length of a SHA-256 in hex, so a full pass returns 20.
Task<int> identities(std::shared_ptr<OverlayRequestClient> client, std::vector<std::string> paths) {
  int hashed = 0;
  for (const std::string& path : paths) {
    auto identifying = client->photoIdentity(path);
    const std::string digest = co_await std::move(identifying);
    hashed += digest.size() == 64;
  }
  co_return hashed;
}

void BM_OverlayPhotoIdentity(benchmark::State& state) {
  Selection& photos = selection();
  auto api = KorvelApi::create();
  api->workspace = "linked:bench";
  api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(photos.processor);
  auto noPreferences = [] { return std::shared_ptr<PreferenceStore>(); };
  double longest = 0;
  for (auto _ : state) {
    // A new client for each pass, so nothing held by the previous one can shorten the hashing.
    auto client = OverlayRequestClient::create(api, "p", noPreferences);
    bench::StallMeter meter;
    const int hashed = bench::await(identities(client, photos.paths));
    longest = std::max(longest, meter.milliseconds());
    benchmark::DoNotOptimize(hashed);
    photos.processor->log.clear();
  }
  state.counters["ui_longest_ms"] = longest;
  state.SetBytesProcessed(state.iterations() * kPhotos * kPhotoBytes);
}
BENCHMARK(BM_OverlayPhotoIdentity)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayPhotoIdentityDirectHash(benchmark::State& state) {
  Selection& photos = selection();
  for (auto _ : state) {
    for (const std::string& path : photos.paths) {
      benchmark::DoNotOptimize(QCryptographicHash::hash(photos.processor->assets[path], QCryptographicHash::Sha256));
    }
  }
  state.SetBytesProcessed(state.iterations() * kPhotos * kPhotoBytes);
}
BENCHMARK(BM_OverlayPhotoIdentityDirectHash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvel
