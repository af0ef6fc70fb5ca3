// Saving an account export again: the 20 photos of one record drawn again from their originals and
// saved callouts through the ledger, packed into one ZIP, beside the export's own render of the same
// slides; per photo, with the longest stall of this thread's event loop meanwhile.
#include "api/korvel_api.h"
#include "cloud_workspace/cloud_export_ledger.h"
#include "overlay/model/export_images.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::bench::await;
using korvel::bench::StallMeter;

constexpr int kPhotos = 20;
// The parentheses matter: they ask for 64 copies of 'b', where braces would make a string of two
// characters.
const std::string kAccount(64, 'b');
const std::string kToken = "bench-token";
const std::string kOrigin = "https://127.0.0.1:1";

// The fixed seed gives the same picture on every run, and the noise keeps the PNG from compressing
// as well as a smooth gradient would.
QByteArray photoPng() {
  QImage image(1080, 1920, QImage::Format_RGB32);
  QRandomGenerator random(11);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Runs from -4 to 4 and shifts red and green alike. At x = 540 red is 127 before the grain,
      // so 123 to 131 after it; at the right edge 254 + 4 would pass 255 and wrap round in qRgb
      // without the clamp.
      const int grain = int(random.bounded(9)) - 4;
      line[x] = qRgb(std::clamp(x * 255 / 1080 + grain, 0, 255), std::clamp(y * 255 / 1920 + grain, 0, 255), 120);
    }
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return png;
}

// Zero padding gives a fixed 36 characters, which fit the buffer with their terminator: 7 ends in
// 000000000007.
std::string assetId(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", i);
  return id;
}

Json layers() {
  Json out = Json::array();
  out.push_back(Json{{"text", "Soft touch grip"}, {"x", 0.3}, {"y", 0.25}, {"width", 0.4}, {"size", 0.05},
                     {"rotation", -6}, {"arrow", nullptr}});
  out.push_back(Json{{"text", "Charges in 2 hours"}, {"x", 0.7}, {"y", 0.75}, {"width", 0.4}, {"size", 0.05},
                     {"rotation", 5}, {"arrow", nullptr}});
  return out;
}

// A cloud project of 20 photos whose current drafts hold two callouts each.
Json project() {
  Json slides = Json::array();
  for (int i = 1; i <= kPhotos; ++i) {
    // The same path goes into the slide and its draft's source_asset, so the draft refers to the
    // photo the slide holds.
    const std::string asset = "assets/" + assetId(i);
    slides.push_back(Json{{"id", "slide-" + std::to_string(i)},
                          {"asset", asset},
                          {"status", "complete"},
                          {"overlay_draft",
                           {{"version", 1},
                            {"source_asset", asset},
                            {"revision", 1},
                            {"base_revision", 0},
                            {"request_id", "bench"},
                            {"layers", layers()}}}});
  }
  return Json{{"id", "0f0e0d0c-0b0a-4909-8807-060504030201"}, {"name", "Bench set"}, {"slides", slides}};
}

struct Setup {
  // Declared first and so destroyed last: the folder is still there when the ledger and API
  // pointers are released.
  QTemporaryDir support;
  std::shared_ptr<korvel::KorvelApi> api;
  std::shared_ptr<korvel::CloudExportLedger> ledger;
  korvel::CloudExportEntry entry;
  std::vector<Json> exported;  // the export's own slide records

  Setup() {
    api = korvel::KorvelApi::create({.base = kOrigin + "/api/korvel", .token = kToken, .fingerprint = std::nullopt,
                                     .diagnostics = nullptr});
    // Being static, it is encoded once and the hook can use it without a capture. The hook ignores
    // the path, so every slide gets this same photo.
    static const QByteArray photo = photoPng();
    api->assetHook = [](std::string) -> korvel::Task<QByteArray> { co_return photo; };
    ledger = korvel::CloudExportLedger::create(
        api, {.session = [] { return korvel::CloudMediaSession{kAccount, kToken, kOrigin}; },
              .supportFolder = support.path()});
    const Json made = project();
    std::vector<std::string> ids;
    for (int i = 1; i <= kPhotos; ++i) ids.push_back("slide-" + std::to_string(i));
    // The entry and the exported list come from the same project and cover all 20 slides in order,
    // so the ledger and the export render equal input.
    entry = korvel::CloudExportEntry{korvel::cloudExportSnapshot(0, "folder", "export-1-1", true, made, ids)};
    for (const Json& slide : made["slides"]) exported.push_back(slide);
  }
};

