// A copy request of seven stored 1080 × 1920 photos, and a reference inspection of 24 stored
// 2048 × 1536 candidates, against a Gemini fake that answers at once without reading the body,
// each beside the same decodes, PNG encodes and Base64 done directly on this thread, with the
// longest stall of this thread's event loop during the request; and the check of a 24-image reply.
#include "base/http_client.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/reference_analysis.h"

#include "bench_library.h"
#include "bench_tasks.h"
#include "support/fake_gemini.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;
using korvel::bench::StallMeter;

constexpr int kPhotos = 7;
constexpr int kCandidates = 24;

// A photo-like PNG: gradients with a little grain, so the encoder has real work.
Json copyAnswer() {
  return Json{{"titles", {"A bright bottle for busy days"}}, {"body", "A bottle that keeps up."}, {"hashtags", {"#bottle"}}};
}

Json inspectionAnswer() {
  Json images = Json::array();
  const char* views[] = {"front", "back", "side", "top", "detail", "component"};
  for (int i = 1; i <= kCandidates; ++i) {
    images.push_back(Json{{"image", i}, {"view", views[(i - 1) % 6]}, {"match", "same"}, {"confidence", "high"},
                          {"duplicate_of", 0}, {"description", "A clear photo of the bottle from one side."},
                          {"components", {"Bottle", "Lid " + std::to_string(i % 5)}}, {"component_match", "same"}});
  }
  return Json{{"images", images}};
}

struct Library : korvel::bench::FakeGeminiLibrary {
  Json project;
  std::vector<QString> files;

  Library(int photos = kPhotos, int width = 1080, int height = 1920) {
    gemini.server().setHandler([](const korvel::testing::FakeRequest& request) {
      // The reply schema follows the contents: look at the end of the body only.
      const bool inspection = request.body.right(65'536).contains("\"images\"");
      return korvel::testing::FakeResponse::json(
          korvel::testing::FakeGemini::replyOf(inspection ? inspectionAnswer() : copyAnswer()).dump());
    });
    Json slides = Json::array();
    for (int i = 0; i < photos; ++i) {
      const std::string path = "assets/p1/s" + std::to_string(i) + ".png";
      files.push_back(storePhoto(path, i, width, height));
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"asset", path}, {"status", "complete"}});
    }
    // The identity photo is the first slide's file, so exactly seven photos are sent.
    Json candidates = Json::array();
    for (const Json& slide : slides) candidates.push_back(Json{{"path", slide["asset"]}});
    project = Json{{"id", "p1"}, {"slides", slides}, {"references", {slides[0]["asset"]}},
                   {"product", {{"title", "Sage Bottle"}}}, {"auto_reference_views", true},
                   {"reference_candidates", candidates}};
  }
};

void BM_CopyRequestOfSevenPhotos(benchmark::State& state) {
  Library fixture;
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(fixture.library->generateCaption(fixture.project, Json::object())));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  state.counters["posts"] = double(fixture.gemini.server().requests().size());
}
BENCHMARK(BM_CopyRequestOfSevenPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);

// Read, decode scaled, PNG, Base64 of every file, one after the other on this thread.
std::size_t photoWork(const std::vector<QString>& files, QSize size) {
  std::size_t bytes = 0;
  for (const QString& file : files) {
    QFile input(file);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setScaledSize(size);
    const QImage image = reader.read();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    bytes += png.toBase64().size();
  }
  return bytes;
}

// The photo work of the same request done directly: read, decode at 768 px, PNG, Base64.
void BM_CopyPhotoWorkDirect(benchmark::State& state) {
  Library fixture;
  for (auto _ : state) benchmark::DoNotOptimize(photoWork(fixture.files, QSize(432, 768)));
}
BENCHMARK(BM_CopyPhotoWorkDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

korvel::Task<bool> inspected(std::shared_ptr<MobileKorvel> library) {
  korvel::Task<> inspecting = library->inspectReferences(std::string("p1"));
  co_await std::move(inspecting);
  co_return true;
}

void BM_InspectionOfTwentyFourCandidates(benchmark::State& state) {
  Library fixture(kCandidates, 2048, 1536);
  double stall = 0, cpuStall = 0;
  for (auto _ : state) {
    fixture.library->storeProject("p1", fixture.project);
    StallMeter meter;
    await(inspected(fixture.library));
    stall = std::max(stall, meter.milliseconds());
    cpuStall = std::max(cpuStall, meter.cpuMilliseconds());
    if (!(fixture.library->project("p1")["reference_analysis"]["status"] == "complete")) {
      state.SkipWithError("inspection failed");
    }
  }
  state.counters["stall_ms"] = stall;
  state.counters["stall_cpu_ms"] = cpuStall;
}
BENCHMARK(BM_InspectionOfTwentyFourCandidates)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InspectionPhotoWorkDirect(benchmark::State& state) {
  Library fixture(kCandidates, 2048, 1536);
  for (auto _ : state) benchmark::DoNotOptimize(photoWork(fixture.files, QSize(1024, 768)));
}
BENCHMARK(BM_InspectionPhotoWorkDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParseOfATwentyFourImageReply(benchmark::State& state) {
  const Json reply = inspectionAnswer();
  Json candidates = Json::array();
  for (int i = 1; i <= kCandidates; ++i) candidates.push_back(Json{{"path", "assets/p1/c" + std::to_string(i) + ".png"}});
  for (auto _ : state) benchmark::DoNotOptimize(korvel::ReferenceAnalysis::parse(reply, candidates));
}
BENCHMARK(BM_ParseOfATwentyFourImageReply)->Unit(benchmark::kMicrosecond);


}  // namespace
