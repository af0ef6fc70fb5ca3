// A copy request of seven stored 1080 × 1920 photos against a Gemini fake that answers at once,
// beside the same decodes at 768 px, PNG encodes and Base64 done directly on this thread, with
// the longest stall of this thread's event loop during the request.
#include "base/http_client.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"

#include "bench_tasks.h"
#include "support/fake_gemini.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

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

// A photo-like PNG: gradients with a little grain, so the encoder has real work.
QByteArray photoPng(int seed) {
  QImage image(1080, 1920, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random.bounded(9)) - 4;
      line[x] = qRgb(std::clamp(x * 255 / 1080 + grain, 0, 255), std::clamp(y * 255 / 1920 + grain, 0, 255),
                     std::clamp((x + y + seed * 40) % 256 + grain, 0, 255));
    }
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return png;
}

struct Library {
  QTemporaryDir dir;
  korvel::testing::FakeGemini gemini;
  std::shared_ptr<korvel::BackgroundCoordinator> coordinator = std::make_shared<korvel::BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  Json project;
  std::vector<QString> files;

  Library() {
    korvel::HttpClientOptions options;
    options.trustedRootPem = gemini.authorityPem();
    options.connectTo = {gemini.connectTo()};
    MobileKorvel::setProviderClientOptionsForTests(options);
    korvel::BackgroundGeneration::overrideCoordinator(coordinator);
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "bench-key"}};
    Json slides = Json::array();
    for (int i = 0; i < kPhotos; ++i) {
      const std::string path = "assets/p1/s" + std::to_string(i) + ".png";
      const QString file = library->asset(path);
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile f(file);
      f.open(QIODevice::WriteOnly);
      f.write(photoPng(i));
      files.push_back(file);
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"asset", path}, {"status", "complete"}});
    }
    // The identity photo is the first slide's file, so exactly seven photos are sent.
    project = Json{{"id", "p1"}, {"slides", slides}, {"references", {slides[0]["asset"]}},
                   {"product", {{"title", "Sage Bottle"}}}};
  }
  ~Library() {
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    korvel::BackgroundGeneration::overrideCoordinator(nullptr);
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
  state.counters["posts"] = fixture.gemini.posts();
}
BENCHMARK(BM_CopyRequestOfSevenPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);

// The photo work of the same request done directly: read, decode at 768 px, PNG, Base64.
void BM_CopyPhotoWorkDirect(benchmark::State& state) {
  Library fixture;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const QString& file : fixture.files) {
      QFile input(file);
      input.open(QIODevice::ReadOnly);
      QImageReader reader(&input);
      reader.setScaledSize(QSize(432, 768));
      const QImage image = reader.read();
      QByteArray png;
      QBuffer out(&png);
      out.open(QIODevice::WriteOnly);
      image.save(&out, "PNG");
      bytes += png.toBase64().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CopyPhotoWorkDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
