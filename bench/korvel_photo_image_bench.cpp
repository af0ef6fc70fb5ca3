// The project photo loader: first-frame decode of a full-size portrait photo through the loader
// beside QImageReader alone, and a grid of 200 thumbnails scrolled fast in an offscreen window.
#include "api/korvel_api.h"
#include "base/completer.h"
#include "views/korvel_photo_image.h"
#include "views/ui/korvel_photo_provider.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace korvel {
namespace {

// A 1080 × 1920 photo with gradients, shapes and grain, so that the encoders have real work.
QImage portrait() {
  QImage image(1080, 1920, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 1080, 1920);
  sky.setColorAt(0, QColor(250, 200, 150));
  sky.setColorAt(1, QColor(40, 60, 120));
  painter.fillRect(image.rect(), sky);
  // The fixed seed gives the same picture on each run, so timings and encoded sizes can be
  // compared between runs.
  QRandomGenerator random(7);
  for (int i = 0; i < 300; ++i) {
    painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 220, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(random.bounded(1080.0), random.bounded(1920.0)), 20 + random.bounded(80.0),
                        20 + random.bounded(80.0));
  }
  painter.end();
  // Grain goes on every third pixel of every second row. XOR with 0 to 15 changes just the low
  // four bits of blue.
  for (int y = 0; y < image.height(); y += 2) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); x += 3) line[x] ^= random.bounded(16u);
  }
  return image;
}

// Each format is encoded on first use and then kept. Map entries don't move when others are added,
// so the returned reference stays valid.
const QByteArray& encodedPortrait(const char* format) {
  static std::map<std::string, QByteArray> cache;
  auto& bytes = cache[format];
  if (bytes.isEmpty()) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    writer.write(portrait());
  }
  return bytes;
}

// Benchmarks pick a format by index, so the DenseRange(0, 2) registrations must change along with
// this list.
const char* const kFormats[] = {"jpeg", "png", "webp"};

// Finishes without waiting, so the loader's timing includes no simulated read delay.
Task<QByteArray> bytesNow(QByteArray bytes) { co_return bytes; }

void BM_LoaderFirstFrame(benchmark::State& state) {
  const char* format = kFormats[state.range(0)];
  const QByteArray bytes = encodedPortrait(format);
  auto api = KorvelApi::create();
  api->assetHook = [bytes](std::string) { return bytesNow(bytes); };
  int attempt = 0;
  for (auto _ : state) {
    // A new attempt each time: nothing is shared with the previous load.
    const KorvelPhotoImage photo(api, "/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000001", attempt++);
    photo.retain();
    QImage image = bench::await(photo.load());
    // constBits reads the pixels without detaching, so no image copy is added to the measured
    // time.
    benchmark::DoNotOptimize(image.constBits());
    photo.release();
  }
  state.SetLabel(format);
}
// Wall-clock time also counts waiting for work on other threads, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_LoaderFirstFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageReaderAlone(benchmark::State& state) {
  const char* format = kFormats[state.range(0)];
  const QByteArray bytes = encodedPortrait(format);
  for (auto _ : state) {
    // Same bytes as the loader benchmark but without api, path or retain and release, so the
    // difference between the two is the loader's share.
    QImage image = decodeFirstFrame(bytes, {});
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(format);
}
BENCHMARK(BM_ImageReaderAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real event loop, so that views dropped with deleteLater go as they would in the app.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string assetPath(int n) {
  char text[64];
  // Each n gives its own path: 196 is c4 in hex and ends up in both the first and the last group.
  // The result is 44 characters, well within the buffer.
  std::snprintf(text, sizeof text, "/assets/%08x-aaaa-4bbb-8ccc-%012x", n, n);
  return text;
}

// 200 thumbnails of full-size JPEG photos in a three-column grid, scrolled a screen a frame
// from top to bottom, then left to settle; every read takes 15 ms. With argument 1 the photo in
// focus is one near the bottom.
void BM_FastScrolledGrid(benchmark::State& state) {
  // The graphics API has to be chosen before the first window exists; the static makes this happen
  // once for both arguments.
  static const bool software = [] {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
  }();
  (void)software;
  const QByteArray bytes = encodedPortrait("jpeg");
  auto api = KorvelApi::create();
  const std::string scope = api->imageCacheScope();
  // Item 196 sits in row 65, at y = 13845, inside the last screen, which starts at 13631.
  if (state.range(0) == 1) api->reviewFocusPath = assetPath(196);

  int inFlight = 0, mostInFlight = 0, reads = 0, abandonedReads = 0;
  api->assetHook = [&](std::string path) -> Task<QByteArray> {
    ++reads;
    // The photo built here serves just as a key for looking up owners. The scope must equal the
    // one given to the grid, or the count would be for another photo.
    if (KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, 0, scope)) == 0) ++abandonedReads;
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    auto done = std::make_shared<Completer<QByteArray>>();
    QTimer::singleShot(15, [done, &inFlight, bytes] {
      // Lowered before completing, so a read started by the completion doesn't overlap this one in
      // the count.
      --inFlight;
      done->complete(bytes);
    });
    return done->wait();
  };
  std::vector<double> decodeMs;
  int decodes = 0;

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  auto* provider = new KorvelPhotoProvider();
  // The engine takes ownership of the provider, so it is never deleted here.
  engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
  provider->connections().add(api);
  provider->setDecoder([&](QByteArray data, QSize requested) -> Task<QImage> {
    ++decodes;
    // The inner coroutine captures nothing and takes all it needs as parameters: the lambda is a
    // temporary, and captures would be gone after the first suspension.
    return [](QByteArray data, QSize requested, std::vector<double>* times) -> Task<QImage> {
      QElapsedTimer timer;
      timer.start();
      // The timer is already running, so the time includes any wait for a worker as well as the
      // decode.
      auto decoding = decodeFirstFrameInWorker(std::move(data), requested);
      QImage image = co_await std::move(decoding);
      times->push_back(double(timer.nsecsElapsed()) / 1e6);
      co_return image;
    }(std::move(data), requested, &decodeMs);
  });

  QStringList paths;
  for (int i = 0; i < 200; ++i) paths << QString::fromStdString(assetPath(i));
  const QByteArray qml = R"(
