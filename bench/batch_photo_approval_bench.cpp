// The batch approval of 20 photos on the device library: each photo read through the client, then
// the stamp posted and the reply applied; beside its floor, reading the same 20 files through the
// same client. The longest stretch the UI loop waited for a slice of the run is a counter.
#include "bench_photos.h"
#include "bench_tasks.h"

#include "api/korvel_api.h"
#include "batches/batch_workflow.h"
#include "dashboard/batch_workspace_hosting.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace korvel;
using korvel::bench::await;

constexpr int kPhotos = 20;

// The dashboard's side as the hosting reaches it, over one device client.
class DeviceHosting final : public BatchHostingPort {
 public:
  explicit DeviceHosting(std::shared_ptr<KorvelApi> client) : client_(std::move(client)) {}
  std::shared_ptr<KorvelApi> api() const override { return client_; }
  const void* overlayTasks() const override { return this; }
  std::string batchQueueScope() const override { return "device-local"; }
  bool shown() const override { return true; }
  std::optional<Json> shownProject(const std::string&) const override { return std::nullopt; }
  void replaceProject(Json project) override { benchmark::DoNotOptimize(project); }
  void scheduleRefresh() override {}
  int placementEngine() const override { return 12; }
  bool hasTask(const std::string&) const override { return false; }
  Task<std::optional<QString>> placementNotes(std::int64_t) override { co_return std::nullopt; }
  Task<> planBatchReviewText(std::shared_ptr<KorvelApi>, Json, std::optional<std::string>, bool, bool) override {
    co_return;
  }
  Task<QByteArray> readPhoto(std::shared_ptr<KorvelApi> api, std::string path) override { return api->bytes(path); }

 private:
  std::shared_ptr<KorvelApi> client_;
};

struct BatchLibrary {
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> client = KorvelApi::create();
  Json project;

  BatchLibrary() {
    // The App's batch rules, as its device-library hooks install them.
    device_routes::setBatchPhotoRules({[](const Json& p) { return batchPhotosReady(p); },
                                       [](const Json& p) { return batchPhotoStamp(p); }});
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    client->localStore = library;
    Json slides = Json::array();
    for (int i = 0; i < kPhotos; ++i) {
      std::string path = "assets/b1/s";
      path += std::to_string(i);
      path += ".png";
      await(library->storeAsset(path, korvel::bench::photoPng(i)));
      slides.push_back(Json{{"id", std::string("s").append(std::to_string(i))}, {"status", "complete"}, {"asset", path}});
    }
    library->storeProject("b1", Json{{"id", "b1"}, {"name", "Batch"}, {"batch_mode", true}, {"slides", slides}});
    await(library->persistProjects({"b1"}));
    project = library->project("b1");
  }
};

// How long the loop went without a turn while the work ran: a 1 ms timer notes each gap.
struct StallMeter {
  QTimer timer;
  QElapsedTimer since;
  double longest = 0;
  StallMeter() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      longest = std::max(longest, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    since.start();
    timer.start();
  }
  // The stretch since the last turn counts too: work that never yields shows as one stall.
  double finish() { return std::max(longest, since.nsecsElapsed() / 1e6); }
};

void BM_BatchPhotoApproval(benchmark::State& state) {
  BatchLibrary b;
  auto port = std::make_shared<DeviceHosting>(b.client);
  const Json stamp = batchPhotoStamp(b.project);
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    await(saveBatchPhotoApproval(port, b.project, stamp));
    stall = std::max(stall, meter.finish());
  }
  state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_BatchPhotoApproval)->Unit(benchmark::kMillisecond);

Task<> readAll(std::shared_ptr<KorvelApi> client, Json slides) {
  for (const Json& slide : slides) {
    std::string path = "/";
    path += slide["asset"].get<std::string>();
    auto reading = client->bytes(std::move(path));
    benchmark::DoNotOptimize(co_await std::move(reading));
  }
}

void BM_BatchPhotoReadsFloor(benchmark::State& state) {
  BatchLibrary b;
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    await(readAll(b.client, b.project["slides"]));
    stall = std::max(stall, meter.finish());
  }
  state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_BatchPhotoReadsFloor)->Unit(benchmark::kMillisecond);

}  // namespace
