// Exporting a slideshow (render, border repair, ZIP) and the PNG encoding of a full-size photo
// at the export compression level against the encoder's default.
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/photo_callout.h"
#include "bench_photos.h"
#include "bench_tasks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <optional>

namespace {

using korvel::bench::await;

using namespace korvel;

// Smooth shading with sensor-like noise: compresses like a product photo, not like a flat fill.
QImage photoLike(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = int(random.bounded(9u)) - 4;
      row[x] = qRgb(std::clamp(90 + 120 * x / width + n, 0, 255), std::clamp(70 + 100 * y / height + n, 0, 255),
                     std::clamp(140 - 60 * (x + y) / (width + height) + n, 0, 255));
    }
  }
  QPainter painter(&image);
  painter.setBrush(QColor(230, 225, 210));
  painter.drawEllipse(QRectF(width * 0.25, height * 0.3, width * 0.5, height * 0.4));
  return image;
}

Json sixCallouts() {
  Json layers = Json::array();
  for (int i = 0; i < 6; ++i) {
    PhotoCallout callout("Keeps drinks cold for " + std::to_string(12 + i) + " hours",
                         {.x = 0.3 + 0.05 * (i % 3), .y = 0.3 + 0.08 * (i % 5), .width = 0.5, .size = 0.05,
                          .rotation = -8 + 3.0 * i,
                          .arrow = CalloutArrow{QPointF(0.3, 0.35), QPointF(0.22, 0.45), QPointF(0.45, 0.5)}});
    layers.push_back(callout.toJson());
  }
  return layers;
}

Task<QByteArray> readFixed(QByteArray bytes, std::string) { co_return bytes; }

Task<QByteArray> exportAll(Json slides, QByteArray photo, OverlayRenderPreparation* preparation) {
  ExportAssetReader read = [photo](std::string path) { return readFixed(photo, std::move(path)); };
  ExportImageStream stream(slides, std::nullopt, false, true, read, nullptr, preparation);
  std::vector<ExportImage> images;
  for (;;) {
    Task<std::optional<ExportImage>> next = stream.next();
    std::optional<ExportImage> image = co_await std::move(next);
    if (!image) break;
    images.push_back(std::move(*image));
  }
  Task<QByteArray> packaging = encodeExportImages(std::move(images));
  QByteArray archive = co_await std::move(packaging);
  co_return archive;
}

// Seven 1080 × 1920 photos with six callouts each, from their drafts to the ZIP, nothing prepared.
void BM_ExportSlideshowOfSeven(benchmark::State& state) {
  const QByteArray photo = bench::png(photoLike(1080, 1920), -1);
  Json slides = Json::array();
  for (int i = 0; i < 7; ++i) {
    const std::string asset = "p" + std::to_string(i) + ".png";
    slides.push_back({{"id", "s" + std::to_string(i)},
                      {"asset", asset},
                      {"overlay_draft",
                       {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                        {"source_asset", asset}, {"layers", sixCallouts()}}}});
  }
  std::size_t size = 0;
  for (auto _ : state) {
    OverlayRenderPreparation preparation;
    size = std::size_t(await(exportAll(slides, photo, &preparation)).size());
  }
  state.counters["zip_bytes"] = double(size);
}
BENCHMARK(BM_ExportSlideshowOfSeven)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 3024 × 4032 photo; the argument is Qt's PNG compression setting (0-100), -1 the encoder's default.
void BM_EncodeFullSizePng(benchmark::State& state) {
  const QImage image = photoLike(3024, 4032);
  std::size_t size = 0;
  for (auto _ : state) size = std::size_t(bench::png(image, int(state.range(0))).size());
  state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_EncodeFullSizePng)->Arg(-1)->Arg(20)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond);
// The same photo through the export's own writer (one row filter, zlib level 1).
void BM_EncodeFullSizeExportPng(benchmark::State& state) {
  const QImage image = photoLike(3024, 4032);
  std::size_t size = 0;
  for (auto _ : state) size = std::size_t(encodeExportPng(image).size());
  state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_EncodeFullSizeExportPng)->Unit(benchmark::kMillisecond);


// The repair of a 1080-wide photo with padding bands: decode, scan, redraw, encode.
void BM_RepairPaddedExport(benchmark::State& state) {
  QImage image = photoLike(1080, 1920);
  {
    QPainter painter(&image);
    painter.fillRect(0, 0, 12, 1920, QColor(244, 242, 239));
    painter.fillRect(1068, 0, 12, 1920, QColor(244, 242, 239));
  }
  const QByteArray bytes = bench::png(image, -1);
  for (auto _ : state) benchmark::DoNotOptimize(await(repairExportBorders(bytes)));
}
BENCHMARK(BM_RepairPaddedExport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