import QtQuick
import Korvel
GridView {
    id: grid
    property string scope
    property var paths: []
    width: 360; height: 640
    cellWidth: 120; cellHeight: 213
    cacheBuffer: 0
    model: paths
    delegate: Image {
        id: cell
        required property string modelData
        width: 120; height: 213
        sourceSize.width: 120
        source: handle.source
        KorvelPhotoSource { id: handle; scope: grid.scope; path: cell.modelData }
    }
}
)";
  int ready = 0;
  for (auto _ : state) {
    // Reset per iteration, so the reported counters describe the last iteration alone.
    reads = abandonedReads = mostInFlight = decodes = 0;
    decodeMs.clear();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/bench_grid.qml"));
    std::unique_ptr<QQuickItem> grid(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"scope", QString::fromStdString(scope)}, {"paths", paths}})));
    if (!grid) {
      state.SkipWithError(component.errorString().toStdString().c_str());
      return;
    }
    QQuickWindow window;
    window.resize(360, 640);
    grid->setParentItem(window.contentItem());
    window.show();
    // 200 items in three columns make 67 rows of 213, or 14271; less one screen, the end is 13631,
    // reached after 22 steps.
    const double end = grid->property("contentHeight").toDouble() - 640;
    for (double y = 0; y < end; y += 640) {
      grid->setProperty("contentY", y);
      spinFor(16);
    }
    grid->setProperty("contentY", end);
    // Lets the 15 ms reads and the decodes finish. The fixed waits add up to about 1.9 s per
    // iteration, so the counters tell more than the time.
    spinFor(1500);
    ready = 0;
    // Status 1 is Image.Ready. Children without a status property read as 0 and are not counted.
    for (auto* item : grid->property("contentItem").value<QQuickItem*>()->childItems())
      if (item->isVisible() && item->property("status").toInt() == 1) ++ready;
    // The grid goes while its window still exists; at scope end the window, declared later, would
    // be destroyed first.
    grid.reset();
    window.releaseResources();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(50);
  }
  std::sort(decodeMs.begin(), decodeMs.end());
  // With 40 times the index is 38, the second largest; with no decodes the result is 0.
  const double p95 = decodeMs.empty() ? 0 : decodeMs[std::min(decodeMs.size() - 1, decodeMs.size() * 95 / 100)];
  state.counters["reads"] = reads;
  state.counters["most_reads_at_once"] = mostInFlight;
  state.counters["reads_after_release"] = abandonedReads;
  state.counters["decodes"] = decodes;
  state.counters["decode_p95_ms"] = p95;
  state.counters["shown_at_rest"] = ready;
}
BENCHMARK(BM_FastScrolledGrid)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvel
