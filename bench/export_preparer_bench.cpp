// The background export preparer: how long one job (a 1080 × 1920 photo with six callouts) holds the
// UI thread beside the PNG encode alone, and the cost of `update` and `read` over 20 slides of
// 256-callout drafts.
#include "base/clock.h"
#include "export/export_preparer.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/photo_callout.h"
#include "bench_photos.h"
#include "bench_tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace korvel;

// The system clock, a hundred times faster: the 750 ms idle delay passes in 7.5 ms.
class HurriedClock final : public Clock {
 public:
  static constexpr int kFactor = 100;
  // Calendar time is passed on unchanged; only elapsed time and timers are hurried.
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  // Scaled by the same factor as the timers, so the two agree: a 750 ms timer fires after 7.5 ms,
  // and by then this clock has also moved on by 750 ms.
  Duration monotonic() const override { return systemClock().monotonic() * kFactor; }
  std::unique_ptr<Timer> createTimer() override {
    struct Hurried final : Timer {
      // Each hurried timer owns a system timer and hands everything to it, changing nothing but
      // the interval.
      std::unique_ptr<Timer> inner = systemClock().createTimer();
      void start(Duration interval, bool repeating, std::function<void()> callback) override {
        inner->start(interval / kFactor, repeating, std::move(callback));
      }
      void stop() override { inner->stop(); }
      bool isActive() const override { return inner->isActive(); }
    };
    return std::make_unique<Hurried>();
  }
};

// Installs the clock by address, so this object has to outlive whatever uses the app clock. The
// benchmarks declare it first, which makes it the last to be destroyed.
struct ScopedClock {
  HurriedClock clock;
  ScopedClock() { setAppClock(&clock); }
  ~ScopedClock() { setAppClock(nullptr); }
};

QImage photoLike(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Gives whole numbers from -4 to 4. With them red stays between 86 and 213, so the clamps do
      // not flatten any part of the gradient.
      const int n = int(random.bounded(9u)) - 4;
      row[x] = qRgb(std::clamp(90 + 120 * x / width + n, 0, 255), std::clamp(70 + 100 * y / height + n, 0, 255),
                    std::clamp(140 - 60 * (x + y) / (width + height) + n, 0, 255));
    }
  }
  return image;
}

Json callouts(int count) {
  Json layers = Json::array();
  for (int i = 0; i < count; ++i) {
    // The remainders vary the layout without leaving the photo: x goes from 0.3 to 0.4, y from 0.3
    // to 0.62 and rotation from -8 to 7 degrees. Position and rotation repeat every 30 callouts,
    // the text every 20.
    PhotoCallout callout("Keeps drinks cold for " + std::to_string(12 + i % 20) + " hours",
                         {.x = 0.3 + 0.05 * (i % 3), .y = 0.3 + 0.08 * (i % 5), .width = 0.5, .size = 0.05,
                          .rotation = -8 + 3.0 * (i % 6),
                          .arrow = CalloutArrow{QPointF(0.3, 0.35), QPointF(0.22, 0.45), QPointF(0.45, 0.5)}});
    layers.push_back(callout.toJson());
  }
  return layers;
}

// The callouts exist only as a draft on top of an empty overlay, and the draft's source_asset
// equals the slide's asset.
Json draftedSlide(int index, int calloutCount) {
  const std::string asset = "p" + std::to_string(index) + ".png";
  return {{"id", "s" + std::to_string(index)},
          {"asset", asset},
          {"status", "complete"},
          {"overlay", nullptr},
          {"overlay_draft",
           {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"}, {"source_asset", asset},
            {"layers", callouts(calloutCount)}}}};
}

// Ignores the path and returns the same bytes, which keeps disk reads out of the measured job.
Task<QByteArray> readFixed(QByteArray bytes, std::string) { co_return bytes; }

// The coroutine's own shared pointer keeps the preparer alive until dispose has finished.
Task<bool> disposed(std::shared_ptr<ExportPreparer> preparer) {
  co_await preparer->dispose();
  co_return true;
}
// Blocks until disposal is complete. The callers rely on this, since the temporary directory and
// the clock go out of scope right afterwards.
void dispose(std::shared_ptr<ExportPreparer> preparer) { bench::await(disposed(std::move(preparer))); }

