// Exporting a slideshow as a ZIP of 1, 7, 20 and 50 distinct 1080 × 1920 photos with six callouts
// each (render, border repair, ZIP, with the slides rendered ahead as the App's exports render
// them), beside its floor in the same run: the same finished images encoded with libpng alone,
// one after another, and stored with libzip. And the PNG encoding of a full-size photo at the
// export compression level against the encoder's default.
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/photo_callout.h"
#include "bench_photos.h"
#include "bench_tasks.h"
#include "review/project_export.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <png.h>
#include <zip.h>

#include <csetjmp>
#include <ctime>
#include <map>
#include <optional>

namespace {

using korvel::bench::await;

using namespace korvel;

// Smooth shading with sensor-like noise: compresses like a product photo, not like a flat fill.
QImage photoLike(int width, int height, int seed = 7) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random{quint32(seed)};
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = int(random.bounded(9u)) - 4;
      row[x] = qRgb(std::clamp(90 + 120 * x / width + n, 0, 255), std::clamp(70 + 100 * y / height + n, 0, 255),
                     std::clamp(140 - 60 * (x + y) / (width + height) + n, 0, 255));
    }
  }
  QPainter painter(&image);
  painter.setBrush(QColor::fromHsv((seed * 47) % 360, 40, 225));
  painter.drawEllipse(QRectF(width * (0.2 + 0.01 * (seed % 10)), height * 0.3, width * 0.5, height * 0.4));
  return image;
}

// `round` changes the hours in every text, keeping their two digits: a render thread that served an
// earlier export must not find this one's captions measured already.
Json sixCallouts(int photo = 0, int round = 0) {
  Json layers = Json::array();
  for (int i = 0; i < 6; ++i) {
    PhotoCallout callout("Keeps drinks cold for " + std::to_string(10 + (2 + i + photo + 7 * round) % 90) + " hours",
                         {.x = 0.3 + 0.05 * (i % 3), .y = 0.3 + 0.08 * (i % 5), .width = 0.5, .size = 0.05,
                          .rotation = -8 + 3.0 * i,
                          .arrow = CalloutArrow{QPointF(0.3, 0.35), QPointF(0.22, 0.45), QPointF(0.45, 0.5)}});
    layers.push_back(callout.toJson());
  }
  return layers;
}

Task<QByteArray> readFrom(std::shared_ptr<const std::map<std::string, QByteArray>> photos, std::string path) {
  co_return photos->at(path);
}

Task<QByteArray> exportAll(Json slides, std::shared_ptr<const std::map<std::string, QByteArray>> photos,
                           OverlayRenderPreparation* preparation) {
  ExportAssetReader read = [photos](std::string path) { return readFrom(photos, std::move(path)); };
  ExportImageStream stream(slides, std::nullopt, false, true, read, nullptr, preparation);
  stream.readAhead(defaultExportReadAhead());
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

// n distinct photos, each with its own six callouts in a current draft.
struct Slideshow {
  Json slides = Json::array();
  std::shared_ptr<std::map<std::string, QByteArray>> photos = std::make_shared<std::map<std::string, QByteArray>>();
  explicit Slideshow(int n) {
    for (int i = 0; i < n; ++i) (*photos)["p" + std::to_string(i) + ".png"] = bench::png(photoLike(1080, 1920, 11 + i), -1);
    slides = slidesOf(n, 0);
  }
  // The same photos with the captions of another round.
  static Json slidesOf(int n, int round) {
    Json slides = Json::array();
    for (int i = 0; i < n; ++i) {
      const std::string asset = "p" + std::to_string(i) + ".png";
      slides.push_back({{"id", "s" + std::to_string(i)},
                        {"asset", asset},
                        {"overlay_draft",
                         {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                          {"source_asset", asset}, {"layers", sixCallouts(i, round)}}}});
    }
    return slides;
  }
};

// CPU time of every thread of the process, in milliseconds: the export's workers included.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

const Slideshow& slideshowOf(int n) {
  static std::map<int, std::unique_ptr<Slideshow>> made;
  auto& slot = made[n];
  if (!slot) slot = std::make_unique<Slideshow>(n);
  return *slot;
}

// n distinct photos from their drafts to the ZIP, nothing prepared, each export with captions of its
// own; counters: the archive's size and the CPU of all threads per export.
void BM_ExportSlideshowZip(benchmark::State& state) {
  const int n = int(state.range(0));
  const Slideshow& show = slideshowOf(n);
  std::size_t size = 0;
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Json slides = Slideshow::slidesOf(n, ++round);
    const double cpuBefore = processCpuMs();
    state.ResumeTiming();
    OverlayRenderPreparation preparation;
    size = std::size_t(await(exportAll(slides, show.photos, &preparation)).size());
    cpu += processCpuMs() - cpuBefore;
  }
  state.counters["cpu_ms"] = cpu / double(state.iterations());
  state.SetComplexityN(n);
  state.counters["photos"] = n;
  state.counters["zip_bytes"] = double(size);
  state.counters["rendered_ahead"] = double(defaultExportReadAhead());
}
BENCHMARK(BM_ExportSlideshowZip)->Arg(1)->Arg(7)->Arg(20)->Arg(50)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The floor ----

void pngBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
void pngFlush(png_structp) {}

// libpng alone at the export's settings (one row filter, zlib level 1), RGB from RGB32 rows.
QByteArray barePng(const QImage& image) {
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngBytes, pngFlush);
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kExportPngFilter);
  png_set_compression_level(png, kExportPngZlibLevel);
  png_write_info(png, info);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < image.height(); ++y) png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The entries stored (not deflated), as the export stores them.
QByteArray bareZip(const std::vector<QByteArray>& pngs) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
  zip_source_keep(archive);
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    zip_source_t* entry = zip_source_buffer(zip, pngs[i].constData(), zip_uint64_t(pngs[i].size()), 0);
    const zip_int64_t at = zip_file_add(zip, (std::to_string(i + 1) + ".png").c_str(), entry, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(zip, zip_uint64_t(at), ZIP_CM_STORE, 0);
  }
  zip_close(zip);
  zip_source_open(archive);
  zip_source_seek(archive, 0, SEEK_END);
  QByteArray bytes(qsizetype(zip_source_tell(archive)), Qt::Uninitialized);
  zip_source_seek(archive, 0, SEEK_SET);
  zip_source_read(archive, bytes.data(), zip_uint64_t(bytes.size()));
  zip_source_close(archive);
  zip_source_free(archive);
  zip_error_fini(&error);
  return bytes;
}

// The exported images of n photos, decoded once: what the floor encodes.
const std::vector<QImage>& finishedImagesOf(int n) {
  static std::map<int, std::vector<QImage>> made;
  auto& images = made[n];
  if (images.empty()) {
    const Slideshow& show = slideshowOf(n);
    OverlayRenderPreparation preparation;
    ExportAssetReader read = [photos = show.photos](std::string path) { return readFrom(photos, std::move(path)); };
    ExportImageStream stream(show.slides, std::nullopt, false, true, read, nullptr, &preparation);
    while (std::optional<ExportImage> image = await(stream.next()))
      images.push_back(QImage::fromData(image->bytes, "PNG").convertToFormat(QImage::Format_RGB32));
  }
  return images;
}

void BM_ExportZipFloor(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::vector<QImage>& images = finishedImagesOf(n);
  std::size_t size = 0;
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    std::vector<QByteArray> pngs;
    pngs.reserve(images.size());
    for (const QImage& image : images) pngs.push_back(barePng(image));
    size = std::size_t(bareZip(pngs).size());
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.SetComplexityN(n);
  state.counters["photos"] = n;
  state.counters["zip_bytes"] = double(size);
}
BENCHMARK(BM_ExportZipFloor)->Arg(1)->Arg(7)->Arg(20)->Arg(50)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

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
