// The Text & Arrows request run assembling 20 selected 1080 × 1920 PNGs, 3 evidence JPEGs of
// 3000 × 3000 and 2 style examples against a loopback provider answering at once, beside the same
// decodes, guide renders, encodes and Base64 done directly. Each reports the UI thread's longest stall
// and the peak resident memory of its runs.

#include "base/assets.h"
#include "base/http_client.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "overlay/planning/vision_upload.h"
#include "runtime/json_codecs.h"

#include "bench_tasks.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;
using korvel::bench::StallMeter;

// Wraps a task without a result so that awaiting it yields a value. The task is taken by value and
// therefore lives in this coroutine's frame until it has finished.
korvel::Task<bool> finished(korvel::Task<> task) {
  co_await std::move(task);
  co_return true;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format is compared as a std::string because comparing two char pointers would compare
  // addresses. JPEG is written at quality 90; -1 leaves any other format at Qt's default setting.
  image.save(&buffer, format, format == std::string("JPEG") ? 90 : -1);
  return bytes;
}

// A photo-like picture: gradients and shapes, so that the codecs do real work.
QImage picture(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  // The hue wraps at 360, since fromHsv accepts 0 to 359. Seed 52 gives 1924 % 360 = 124 here and
  // 2014 % 360 = 214 for the far corner.
  gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
  gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 90) % 360, 200, 90));
  painter.fillRect(image.rect(), gradient);
  for (int i = 0; i < 40; ++i) {
    painter.setBrush(QColor::fromHsv((seed * 13 + i * 29) % 360, 180, 200));
    // The remainders keep each centre inside the picture, though an ellipse may run over the edge.
    // At 1080 × 1920 with seed 0, i = 12 lands on (84, 156), with radii of 90 and 96.
    painter.drawEllipse(QPointF((i * 97 + seed * 31) % width, (i * 173 + seed * 17) % height), width / 12.0, height / 20.0);
  }
  return image;
}

// Resets the peak resident size so that the next reading belongs to the work since.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel reports this value in kB. stod skips the blanks after the label and stops before
    // the unit, so "VmHWM:  204800 kB" becomes 200. Without such a line the function returns 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Holds everything both benchmarks share, so that they work on the same bytes. The two folders are
// declared first and are therefore removed last, after the library and the server have gone.
struct Fixture {
  QTemporaryDir dir;
  QTemporaryDir assets;
  korvel::testing::TestCertificate certificate = korvel::testing::TestCertificate::issuedFor({korvel::kGeminiHost});
  std::unique_ptr<korvel::testing::FakeHttpServer> gemini;
  std::shared_ptr<MobileKorvel> library;
  Json project;
  Json plan;
  std::vector<QByteArray> photos, evidence, examples;

  Fixture() {
    // One fixed answer serves every request: a finished candidate whose text is itself a JSON
    // document with an empty slide list. The handler below captures the string by copy, as it is
    // called after this constructor has returned.
    const std::string reply =
        Json{{"candidates",
              Json::array({Json{{"content", {{"parts", Json::array({Json{{"text", R"({"feature_map_version":2,"coordinate_space":"normalized_1000","slides":[]})"}}})}}},
                                {"finishReason", "STOP"}}})}}
            .dump();
    gemini = std::make_unique<korvel::testing::FakeHttpServer>(
        [reply](const korvel::testing::FakeRequest&) { return korvel::testing::FakeResponse::json(reply); }, certificate);
    korvel::HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // Connections meant for the provider's host at port 443 go to the loopback server's own port
    // instead. The certificate is issued for that host name, and its authority is the trusted root
    // set above.
    options.connectTo = {std::string(korvel::kGeminiHost) + ":443:127.0.0.1:" + std::to_string(gemini->port())};
    // This and the coordinator override are process-wide. Both are set before the library is
    // opened, and the destructor takes them back.
    MobileKorvel::setProviderClientOptionsForTests(options);
    korvel::BackgroundGeneration::overrideCoordinator(std::make_shared<korvel::BackgroundCoordinator>());
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "bench-key"}};

    // The shipped overlay rules with two default examples and no groups.
    QFile file(korvel::assetPath("overlay_spec.json"));
    file.open(QIODevice::ReadOnly);
    Json spec = Json::parse(file.readAll().toStdString());
    spec["example_groups"] = Json::array();
    spec["examples"] = Json::array({"bundle-intro.jpg", "label-nutrition.jpg"});
    QDir(assets.path()).mkpath("overlay_examples");
    QFile out(assets.filePath("overlay_spec.json"));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(spec.dump()));
    // Closed by hand so that the rules are flushed to disk before the library is pointed at this
    // folder; otherwise they could sit in the buffer until the constructor ends.
    out.close();
    for (const char* name : {"bundle-intro.jpg", "label-nutrition.jpg"}) {
      QFile::copy(korvel::assetPath(QString("overlay_examples/") + name), assets.filePath(QString("overlay_examples/") + name));
      QFile example(assets.filePath(QString("overlay_examples/") + name));
      example.open(QIODevice::ReadOnly);
      examples.push_back(example.readAll());
    }
    library->applicationAssets = assets.path();

    Json slides = Json::array(), ids = Json::array(), references = Json::array();
    for (int i = 0; i < 20; ++i) {
      const std::string id = "s" + std::to_string(i + 1);
      const std::string path = "assets/p/" + id + ".png";
      // Photos use seeds 0 to 19 and the evidence 50 to 52, so no two pictures are alike. The
      // encoded bytes are kept as well as stored, because directWork reads them from memory.
      photos.push_back(encoded(picture(1080, 1920, i), "PNG"));
      await(finished(library->storeAsset(path, photos.back())));
      slides.push_back(Json{{"id", id}, {"asset", path}, {"status", "complete"}, {"title", "Shot " + id}});
      ids.push_back(id);
    }
    for (int i = 0; i < 3; ++i) {
      const std::string path = "assets/p/ref" + std::to_string(i) + ".png";
      evidence.push_back(encoded(picture(3000, 3000, 50 + i), "JPEG"));
      await(finished(library->storeAsset(path, evidence.back())));
      references.push_back(path);
    }
    project = Json{{"id", "p"}, {"product", {{"title", "Bench bottle"}}}, {"references", references}, {"slides", slides}};
    // All twenty slide ids are listed, so the run covers every photo of the project.
    plan = Json{{"slide_ids", ids}, {"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}};
  }

  ~Fixture() {
    // The fixture lets go of the library first, while the overrides it was opened under still
    // hold. The server and the folders are members and outlive this whole body.
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    korvel::BackgroundGeneration::overrideCoordinator(nullptr);
  }
};

