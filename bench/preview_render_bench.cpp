// One preview render of a 4000 x 3000 photo: to the 1080-wide JPEG and to the 384-wide WebP with
// ten callouts, decode, paint and encode apart, beside the floor of a scaled QImageReader read and
// a QImageWriter write of the same picture; and memory hits through getOrRender beside getInMemory.
#include "api/korvel_api.h"
#include "overlay/model/photo_callout.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/work_budget.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace korvel {
namespace {

// The JPEG is built on the first call and kept in a function-local static, so later calls return a
// reference to the same bytes and pay nothing for drawing or encoding.
const QByteArray& sourcePhoto() {
  static const QByteArray bytes = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    // Flat 100-pixel tiles, 40 across and 30 down, take red and green from their position; the
    // tile at x 2600 gets red 260 % 255 = 5.
    for (int y = 0; y < 3000; y += 100)
      for (int x = 0; x < 4000; x += 100) painter.fillRect(x, y, 100, 100, QColor((x / 10) % 255, (y / 10) % 255, 128));
    // The painter stays in scope until the lambda returns, so it is ended by hand to finish
    // drawing before the writer reads the image.
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return out;
  }();
  return bytes;
}

// Goes through JSON and parseCallouts rather than filling the structs directly. Each callout steps
// right by 0.04 and down by 0.08, so the last one (i = 9) sits at x 0.66, y 0.82 with its arrow
// ending at y 0.97, still below 1.
std::vector<PhotoCallout> tenCallouts() {
  Json layers = Json::array();
  for (int i = 0; i < 10; ++i)
    layers.push_back({{"text", "Crunchy coating " + std::to_string(i)}, {"x", 0.3 + i * 0.04}, {"y", 0.1 + i * 0.08},
                      {"width", 0.4}, {"size", 0.05}, {"rotation", 0}, {"arrowWidth", 0.01},
                      {"arrow", {{"sx", 0.4}, {"sy", 0.15 + i * 0.08}, {"cx", 0.45}, {"cy", 0.2 + i * 0.08},
                                 {"ex", 0.5}, {"ey", 0.25 + i * 0.08}}}});
  return parseCallouts(layers, true);
}