// Built on the first call and then shared by the three benchmarks. They call it ahead of their
// loops, which keeps the drawing of the photo out of the timings.
Setup& setup() {
  static Setup s;
  return s;
}

// Renders one photo at a time and packs them in slide order. The entry and ledger are held by
// value because the coroutine still uses them after each suspension.
korvel::Task<QByteArray> zipAgain(korvel::CloudExportEntry entry, std::shared_ptr<korvel::CloudExportLedger> ledger) {
  std::vector<korvel::ExportImage> images;
  int position = 0;
  for (const Json& slide : entry.slides()) {
    ++position;
    auto rendering = ledger->renderPhoto(entry, slide);
    QByteArray png = co_await std::move(rendering);
    // Two digits with a leading zero make the names sort in slide order, from 01.png to 20.png.
    images.push_back({QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0')).toStdString(), std::move(png)});
  }
  auto packing = korvel::encodeExportImages(std::move(images));
  QByteArray archive = co_await std::move(packing);
  co_return archive;
}

// The same loop as zipAgain without the packing, so the gap between the two is the price of the
// archive. Each PNG is dropped once its size is added.
korvel::Task<int> ledgerRender(korvel::CloudExportEntry entry, std::shared_ptr<korvel::CloudExportLedger> ledger) {
  int bytes = 0;
  for (const Json& slide : entry.slides()) {
    auto rendering = ledger->renderPhoto(entry, slide);
    const QByteArray png = co_await std::move(rendering);
    bytes += int(png.size());
  }
  co_return bytes;
}

korvel::Task<int> exportRender(std::vector<Json> slides, std::shared_ptr<korvel::KorvelApi> api) {
  int bytes = 0;
  for (const Json& slide : slides) {
    // Slides store the asset path without a leading slash, so the reader adds it: assets/x is read
    // as /assets/x.
    korvel::ExportAssetReader read = [api](std::string path) { return api->imageBytes("/" + path); };
    auto rendering = korvel::renderExportSlide(slide, read, true);
    const QByteArray png = co_await std::move(rendering);
    bytes += int(png.size());
  }
  co_return bytes;
}

void BM_LedgerZipOfTwentyPhotos(benchmark::State& state) {
  Setup& s = setup();
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(zipAgain(s.entry, s.ledger)));
    // Each round has its own meter, and the longest stall of the three is reported.
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  // kIsRate divides the photo count by the measured seconds and kInvert turns that over, giving
  // seconds per photo: 3 rounds make 60 photos, so 6 seconds would show as 0.1.
  state.counters["per_photo"] = benchmark::Counter(double(state.iterations() * kPhotos),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LedgerZipOfTwentyPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ledger's renders alone, without the archive.
void BM_LedgerRenderOfTwentyPhotos(benchmark::State& state) {
  Setup& s = setup();
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(ledgerRender(s.entry, s.ledger)));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  state.counters["per_photo"] = benchmark::Counter(double(state.iterations() * kPhotos),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LedgerRenderOfTwentyPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

// Leaves the ledger out. Set against BM_LedgerRenderOfTwentyPhotos, it shows what going through
// the ledger costs for the same slides.
void BM_ExportRenderOfTheSameSlides(benchmark::State& state) {
  Setup& s = setup();
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(exportRender(s.exported, s.api)));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  state.counters["per_photo"] = benchmark::Counter(double(state.iterations() * kPhotos),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExportRenderOfTheSameSlides)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