// Made on first use and removed with the application, while its event loop still exists.
Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture;
    // Runs when the application object is destroyed. The call to fixture() inside it only returns
    // the pointer already made; that pointer is not cleared, so nothing may call fixture()
    // afterwards.
    qAddPostRoutine([] { delete &fixture(); });
    return made;
  }();
  return *f;
}

void BM_TextArrowsRunOfTwentyPhotos(benchmark::State& state) {
  Fixture& f = fixture();
  double longest = 0, longestCpu = 0;
  // Must come after fixture(), or the peak of encoding the pictures would be counted. Memory still
  // resident at this point, such as the kept photos, remains part of the reading.
  resetPeak();
  for (auto _ : state) {
    // Each iteration gets its own meter, and the maxima below keep the worst value of all
    // iterations rather than an average.
    StallMeter meter;
    Json plan = await(f.library->suggestPhotoCallouts(f.project, f.plan));
    benchmark::DoNotOptimize(plan);
    longest = std::max(longest, meter.milliseconds());
    longestCpu = std::max(longestCpu, meter.cpuMilliseconds());
  }
  state.counters["longestStallMs"] = longest;
  state.counters["longestStallCpuMs"] = longestCpu;
  state.counters["peakMB"] = peakMegabytes();
  // This is what the server has recorded by now, not divided by the number of iterations.
  state.counters["requests"] = double(f.gemini->requests().size());
}
// Wall time is reported because much of the run is spent waiting, which the CPU time of the
// calling thread would leave out.
BENCHMARK(BM_TextArrowsRunOfTwentyPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Does the work strictly one picture after another: 25 analysis JPEGs, 20 guides and 45 encodings.
// The summed sizes give the caller a result that depends on all of it.
korvel::Task<std::size_t> directWork(Fixture* f) {
  std::size_t total = 0;
  for (const QByteArray& bytes : f->evidence) {
    QByteArray jpeg = co_await korvel::analysisJpeg(bytes, 1080, 1920, 86);
    total += (co_await korvel::encodeKorvelImage(std::move(jpeg))).size();
  }
  for (const QByteArray& bytes : f->examples) {
    QByteArray jpeg = co_await korvel::analysisJpeg(bytes, 720, 720, 86);
    total += (co_await korvel::encodeKorvelImage(std::move(jpeg))).size();
  }
  for (const QByteArray& bytes : f->photos) {
    QByteArray jpeg = co_await korvel::analysisJpeg(bytes, 1080, 1920, 86);
    // The guide is drawn from the reduced JPEG, not from the stored photo. It has to be made
    // before the next line moves that JPEG away.
    QByteArray guide = co_await korvel::analysisGuideJpeg(jpeg, true, 540, 960, 82);
    total += (co_await korvel::encodeKorvelImage(std::move(jpeg))).size();
    total += (co_await korvel::encodeKorvelImage(std::move(guide))).size();
  }
  co_return total;
}

void BM_SameImageWorkDirectly(benchmark::State& state) {
  Fixture& f = fixture();
  double longest = 0, longestCpu = 0;
  resetPeak();
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(directWork(&f)));
    longest = std::max(longest, meter.milliseconds());
    longestCpu = std::max(longestCpu, meter.cpuMilliseconds());
  }
  state.counters["longestStallMs"] = longest;
  state.counters["longestStallCpuMs"] = longestCpu;
  state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(BM_SameImageWorkDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