void BM_PreviewDecodeAtWidth(benchmark::State& state) {
  const int width = int(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(decodePreviewFrame(sourcePhoto(), width));
}
BENCHMARK(BM_PreviewDecodeAtWidth)->Arg(1080)->Arg(384)->Unit(benchmark::kMillisecond);

// The decode and the parsing of the callouts happen before the loop, so only painting is timed.
// The frame is const, so each pass starts from the same unpainted picture.
void BM_PreviewPaintTenCallouts(benchmark::State& state) {
  const QImage frame = decodePreviewFrame(sourcePhoto(), int(state.range(0)));
  const auto callouts = tenCallouts();
  for (auto _ : state) benchmark::DoNotOptimize(paintPreviewCallouts(frame, callouts));
}
BENCHMARK(BM_PreviewPaintTenCallouts)->Arg(1080)->Arg(384)->Unit(benchmark::kMillisecond);

void BM_PreviewEncodeOnWhite(benchmark::State& state) {
  // The width argument also sets the grid flag: 384 makes it true, 1080 false.
  const bool grid = state.range(0) == 384;
  const QImage painted = paintPreviewCallouts(decodePreviewFrame(sourcePhoto(), int(state.range(0))), tenCallouts());
  for (auto _ : state) benchmark::DoNotOptimize(encodePreviewOnWhite(painted, grid));
}
BENCHMARK(BM_PreviewEncodeOnWhite)->Arg(1080)->Arg(384)->Unit(benchmark::kMillisecond);

// The whole render as the worker runs it.
void BM_PreviewRenderWithTenCallouts(benchmark::State& state) {
  const bool grid = state.range(0) == 384;
  // Parsed once outside the loop, so the time covers the render but not the reading of the
  // callouts.
  const auto callouts = tenCallouts();
  for (auto _ : state)
    benchmark::DoNotOptimize(renderPreviewBytes(sourcePhoto(), int(state.range(0)), callouts, grid));
}
BENCHMARK(BM_PreviewRenderWithTenCallouts)->Arg(1080)->Arg(384)->Unit(benchmark::kMillisecond);

// The floor: Qt's scaled read and a plain write of the same picture, without paint or flattening.
void BM_QImageReaderScaledReadAndWrite(benchmark::State& state) {
  const int width = int(state.range(0));
  const bool grid = width == 384;
  for (auto _ : state) {
    // A read moves the device's position, so each pass opens a new buffer over the shared bytes.
    QBuffer in;
    in.setData(sourcePhoto());
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Keeps the photo's 4:3 shape: 1080 gives 810 high, 384 gives 288. It must be set before
    // read(), which is what applies it.
    reader.setScaledSize(QSize(width, width * 3 / 4));
    const QImage image = reader.read();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, grid ? "webp" : "jpeg");
    writer.setQuality(grid ? 68 : 84);
    writer.write(image);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_QImageReaderScaledReadAndWrite)->Arg(1080)->Arg(384)->Unit(benchmark::kMillisecond);

// Member order matters: the cache is given a pointer to the budget and a folder inside temp, and
// being declared after both it is destroyed before them.
struct MemoryHits {
  QTemporaryDir temp;
  KorvelWorkBudget budget;
  std::unique_ptr<KorvelThumbnailCache> cache;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::vector<Json> slides;

  MemoryHits() {
    KorvelThumbnailCache::Environment environment;
    const QString root = temp.path();
    environment.cacheFolder = [root] { return root; };
    cache = std::make_unique<KorvelThumbnailCache>(std::move(environment), &budget);
    // Fills memory with 200 entries of 20,000 bytes, 4 MB in all. A lookup hits only if it repeats
    // what the key was made from: project "p1", the slide's id and signature, and the grid flag.
    for (int i = 0; i < 200; ++i) {
      Json slide{{"id", "s" + std::to_string(i)}, {"asset", "/assets/a" + std::to_string(i) + ".jpg"}};
      cache->storeInMemory_(KorvelThumbnailCache::slideKey_(*api, "p1", "s" + std::to_string(i),
                                                            KorvelThumbnailCache::slideSignature(slide), true),
                            QByteArray(20'000, 'g'), true);
      // Moved only after the signature has been taken from it.
      slides.push_back(std::move(slide));
    }
  }
};

Task<> hitAll(MemoryHits* hits) {
  KorvelThumbnailCache::RenderOptions options;
  // Must match the true used in the stored keys.
  options.grid = true;
  for (const Json& slide : hits->slides) {
    auto getting = hits->cache->getOrRender(hits->api, "p1", slide, [] { return true; }, options);
    benchmark::DoNotOptimize(co_await std::move(getting));
  }
}

void BM_TwoHundredMemoryHitsThroughGetOrRender(benchmark::State& state) {
  MemoryHits hits;
  for (auto _ : state) {
    // A memory hit completes without suspending, so the task has ended when it returns.
    Task<> run = hitAll(&hits);
    benchmark::DoNotOptimize(run);
  }
}
// One iteration is 200 lookups, so a reported 100 µs means 0.5 µs each.
BENCHMARK(BM_TwoHundredMemoryHitsThroughGetOrRender)->Unit(benchmark::kMicrosecond);

// The floor: the same 200 answers from getInMemory.
void BM_TwoHundredGetInMemory(benchmark::State& state) {
  // The fixture is filled before timing starts, but each slide's id text and signature are worked
  // out inside the loop and count towards the time.
  MemoryHits hits;
  for (auto _ : state)
    for (const Json& slide : hits.slides)
      benchmark::DoNotOptimize(hits.cache->getInMemory("p1", KorvelThumbnailCache::textOf(slide["id"]),
                                                       KorvelThumbnailCache::slideSignature(slide), *hits.api, true));
}
BENCHMARK(BM_TwoHundredGetInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvel
