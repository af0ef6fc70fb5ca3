// The review's folder export of 7 and 20 photos (1080 × 1920, six callouts each): render, PNG encode,
// border repair and file writes, with the longest stall of the UI thread, beside the PNG encoding of
// the same images alone (the floor).
#include "bench_photos.h"
#include "bench_tasks.h"
#include "overlay/model/callout_painting.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/photo_callout.h"
#include "review/project_export.h"
#include "review/review_fixture.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;
using korvel::bench::await;
using korvel::bench::StallMeter;

QImage photoLike(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random{quint32(seed)};
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = int(random.bounded(9u)) - 4;
      row[x] = qRgb(std::clamp(90 + 120 * x / width + n + seed, 0, 255), std::clamp(70 + 100 * y / height + n, 0, 255),
                     std::clamp(140 - 60 * (x + y) / (width + height) + n, 0, 255));
    }
  }
  QPainter painter(&image);
  painter.setBrush(QColor(230, 225, 210));
  painter.drawEllipse(QRectF(width * 0.25, height * 0.3, width * 0.5, height * 0.4));
  return image;
}

Json sixCallouts(int slide) {
  Json layers = Json::array();
  for (int i = 0; i < 6; ++i) {
    PhotoCallout callout("Photo " + std::to_string(slide) + ": keeps drinks cold for " + std::to_string(12 + i) + " hours",
                         {.x = 0.3 + 0.05 * (i % 3), .y = 0.3 + 0.08 * (i % 5), .width = 0.5, .size = 0.05,
                          .rotation = -8 + 3.0 * i,
                          .arrow = CalloutArrow{QPointF(0.3, 0.35), QPointF(0.22, 0.45), QPointF(0.45, 0.5)}});
    layers.push_back(callout.toJson());
  }
  return layers;
}

struct Fixture {
  std::shared_ptr<testing::FakeReviewActionsHost> host = std::make_shared<testing::FakeReviewActionsHost>();
  testing::FakeFolderChooser chooser;
  QTemporaryDir folder;
  std::vector<QImage> images;
  std::vector<std::string> ids;
  std::shared_ptr<ProjectExport> exporter;

  Fixture(int n, std::size_t ahead) {
    chooser.folder = folder.path();
    Json slides = Json::array();
    for (int i = 0; i < n; ++i) {
      const std::string id = "s" + std::to_string(i + 1);
      const std::string asset = "assets/" + id + ".png";
      images.push_back(photoLike(1080, 1920, i));
      host->backend->assetBytes["/" + asset] = bench::png(images.back());
      slides.push_back({{"id", id}, {"asset", asset}, {"status", "complete"}, {"approved", true},
                        {"overlay_draft",
                         {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                          {"source_asset", asset}, {"layers", sixCallouts(i)}}}});
      ids.push_back(id);
    }
    host->open(Json{{"id", "p1"}, {"slides", slides}});
    host->taskActive = true;  // nothing to mark complete: the run alone is measured
    ProjectExportServices s;
    s.folderChooser = &chooser;
    s.leases = std::make_shared<testing::CountingLeases>();
    s.ledger = [] { return std::shared_ptr<ExportLedgerPort>(); };
    s.readAhead = ahead;
    exporter = std::make_shared<ProjectExport>(host, s);
    testing::chooseOnPush(host->nav(), ids);
  }
};

void BM_FolderExport(benchmark::State& state) {
  Fixture f(int(state.range(0)), std::size_t(state.range(1)));
  double stall = 0, stallCpu = 0;
  for (auto _ : state) {
    StallMeter meter;
    const bool ran = await(f.exporter->export_());
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
    if (!ran || !f.host->error.isEmpty()) state.SkipWithError(f.host->error.toStdString().c_str());
    state.PauseTiming();
    for (const QString& name : QDir(f.folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      QDir(QDir(f.folder.path()).filePath(name)).removeRecursively();
    QDir(f.host->libraryFolder.path()).removeRecursively();
    QDir().mkpath(f.host->libraryFolder.path());
    f.host->history.reset();
    state.ResumeTiming();
  }
  state.counters["longest_ui_stall_ms"] = stall;
  state.counters["longest_ui_stall_cpu_ms"] = stallCpu;
}
// Arguments: the number of photos, and how many render at once.
BENCHMARK(BM_FolderExport)->Args({7, 1})->Args({7, 3})->Args({7, 4})->Args({7, 6})->Args({20, 1})->Args({20, 3})->Args({20, 6})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: the export PNG encoding of the same photos, one after another.
void BM_FolderExportFloor(benchmark::State& state) {
  std::vector<QImage> images;
  for (int i = 0; i < int(state.range(0)); ++i) images.push_back(photoLike(1080, 1920, i));
  for (auto _ : state)
    for (const QImage& image : images) benchmark::DoNotOptimize(encodeExportPng(image));
}
BENCHMARK(BM_FolderExportFloor)->Arg(7)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One photo's steps on its own, one after another: 0 decoding the stored photo, 1 painting its six
// callouts on a canvas, 2 encoding the canvas, 3 the first-row check of the border repair.
void BM_ExportPhotoStep(benchmark::State& state) {
  const QImage photo = photoLike(1080, 1920, 1);
  const QByteArray stored = bench::png(photo);
  std::vector<PhotoCallout> callouts = parseCallouts(sixCallouts(1), true);
  // Step 2 encodes what step 1 makes: the photo with its callouts.
  QImage canvas = photo.convertToFormat(QImage::Format_RGB32);
  {
    QPainter painter(&canvas);
    paintCallouts(painter, QSizeF(canvas.size()), callouts);
  }
  QByteArray encoded = encodeExportPng(photo);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(QImage::fromData(stored)); break;
      case 1: {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(0, 0), photo);
        paintCallouts(painter, QSizeF(canvas.size()), callouts);
        break;
      }
      case 2: benchmark::DoNotOptimize(encodeExportPng(canvas)); break;
      default: benchmark::DoNotOptimize(await(repairExportBorders(encoded, PngOrigin::encodedHere))); break;
    }
  }
}
BENCHMARK(BM_ExportPhotoStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor as it was with Qt's PNG writer at zlib level 1 (which tries every row filter).
void BM_FolderExportFloorQtWriter(benchmark::State& state) {
  std::vector<QImage> images;
  for (int i = 0; i < int(state.range(0)); ++i) images.push_back(photoLike(1080, 1920, i));
  for (auto _ : state)
    for (const QImage& image : images) benchmark::DoNotOptimize(bench::png(image, 20));
}
BENCHMARK(BM_FolderExportFloorQtWriter)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
