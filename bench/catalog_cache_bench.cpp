// The catalog of 600 projects of 10 photos each: snapshots through the catalog cache and the
// asset readiness pass, cold (every file hashed, every snapshot built) and warm (nothing
// changed), against building the same snapshots alone, with the longest time the UI thread's
// event loop went without a turn.
#include "bench_tasks.h"

#include "device_backend/mobile_korvel.h"
#include "sync/catalog_snapshots.h"
#include "sync/project_records.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The readiness pass that the catalog route runs.
class MobileKorvelProbe {
 public:
  static Task<std::map<std::string, bool>> catalogReadiness(MobileKorvel& library,
                                                            std::vector<std::vector<std::string>> rows) {
    return library.catalogAssetReadiness_(std::move(rows));
  }
};

}  // namespace korvel

namespace {

using korvel::Json;

constexpr int kProjects = 600;
constexpr int kAssets = 10;

struct Catalog {
  QTemporaryDir dir;
  Json state{{"projects", Json::object()}, {"products", Json::object()}, {"jobs", Json::object()}, {"source_id", "bench"}};

  Catalog() {
    for (int p = 0; p < kProjects; ++p) {
      const std::string id = "project-" + std::to_string(p);
      Json slides = Json::array();
      for (int s = 0; s < kAssets; ++s) {
        // The letter gives the slide and the trailing digits the project, so all 6000 files differ
        // in content and digest: slide 0 of project 12 is 4096 times 'a' followed by "12".
        QByteArray bytes(4096, char('a' + s));
        bytes.append(QByteArray::number(p));
        const std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        const std::string path = "assets/network/" + digest + ".png";
        QFile file(QDir(dir.path()).filePath(QString::fromStdString(path)));
        // Opening for writing creates no folders, so the path must exist first.
        QDir().mkpath(QFileInfo(file).absolutePath());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        slides.push_back(Json{{"id", "s" + std::to_string(s)},
                              {"status", "complete"},
                              {"title", "Photo " + std::to_string(s)},
                              {"prompt", "A bright counter with the product, photo " + std::to_string(s)},
                              {"asset", path}});
      }
      state["projects"][id] = Json{{"id", id}, {"name", "Serum " + std::to_string(p)}, {"slides", slides}};
    }
  }

  // Each call makes a separate library over the same folder and starting state. The Catalog must
  // outlive it, because the temporary folder is deleted with the Catalog.
  std::shared_ptr<korvel::MobileKorvel> library() const {
    return std::make_shared<korvel::MobileKorvel>(dir.path(), Json::object(), state, true);
  }
  // Leaves the photos under assets in place, so the next library finds its files but nothing that
  // was stored under derived.
  void forgetDigests() const { QDir(QDir(dir.path()).filePath("derived")).removeRecursively(); }
};

// What the catalog route hands over: the rows in place and each row's asset paths.
struct CatalogRequest {
  // These point into the library's own state, so they hold only while that library lives and its
  // projects aren't replaced or removed.
  std::vector<const Json*> rows;
  std::vector<std::vector<std::string>> assets;
};

// Fills both lists in one walk, so rows[i] and assets[i] belong to the same project.
CatalogRequest catalogRequest(korvel::MobileKorvel& library) {
  CatalogRequest request;
  for (const auto& project : library.state["projects"]) {
    request.rows.push_back(&project);
    request.assets.push_back(korvel::projectAssets(project));
  }
  return request;
}

// Both arguments are taken by value, so the coroutine keeps the library, and with it the target of
// every row pointer, alive across its suspensions. The snapshots finish before the readiness check
// starts.
korvel::Task<std::size_t> catalogPass(std::shared_ptr<korvel::MobileKorvel> library, CatalogRequest request) {
  // Looks the project up by id at each call and gives null once it is gone, so no pointer from
  // before a suspension is needed.
  auto current = [library](const std::string& id) -> const Json* {
    auto& projects = library->state["projects"];
    auto it = projects.find(id);
    return it == projects.end() ? nullptr : &*it;
  };
  korvel::Task<Json> snapshotting = library->catalogCache.snapshots(request.rows, library->sourceId(), true, current);
  const Json snapshots = co_await std::move(snapshotting);
  korvel::Task<std::map<std::string, bool>> checking =
      korvel::MobileKorvelProbe::catalogReadiness(*library, std::move(request.assets));
  const auto ready = co_await std::move(checking);
  // The map is keyed by path, so a path named by two rows would count once; here the 6000 paths
  // are distinct.
  std::size_t readyCount = 0;
  for (const auto& [path, isReady] : ready) readyCount += isReady ? 1 : 0;
  co_return snapshots.size() + readyCount;
}

// Every round gets a new library and no derived folder, both prepared while the clock is paused.
// The counter keeps the worst stall of the rounds, not their mean.
void BM_CatalogCold(benchmark::State& state) {
  Catalog catalog;
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    catalog.forgetDigests();
    auto library = catalog.library();
    CatalogRequest request = catalogRequest(*library);
    state.ResumeTiming();
    korvel::bench::StallMeter meter;
    benchmark::DoNotOptimize(korvel::bench::await(catalogPass(library, std::move(request))));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_CatalogCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatalogWarm(benchmark::State& state) {
  Catalog catalog;
  auto library = catalog.library();
  // An untimed pass on the library that all rounds share; without it the first timed round would
  // be a cold one.
  korvel::bench::await(catalogPass(library, catalogRequest(*library)));
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The pass consumes its request, so each round needs a new one, built off the clock.
    CatalogRequest request = catalogRequest(*library);
    state.ResumeTiming();
    korvel::bench::StallMeter meter;
    benchmark::DoNotOptimize(korvel::bench::await(catalogPass(library, std::move(request))));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_CatalogWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

// No library or coroutine takes part, and the input is gathered once before the loop, so the time
// is that of the bare builder call.
void BM_CatalogSnapshotsAlone(benchmark::State& state) {
  Catalog catalog;
  korvel::KorvelCatalogSnapshotInput input;
  for (const auto& project : catalog.state["projects"]) input.rows.push_back(project);
  input.sourceId = "bench";
  input.sourceName = korvel::kDeviceKorvelName;
  for (auto _ : state) benchmark::DoNotOptimize(korvel::korvelCatalogSnapshots(input));
}
BENCHMARK(BM_CatalogSnapshotsAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