// Turns the event loop in slices of about 1 ms, so timers and finished work can reach this thread.
// It has no time limit of its own: the condition must come true.
void waitFor(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// One whole job through the export renderer; counters: the longest UI-thread stall of the job and,
// in the same run, the PNG encode of the same canvas alone.
void BM_PreparerJobStall(benchmark::State& state) {
  ScopedClock clock;
  const QByteArray photo = bench::png(photoLike(1080, 1920));
  const QImage canvas = photoLike(1080, 1920);
  const Json slides = Json::array({draftedSlide(0, 6)});
  double longest = 0, encode = 0;
  for (auto _ : state) {
    QTemporaryDir base;
    // The renderer gets only a raw pointer to this, so the render lambda captures the shared
    // pointer to keep it alive.
    auto preparation = std::make_shared<OverlayRenderPreparation>();
    ExportAssetReader read = [photo](std::string path) { return readFixed(photo, std::move(path)); };
    ExportPreparer::Render render = [read, preparation](Json slide) {
      return renderExportSlide(std::move(slide), read, true, preparation.get());
    };
    // A new preparer and a new directory in each pass mean that no finished slide carries over and
    // each pass does a whole job.
    auto preparer = ExportPreparer::create([](const Json&) { return true; }, "p", render,
                                           [] { return std::string("scope"); }, base.path());
    preparer->idle = [] { return true; };
    {
      bench::StallMeter meter;
      preparer->update(slides);
      waitFor([&] { return preparer->preparedCount() == 1 || (!preparer->busy() && meter.milliseconds() > 5000); });
      // Read before the encode below, which occupies the same thread and must not count as a stall
      // of the job.
      longest = std::max(longest, meter.milliseconds());
    }
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(encodeExportPng(canvas));
    encode = std::max(encode, double(timer.nsecsElapsed()) / 1e6);
    dispose(preparer);
  }
  state.counters["stall_ms"] = longest;
  state.counters["encode_alone_ms"] = encode;
}
// Real time is used because part of a pass is spent waiting for timers and events.
BENCHMARK(BM_PreparerJobStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// `update` with 20 slides of 256-callout drafts, the same list again (nothing changes).
void BM_PreparerUpdate(benchmark::State& state) {
  ScopedClock clock;
  QTemporaryDir base;
  Json slides = Json::array();
  for (int i = 0; i < 20; ++i) slides.push_back(draftedSlide(i, 256));
  // Returns a few bytes at once, so that rendering costs next to nothing beside update.
  ExportPreparer::Render render = [](Json) -> Task<QByteArray> { co_return QByteArray("png"); };
  auto preparer = ExportPreparer::create([](const Json&) { return true; }, "p", render,
                                         [] { return std::string("scope"); }, base.path());
  // No events run between the calls. The first pass hands over slides the preparer has not seen;
  // the later ones repeat the same list.
  for (auto _ : state) preparer->update(slides);
  dispose(preparer);
}
BENCHMARK(BM_PreparerUpdate)->Unit(benchmark::kMillisecond);

// `read` of one prepared slide of the 20, from the call to the bytes.
void BM_PreparerRead(benchmark::State& state) {
  ScopedClock clock;
  QTemporaryDir base;
  Json slides = Json::array();
  for (int i = 0; i < 20; ++i) slides.push_back(draftedSlide(i, 256));
  const QByteArray image = bench::png(photoLike(1080, 1920));
  ExportPreparer::Render render = [image](Json) -> Task<QByteArray> { co_return image; };
  auto preparer = ExportPreparer::create([](const Json&) { return true; }, "p", render,
                                         [] { return std::string("scope"); }, base.path());
  preparer->idle = [] { return true; };
  preparer->update(slides);
  // All twenty slides are finished before timing starts, so the loop measures reading and not
  // rendering.
  waitFor([&] { return preparer->preparedCount() == 20; });
  std::size_t size = 0;
  // The result is dereferenced directly, so slide 7 must already be prepared. Keeping its size
  // makes use of the bytes and feeds the counter.
  for (auto _ : state) size = std::size_t(bench::await(preparer->read(slides[7]))->size());
  state.counters["png_bytes"] = double(size);
  dispose(preparer);
}
BENCHMARK(BM_PreparerRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
